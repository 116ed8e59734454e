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

    // write() and seek() only before close().
    bool write(const void* data, std::size_t size, Failure& failure);
    // Moves the write position to `offset` bytes from the start.
    bool seek(long offset, Failure& failure);
    // Flushes and closes, and says whether the bytes reached the file; after success the
    // file stays, after a failure it is removed.
    bool close(Failure& failure);

private:
    // Closes without a word: a stream closed this way is abandoned, its file removed.
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    using Stream = std::unique_ptr<std::FILE, Closer>;

    OutputFile(std::string path, Stream file, bool regular)
        : path_(std::move(path)), file_(std::move(file)), regular_(regular) {}
    Failure failed(const char* action) const;
    void removeRegular() const;

    std::string path_;
    Stream file_;  // null once closed
    bool regular_;
};

}  // namespace tool
}  // namespace reel
