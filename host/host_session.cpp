/*
 * Runs reelport as a child process and exchanges commands with it through one shared block and two
 * events. start first prepares the block and events, then launches the child and waits for a first
 * answer. Each command passes through request, which writes arguments and code, sets the request
 * event, waits in awaitResponse and reads the status; the typed calls then unpack their records
 * from the block. Because every call reuses that block, answerOutstanding_ makes a call after a
 * time-out wait for the late answer first. The stored process id keeps a forked copy from using or
 * ending its parent's reelport.
 */
#include "host/host_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "protocol/block_records.h"

namespace reel {
namespace host {

namespace {

// How often a wait for an answer looks whether reelport still runs.
constexpr int kLivenessSliceMs = 10;

// Numbers the names that prepare tries, so sessions of one process never share one. Atomic because
// sessions may be started on several threads at once.
std::atomic<unsigned> sessionsMade{0};

// The caller may pass no string when the reason does not matter to it.
void fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
}

}  // namespace

// What a session shares with reelport. `server` is empty until launch has spawned the process.
// Members are destroyed in reverse order, so the process handle goes before the events and the
// block.
struct HostSession::Resources {
    platform::SharedMemory block;
    platform::NamedEvent requestEvent;
    platform::NamedEvent responseEvent;
    std::optional<platform::ChildProcess> server;
};

std::string defaultServerPath() { return platform::currentExecutableDirectory() + "/reelport"; }

HostSession::HostSession(SessionOptions options, std::unique_ptr<Resources> resources, std::string blockName,
                         std::string requestName, std::string responseName)
    : options_(std::move(options)),
      resources_(std::move(resources)),
      blockName_(std::move(blockName)),
      requestName_(std::move(requestName)),
      responseName_(std::move(responseName)),
      ownerProcess_(platform::currentProcessId()) {}

// Makes a session that has no process yet. Each attempt needs all three objects under one base
// name; when one cannot be created, the next attempt starts over with a new name. After 64
// attempts it gives up, whatever the cause was.
std::unique_ptr<HostSession> HostSession::prepare(const SessionOptions& options, std::string* error) {
    // A name left behind by a host that crashed is skipped, not reused.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // The counter moves on with each attempt, not with each session: if process 4200 finds
        // "reelhost-4200-0" taken, it goes on to "reelhost-4200-1".
        std::string base =
            "reelhost-" + std::to_string(platform::currentProcessId()) + "-" + std::to_string(sessionsMade++);
        std::string requestName = base + "-request";
        std::string responseName = base + "-response";
        auto block = platform::SharedMemory::create(base, block::kSize);
        if (!block) continue;
        auto requestEvent = platform::NamedEvent::create(requestName);
        if (!requestEvent) continue;
        auto responseEvent = platform::NamedEvent::create(responseName);
        if (!responseEvent) continue;

        BlockView view(block->data());
        // Only the block's name is passed on the command line, so the event names travel inside
        // the block. They are written before launch, with their terminating zero bytes, so that
        // reelport finds them as soon as it opens the block.
        std::memcpy(view.at(block::kRequestEventName), requestName.c_str(), requestName.size() + 1);
        std::memcpy(view.at(block::kResponseEventName), responseName.c_str(), responseName.size() + 1);
        view.setInt32(block::kHostProcess, platform::ProcessWatch::tokenForChildren());

        auto resources = std::unique_ptr<Resources>(
            new Resources{std::move(*block), std::move(*requestEvent), std::move(*responseEvent), std::nullopt});
        return std::unique_ptr<HostSession>(
            new HostSession(options, std::move(resources), base, requestName, responseName));
    }
    fail(error, "cannot create the shared block and its events");
    return nullptr;
}

// Runs once per session. On failure no process is left running, and `error` names the program that
// was tried.
bool HostSession::launch(std::string* error) {
    if (resources_->server) {
        fail(error, "reelport was started already");
        return false;
    }
    std::string program = options_.serverPath.empty() ? defaultServerPath() : options_.serverPath;
    platform::SpawnRequest spawn;
    spawn.arguments = {program, blockName_};
    spawn.passWatchToken = true;
    resources_->server = platform::spawnProcess(spawn);
    if (!resources_->server) {
        fail(error, "cannot start " + program);
        return false;
    }
    // The first exchange carries no command. Its answer shows that reelport has opened the block
    // and both events, so the names may be removed afterwards; its status is not looked at.
    const Reply attached = request(kNoCommand);
    if (!attached.answered()) {
        fail(error, attached.outcome == CallOutcome::TimedOut ? program + " did not answer"
                                                              : program + " ended without attaching");
        resources_->server->killAndReap();
        return false;
    }
    // Both processes hold the block and the events now; their names are no longer needed.
    resources_->block.removeName();
    resources_->requestEvent.removeName();
    resources_->responseEvent.removeName();
    return true;
}

