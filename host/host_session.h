#pragma once
// The host's side of reelport's protocol: a HostSession creates the SharedBlock and the two
// events, writes their names and this process's watch token (its id on Linux, a handle of it
// that reelport inherits on Windows) into the block, starts reelport with the block's name,
// and then sends one command at a time and waits for its answer.
//
// Every wait for an answer is bounded by the response time-out and ends early when reelport
// has ended. Nothing throws, and failures are told one way each: the calls to reelport answer
// a Reply that says whether reelport answered and, if so, its status word, plus the
// command's results; setting a session up (start, prepare, launch) answers null or false with
// the reason in `*error` when a string is given.
//
// Ownership and lifetime: the session owns the block, the events and the reelport process.
// On Linux the names of the block and the events are removed as soon as reelport has
// attached (launch() waits for that), so that nothing is left in /dev/shm however either
// process ends; before that, the destructor removes them. The destructor sends Quit (when
// reelport still serves), waits up to the exit grace period and kills reelport if it is
// still running. While the answer to a call that timed out is still missing, it kills and
// reaps reelport at once instead. No call writes its arguments into the block while an
// earlier call's answer may still come: that answer is awaited first. Data pointers in replies point into the block and
// stay valid until the next read of the same kind or the session's end. One thread uses a session at a time.
//
// Processes: a session belongs to the process that started it. In any other process (a child
// that a fork gave a copy of it) every call answers OtherProcess without touching the block or
// the events, and the destructor only lets go of its copies: it neither quits nor kills
// reelport, nor removes a name.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/process.h"
#include "protocol/host_command.h"
#include "protocol/records.h"
#include "protocol/shared_block.h"

namespace reel {
namespace host {

enum class CallOutcome {
    Answered,      // reelport set the response event; `status` holds the status word
    TimedOut,      // no answer within the response time-out (reelport still runs)
    ServerEnded,   // reelport ended without answering
    NotSent,       // nothing was sent: reelport is not running, or the arguments do not fit
    OtherProcess,  // nothing was sent: the call came from a process that did not start the session
};

struct Reply {
    CallOutcome outcome = CallOutcome::NotSent;
    std::uint32_t status = 0;  // the status word; meaningful when answered

    bool answered() const { return outcome == CallOutcome::Answered; }
    bool ok() const { return answered() && status == kStatusDone; }
};

struct QuitReply : Reply {
    std::optional<platform::ExitStatus> exit;  // reelport's end, when it came within the grace period
};

struct SourceInfoReply : Reply {
    SourceInfo info;
};

struct VideoFormatReply : Reply {
    VideoFormat format;
};

struct VideoColourReply : Reply {
    VideoColour colour;
};

struct AudioFormatReply : Reply {
    AudioFormat format;
};

struct StreamTypesReply : Reply {
    std::int32_t count = 0;
    std::array<std::int32_t, kMaxStreams> types{};  // the first `count` are meaningful
};

struct AtEndReply : Reply {
    std::uint32_t atEnd = 0;  // the word reelport wrote: 1 at the end, else 0
};

struct EntryListReply : Reply {
    EntryList list;
};

struct VideoReadReply : Reply {
    std::int32_t readStatus = ReadNothingMore;  // ReadDelivered when a frame came
    const std::uint8_t* data = nullptr;         // the frame's bytes in the block
    std::int32_t size = 0;                      // bytes
    double time = 0.0;                          // presentation time, seconds
    bool delivered() const { return ok() && readStatus == ReadDelivered; }
};

struct AudioReadReply : Reply {
    std::int32_t readStatus = ReadNothingMore;
    const std::uint8_t* data = nullptr;  // the chunk's bytes in the block
    std::int32_t size = 0;               // bytes
    std::int32_t sampleFrames = 0;
    double time = 0.0;  // presentation time of the first sample frame, seconds
    bool delivered() const { return ok() && readStatus == ReadDelivered; }
};

struct SessionOptions {
    std::string serverPath;         // empty: reelport beside the running program
    int responseTimeoutMs = 30000;  // decoding a large frame after a seek may take a while
    int exitGraceMs = 5000;         // how long Quit and the destructor wait for reelport to end
};

class HostSession {
public:
    // Prepares the block and the events and starts reelport. Null on failure, with the
    // reason in `error` when given; nothing is left behind.
    static std::unique_ptr<HostSession> start(const SessionOptions& options = SessionOptions(),
                                              std::string* error = nullptr);
    // The first half of start(): the block and the events exist and are named in the block,
    // but reelport is not started, so a host can adjust the block first. Then call launch().
    static std::unique_ptr<HostSession> prepare(const SessionOptions& options = SessionOptions(),
                                                std::string* error = nullptr);
    // Starts reelport with the block's name and waits (up to the response time-out) until it
    // has attached and answers. False when it cannot be started, runs already, ends without
    // attaching, or does not answer (it is then killed).
    bool launch(std::string* error = nullptr);

    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    void setResponseTimeout(int milliseconds) { options_.responseTimeoutMs = milliseconds; }

