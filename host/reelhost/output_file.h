#pragma once
// A file being written. Failures are kExitOutputFailure with the path and the system's reason;
// a regular file that was not closed successfully is removed, so no half-written output is
// left behind (a device such as /dev/null is never removed).

#include <cstdio>
#include <memory>
#include <string>

#include "host/reelhost/exit_codes.h"

namespace reel {
namespace tool {

class OutputFile {
public:
    // Creates or truncates `path`. Null on failure, described in `failure`.
    static std::unique_ptr<OutputFile> create(const std::string& path, Failure& failure);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool write(const void* data, std::size_t size, Failure& failure);
    // Moves the write position to `offset` bytes from the start.
    bool seek(long offset, Failure& failure);
    // Flushes and closes; after this the file stays.
    bool close(Failure& failure);

private:
    OutputFile(std::string path, std::FILE* file, bool regular)
        : path_(std::move(path)), file_(file), regular_(regular) {}
    Failure failed(const char* action) const;
    void removeRegular() const;

    std::string path_;
    std::FILE* file_;
    bool regular_;
    bool closed_ = false;
};

}  // namespace tool
}  // namespace reel