std::unique_ptr<HostSession> HostSession::start(const SessionOptions& options, std::string* error) {
    auto session = prepare(options, error);
    // Dropping the session runs its destructor, which releases what prepare made.
    if (session && !session->launch(error)) session.reset();
    return session;
}

HostSession::~HostSession() {
    auto& server = resources_->server;
    if (!inOwnerProcess()) {
        // A forked copy: reelport, the block and the events are the parent's to end.
        if (server) server->disown();
        return;
    }
    // Nothing was launched, or the process has ended already: there is nothing to ask or to wait
    // for.
    if (!server || server->hasExited()) return;
    bool graceSpent = false;
    // Quit is sent at most once, and not while an answer is owed, because request would then spend
    // its time waiting for that answer.
    if (!quitSent_ && !answerOutstanding_) {
        // Shortens the wait for the answer to Quit. With a response time-out of 30000 ms and a
        // grace period of 2000 ms, destruction waits 2000 ms for it, not 30000.
        options_.responseTimeoutMs = std::min(options_.responseTimeoutMs, options_.exitGraceMs);
        graceSpent = quit().answered();  // an answered Quit has waited the grace period already
    }
    // A reelport that did not answer in time cannot take a Quit and has no other reason to
    // end while this process lives: waiting for it would only add the grace period.
    if (answerOutstanding_ || !server->waitForExit(graceSpent ? 0 : options_.exitGraceMs)) server->killAndReap();
}

std::uint8_t* HostSession::block() const { return resources_->block.data(); }

int HostSession::serverPid() const { return resources_->server ? resources_->server->pid() : -1; }

// Asked at each use and not remembered, since a fork copies the whole object: the stored id stays
// the parent's while the current one differs.
bool HostSession::inOwnerProcess() const { return platform::currentProcessId() == ownerProcess_; }

std::optional<platform::ExitStatus> HostSession::waitForServerExit(int timeoutMs) {
    // A forked child is not reelport's parent, and POSIX lets only the parent wait for a process.
    if (!resources_->server || !inOwnerProcess()) return std::nullopt;
    return resources_->server->waitForExit(timeoutMs);
}

// Waits in short slices so that the end of reelport is noticed within about one slice instead of
// at the time-out. The caller must have made sure that `server` is set. Each way out updates
// answerOutstanding_, which decides what the next request does first.
CallOutcome HostSession::awaitResponse() {
    using Clock = std::chrono::steady_clock;
    // A steady clock, so that setting the system time neither shortens nor stretches the wait.
    auto deadline = Clock::now() + std::chrono::milliseconds(options_.responseTimeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // With 25 ms allowed the slices are about 10, 10 and 5 ms. Once the deadline has passed
        // the slice is 0, so even a time-out of 0 looks at the event once.
        int slice = static_cast<int>(std::clamp<long long>(left, 0, kLivenessSliceMs));
        if (resources_->responseEvent.wait(slice) == platform::Status::Ok) {
            answerOutstanding_ = false;
            return CallOutcome::Answered;
        }
        if (resources_->server->hasExited()) {
            // A process that has ended can owe nothing more, so later calls need not wait for it.
            answerOutstanding_ = false;
            // An answer set just before the end still counts (Quit answers, then ends).
            bool answered = resources_->responseEvent.wait(0) == platform::Status::Ok;
            return answered ? CallOutcome::Answered : CallOutcome::ServerEnded;
        }
        // Tested last, after the event and the process, so an answer that arrives in the final
        // slice still counts.
        if (Clock::now() >= deadline) {
            answerOutstanding_ = true;
            return CallOutcome::TimedOut;
        }
    }
}

// The one place where a command goes out. The order is fixed: settle an owed answer, write the
// arguments, write the code, set the event, wait, read the status.
Reply HostSession::request(std::int32_t code, const ArgumentWriter& writeArguments) {
    Reply reply;
    if (!inOwnerProcess()) {
        reply.outcome = CallOutcome::OtherProcess;
        return reply;
    }
    auto& server = resources_->server;
    // Nothing has been written or sent at this point, so the reply goes back as it was
    // constructed.
    if (!server || server->hasExited()) return reply;
    // The answer an earlier call still owes writes into the block whenever it comes: this
    // call's arguments go in only after it.
    if (answerOutstanding_) {
        // This wait has the full response time-out and the command's own wait follows with
        // another: at 5000 ms a call can take close to 10000 ms. If the old answer still does not
        // come, the new command is not sent.
        reply.outcome = awaitResponse();
        if (!reply.answered()) return reply;
    }
    BlockView view(block());
    if (writeArguments) writeArguments(view);
    view.setInt32(block::kCommandCode, code);
    // Setting the event hands the block to reelport. Arguments and code must be complete by then,
    // or it could act on those of an earlier command.
    resources_->requestEvent.set();
    reply.outcome = awaitResponse();
    // Read only after an answer; without one the block still holds an older status or one being
    // written.
    if (reply.answered()) reply.status = view.word(block::kStatus);
    return reply;
}

