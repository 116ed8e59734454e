#pragma once
// What reeldeck does for one command line (see command_line.h): opens one media file with
// FFmpeg and either prints its properties report (-i) or streams its decoded pictures and
// sound into two named pipes (-r). Answers the exit code. Runs once per process.

namespace reeldeck {

int runWorker(int argc, char* argv[]);

}  // namespace reeldeck
