#pragma once
// A file being written. Failures carry the path and the system's reason; a regular file
// that was not closed successfully is removed, so no half-written output is left behind
// (a device such as /dev/null is never removed).

#include <cstdio>
#include <memory>
#include <string>

namespace reel {
namespace tool {

class OutputFile {
public:
    // Creates or truncates `path`. Null on failure, with the reason in `error`.
    static std::unique_ptr<OutputFile> create(const std::string& path, std::string& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool write(const void* data, std::size_t size, std::string& error);
    // Moves the write position to `offset` bytes from the start.
    bool seek(long offset, std::string& error);
    // Flushes and closes; after this the file stays.
    bool close(std::string& error);

private:
    OutputFile(std::string path, std::FILE* file, bool regular)
        : path_(std::move(path)), file_(file), regular_(regular) {}
    std::string failure(const char* action) const;
    void removeRegular() const;

    std::string path_;
    std::FILE* file_;
    bool regular_;
    bool closed_ = false;
};

}  // namespace tool
}  // namespace reel