Reply HostSession::send(HostCommand command, const ArgumentWriter& writeArguments) {
    return request(static_cast<std::int32_t>(command), writeArguments);
}

Reply HostSession::sendWithIndex(HostCommand command, std::int32_t streamIndex) {
    return send(command, [streamIndex](BlockView view) { view.setInt32(layout::kStreamIndex, streamIndex); });
}

Reply HostSession::sendWithWord(HostCommand command, std::uint32_t word) {
    return send(command, [word](BlockView view) { view.setWord(layout::kWord, word); });
}

QuitReply HostSession::quit() {
    QuitReply reply;
    // Assigns only the Reply part of the larger reply and leaves its own fields at their initial
    // values. The typed calls below do the same.
    static_cast<Reply&>(reply) = send(HostCommand::Quit);
    // A Quit that timed out counts as sent too, so the destructor does not send a second one.
    quitSent_ = quitSent_ || reply.outcome != CallOutcome::NotSent;
    if (reply.answered()) reply.exit = waitForServerExit(options_.exitGraceMs);
    return reply;
}

Reply HostSession::openSource(const std::string& path, std::uint32_t openArgument) {
    // A zero byte inside the path would end it early for a reader of the block, which would then
    // open another file. Such a path, or one that does not fit with its terminator, is turned away
    // before anything is sent.
    if (path.size() >= layout::kPathSize || path.find('\0') != std::string::npos) return Reply();
    return send(HostCommand::OpenSource, [&](BlockView view) {
        std::memcpy(view.at(layout::kPath), path.c_str(), path.size() + 1);
        view.setWord(layout::kOpenArgument, openArgument);
    });
}

SourceInfoReply HostSession::getSourceInfo() {
    SourceInfoReply reply;
    static_cast<Reply&>(reply) = send(HostCommand::GetSourceInfo);
    // Copied out at once and only on success, because the next command may overwrite the record.
    if (reply.ok()) unpackRecord(BlockView(block()), layout::kSourceInfoRecord, reply.info);
    return reply;
}

VideoFormatReply HostSession::getVideoFormat(std::int32_t streamIndex) {
    VideoFormatReply reply;
    static_cast<Reply&>(reply) = sendWithIndex(HostCommand::GetVideoFormat, streamIndex);
    // Video and audio formats use the same place in the block, so the record type has to match the
    // command just answered.
    if (reply.ok()) unpackRecord(BlockView(block()), layout::kFormatRecord, reply.format);
    return reply;
}

AudioFormatReply HostSession::getAudioFormat(std::int32_t streamIndex) {
    AudioFormatReply reply;
    static_cast<Reply&>(reply) = sendWithIndex(HostCommand::GetAudioFormat, streamIndex);
    if (reply.ok()) unpackRecord(BlockView(block()), layout::kFormatRecord, reply.format);
    return reply;
}

StreamTypesReply HostSession::getStreamTypes(std::uint32_t word) {
    StreamTypesReply reply;
    static_cast<Reply&>(reply) = sendWithWord(HostCommand::GetStreamTypes, word);
    if (!reply.ok()) return reply;
    BlockView view(block());
    reply.count = view.int32(layout::kStreamCount);
    // Reads every slot of the reply, four bytes apart: the third type lies 8 bytes after the
    // first. `count` is passed on as reelport gave it, so callers bound it themselves, as
    // FileClient::describe does.
    for (std::size_t i = 0; i < reply.types.size(); ++i) reply.types[i] = view.int32(layout::kStreamTypes + 4 * i);
    return reply;
}

Reply HostSession::sourceOp4() { return send(HostCommand::SourceOp4); }

Reply HostSession::sourceOp5() { return send(HostCommand::SourceOp5); }

Reply HostSession::sourceOp8(std::uint32_t word) { return sendWithWord(HostCommand::SourceOp8, word); }