    // The whole block (at least block::kSize bytes), for raw requests and for the data areas.
    std::uint8_t* block() const;
    const std::string& blockName() const { return blockName_; }
    const std::string& requestEventName() const { return requestName_; }
    const std::string& responseEventName() const { return responseName_; }

    // reelport's process id, or -1 before launch.
    int serverPid() const;
    // Whether the calling process is the one that started the session, and that process's id.
    bool inOwnerProcess() const;
    int ownerPid() const { return ownerProcess_; }
    // Waits up to timeoutMs (negative: without limit) for reelport to end; its exit status,
    // or nothing while it runs, before launch or in another process.
    std::optional<platform::ExitStatus> waitForServerExit(int timeoutMs);

    // Writes a request's arguments into the block.
    using ArgumentWriter = std::function<void(BlockView)>;
    // A raw request: waits for the answer an earlier call that timed out still owes (nothing
    // is sent while it is missing), then lets `writeArguments` write into the block, writes
    // `code` at block::kCommandCode, sets the request event and waits for the answer.
    // Arguments written into block() before the call are safe only while no answer is owed.
    Reply request(std::int32_t code, const ArgumentWriter& writeArguments = nullptr);

    // One typed call per command.
    QuitReply quit();  // also waits up to the exit grace period for reelport to end
    Reply openSource(const std::string& path, std::uint32_t openArgument = 0);  // NotSent past 259 bytes
    SourceInfoReply getSourceInfo();
    VideoFormatReply getVideoFormat(std::int32_t streamIndex);
    AudioFormatReply getAudioFormat(std::int32_t streamIndex);
    StreamTypesReply getStreamTypes(std::uint32_t word = 0);
    Reply sourceOp4();
    Reply sourceOp5();
    Reply sourceOp8(std::uint32_t word);
    VideoReadReply readVideo(std::int32_t streamIndex);
    AudioReadReply readAudio(std::int32_t streamIndex);
    Reply videoStreamOp3(std::int32_t streamIndex);
    Reply audioStreamOp3(std::int32_t streamIndex);
    AtEndReply videoIsAtEnd(std::int32_t streamIndex);
    AtEndReply audioIsAtEnd(std::int32_t streamIndex);
    Reply createStream(std::int32_t streamIndex);
    EntryListReply getEntryList();
    Reply sourceOp10(std::uint32_t word);
    Reply seek(double seconds);
    Reply releaseSource();
    // A reelport that does not know the command leaves the status word as it was: the call
    // sets it to kStatusUnanswered first, so that such an answer is not taken for success.
    VideoColourReply getVideoColour(std::int32_t streamIndex);

private:
    struct Resources;
    HostSession(SessionOptions options, std::unique_ptr<Resources> resources, std::string blockName,
                std::string requestName, std::string responseName);
    CallOutcome awaitResponse();
    Reply send(HostCommand command, const ArgumentWriter& writeArguments = nullptr);
    Reply sendWithIndex(HostCommand command, std::int32_t streamIndex);
    Reply sendWithWord(HostCommand command, std::uint32_t word);

    SessionOptions options_;
    std::unique_ptr<Resources> resources_;
    std::string blockName_;
    std::string requestName_;
    std::string responseName_;
    int ownerProcess_;                // the id of the process that started the session
    bool answerOutstanding_ = false;  // an earlier call timed out and its answer has not come
    bool quitSent_ = false;
};

// Path of reelport beside the running program.
std::string defaultServerPath();

}  // namespace host
}  // namespace reel
