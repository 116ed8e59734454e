/*
 * Walks argv two entries at a time, an option and then its value, and writes what it reads
 * straight into the CommandLine. The first bad entry ends the walk with a failure, so the
 * CommandLine may by then be partly filled. A repeated option replaces what its earlier occurrence
 * set.
 */
#include "worker/command_line.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "contract/worker_contract.h"

namespace reeldeck {

namespace {

namespace contract = reel::contract;

const char kUsage[] = "ERROR: Usage";
const char kUsageOption[] = "ERROR: Usage 2";
const char kUsagePipes[] = "ERROR: Usage 3";
const char kUsageRing[] = "ERROR: Usage 4";
const char kUsagePositions[] = "ERROR: Usage 5";
const char kNoFile[] = "ERROR: No file specified";

// "video,audio" split at the first comma; false when there is no comma.
bool splitPipeNames(const char* value, CommandLine& line) {
    // Without a separator neither name is touched; with several, as in "a,b,c", the rest "b,c" is
    // all audio name.
    const char* comma = std::strchr(value, contract::kPipeNameSeparator);
    if (!comma) return false;
    line.videoPipeName.assign(value, comma);
    line.audioPipeName = comma + 1;
    return true;
}

}  // namespace

StepResult parseCommandLine(int argc, const char* const argv[], CommandLine& line) {
    // At least one option and one more argument are needed, so a lone -i fails here and not as a
    // missing file.
    if (argc < 3) return StepResult::failure(kUsage);
    bool fileGiven = false;
    for (int i = 1; i < argc; i += 2) {
        const char* option = argv[i];
        if (option[0] != '-') return StepResult::failure(kUsageOption);
        const char letter = option[1];
        // A letter accepted here needs a branch of its own below: the last branch tests no letter
        // and would take the value for pipe names.
        if (letter != contract::kReportOption && letter != contract::kStreamOption &&
            letter != contract::kStartOption && letter != contract::kPipesOption && letter != contract::kRingOption &&
            letter != contract::kFalseRestartsOption && letter != contract::kPositionsOption &&
            letter != contract::kSeekableOption) {
            return StepResult::failure(kUsageOption);
        }
        // The value is taken as it stands, even with a leading dash: "-i -t 5" makes "-t" the path
        // and then fails on "5" as an option.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (letter == contract::kReportOption || letter == contract::kStreamOption) {
            // A trailing -i or -r names no file, even when an earlier one did.
            line.streamMode = letter == contract::kStreamOption;
            fileGiven = value != nullptr;
            line.mediaPath = value ? value : "";
        } else if (!value) {
            return StepResult::failure(kUsage);
        } else if (letter == contract::kStartOption) {
            line.startTime = contract::parseStartTime(value);
        } else if (letter == contract::kSeekableOption) {
            line.seekable = std::strcmp(value, "1") == 0;
        } else if (letter == contract::kFalseRestartsOption) {
            line.falseRestarts = contract::parseTimestamps(value);
        } else if (letter == contract::kPositionsOption) {
            const std::vector<std::int64_t> positions = contract::parseTimestamps(value);
            if (positions.size() != 2 || positions[0] < 0 || positions[1] < 0)
                return StepResult::failure(kUsagePositions);
            line.startPositions = contract::StartPositions{positions[0], positions[1]};
        } else if (letter == contract::kRingOption) {
            const std::vector<std::int64_t> layout = contract::parseTimestamps(value);
            // The ranges are checked on 64 bits, before the casts to int below could cut a large
            // number down to one that looks valid.
            if (layout.size() != 3 || layout[0] < contract::kMinRingSlots || layout[0] > INT_MAX || layout[1] <= 0 ||
                layout[1] > contract::kMaxFrameWidth || layout[2] <= 0 || layout[2] > contract::kMaxFrameHeight)
                return StepResult::failure(kUsageRing);
            line.ring = {static_cast<int>(layout[0]), static_cast<int>(layout[1]), static_cast<int>(layout[2])};
        } else if (!splitPipeNames(value, line)) {
            return StepResult::failure(kUsagePipes);
        }
    }
    if (!fileGiven) return StepResult::failure(kNoFile);
    return StepResult::success();
}

}  // namespace reeldeck