// The bytes a read record names, or null when they do not lie inside the block.
static const std::uint8_t* deliveredBytes(const std::uint8_t* base, std::uint32_t offset, std::int32_t size) {
    // The offset is tested before it is subtracted, so the unsigned difference cannot wrap. In a
    // block of 1000 bytes, offset 990 leaves 10: a size of 10 fits and 20 gives null.
    if (size < 0 || offset > block::kSize || static_cast<std::size_t>(size) > block::kSize - offset) return nullptr;
    return base + offset;
}

// Fills a read reply from the block once the command was answered with status 0.
template <typename ReadReply, typename ReadRecord>
static void unpackRead(std::uint8_t* base, std::size_t readStatusOffset, ReadReply& reply, ReadRecord& record) {
    if (!reply.ok()) return;
    BlockView view(base);
    reply.readStatus = view.int32(readStatusOffset);
    // Without a delivery the record may be left from an earlier read, so it is not unpacked and
    // the reply keeps its initial data pointer.
    if (reply.readStatus != ReadDelivered) return;
    unpackRecord(view, layout::kReadRecord, record);
    // Points into the block instead of copying, which spares a copy of each frame but ties the
    // bytes to the block's next use.
    reply.data = deliveredBytes(base, record.data, record.size);
    reply.size = record.size;
    reply.time = record.time;
}

VideoReadReply HostSession::readVideo(std::int32_t streamIndex) {
    VideoReadReply reply;
    static_cast<Reply&>(reply) = sendWithIndex(HostCommand::ReadVideo, streamIndex);
    VideoReadRecord record;
    unpackRead(block(), layout::kVideoReadStatus, reply, record);
    return reply;
}

AudioReadReply HostSession::readAudio(std::int32_t streamIndex) {
    AudioReadReply reply;
    static_cast<Reply&>(reply) = sendWithIndex(HostCommand::ReadAudio, streamIndex);
    AudioReadRecord record;
    unpackRead(block(), layout::kAudioReadStatus, reply, record);
    // unpackRead fills what video and audio replies have in common; the number of sample frames
    // exists for audio alone.
    reply.sampleFrames = record.sampleFrames;
    return reply;
}

Reply HostSession::videoStreamOp3(std::int32_t streamIndex) {
    return sendWithIndex(HostCommand::VideoStreamOp3, streamIndex);
}

Reply HostSession::audioStreamOp3(std::int32_t streamIndex) {
    return sendWithIndex(HostCommand::AudioStreamOp3, streamIndex);
}

AtEndReply HostSession::videoIsAtEnd(std::int32_t streamIndex) {
    AtEndReply reply;
    static_cast<Reply&>(reply) = sendWithIndex(HostCommand::VideoIsAtEnd, streamIndex);
    // The whole word is kept as reported; FileClient::seek takes any value but 0 as being at the
    // end.
    if (reply.ok()) reply.atEnd = BlockView(block()).word(layout::kAtEnd);
    return reply;
}

AtEndReply HostSession::audioIsAtEnd(std::int32_t streamIndex) {
    AtEndReply reply;
    static_cast<Reply&>(reply) = sendWithIndex(HostCommand::AudioIsAtEnd, streamIndex);
    if (reply.ok()) reply.atEnd = BlockView(block()).word(layout::kAtEnd);
    return reply;
}

Reply HostSession::createStream(std::int32_t streamIndex) {
    return sendWithIndex(HostCommand::CreateStream, streamIndex);
}

EntryListReply HostSession::getEntryList() {
    EntryListReply reply;
    static_cast<Reply&>(reply) = send(HostCommand::GetEntryList);
    if (reply.ok()) unpackEntryList(BlockView(block()), reply.list);
    return reply;
}

Reply HostSession::sourceOp10(std::uint32_t word) { return sendWithWord(HostCommand::SourceOp10, word); }

Reply HostSession::seek(double seconds) {
    return send(HostCommand::Seek, [seconds](BlockView view) { view.setReal(layout::kSeekTime, seconds); });
}

Reply HostSession::releaseSource() { return send(HostCommand::ReleaseSource); }

VideoColourReply HostSession::getVideoColour(std::int32_t streamIndex) {
    VideoColourReply reply;
    static_cast<Reply&>(reply) = send(HostCommand::GetVideoColour, [streamIndex](BlockView view) {
        view.setInt32(layout::kStreamIndex, streamIndex);
        // The status word otherwise still holds the previous command's result. A reelport that
        // answers without setting it would then seem to have succeeded, and an unrelated record
        // would be unpacked as colour.
        view.setWord(block::kStatus, kStatusUnanswered);
    });
    if (reply.ok()) unpackRecord(BlockView(block()), layout::kColourRecord, reply.colour);
    return reply;
}

}  // namespace host
}  // namespace reel
