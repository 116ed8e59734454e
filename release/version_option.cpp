// `PROGRAM --version` for reelport, reeldeck and reelhost: the build adds this file to each
// program, and it answers before main() runs. reelport's command line is a block name and
// reeldeck's a list of option pairs, neither of which a lone "--version" can be, so the
// programs' own command lines keep every meaning they have.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef REEL_VERSION
#error "REEL_VERSION must hold the project's version"
#endif

namespace {

void answerVersion(int argc, char** argv, char**) {
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return;
    const char* slash = std::strrchr(argv[0], '/');
    std::printf("%s %s\n", slash ? slash + 1 : argv[0], REEL_VERSION);
    std::fflush(stdout);
    // Nothing of the program has been set up yet, so there is nothing to tear down.
    std::_Exit(std::ferror(stdout) ? 1 : 0);
}

// glibc calls the functions of .init_array with main's argc, argv and environment.
__attribute__((section(".init_array"), used)) void (*versionOption)(int, char**, char**) = answerVersion;

}  // namespace
