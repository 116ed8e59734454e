#pragma once
// Process-wide services that keep their place in the order of steps (on Linux they have no
// work to do), the heap check of the command loop, and the program's arguments. Called
// from the main thread.

#include <string>
#include <vector>

namespace platform {

// COM: CoInitialize and CoUninitialize on Windows; on Linux both calls do nothing.
void comInitialize();
void comUninitialize();

// True unless heap damage has been detected. On Windows HeapValidate checks the process
// heap. On Linux glibc aborts the process itself on the damage it detects, and the tests
// run under AddressSanitizer, so this answers true.
bool heapLooksIntact();

// The program's arguments, argv[0] first, as main's argc and argv take them. On Linux those
// main received; on Windows they are read from the wide command line and given as UTF-8, so
// that a name outside the ANSI code page arrives whole. Owns the strings.
class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    int count() const { return static_cast<int>(values_.size()); }
    // Null-terminated, valid while this object lives.
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> values_;
    std::vector<char*> pointers_;
};

}  // namespace platform
