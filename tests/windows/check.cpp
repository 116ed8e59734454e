/*
 * Collects the test cases, runs the chosen ones in order of registration and turns the failures
 * into an exit code. A failed check prints its place and raises a shared counter; runAll()
 * compares that counter before and after a case to decide whether it passed.
 */
#include "check.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace wintest {

namespace {

struct Case {
    const char* name;
    CaseFunction run;
};

// Built on first use, because Register objects in other source files may run before this file's
// globals are initialised.
std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

std::vector<std::string>& contexts() {
    static std::vector<std::string> stack;
    return stack;
}

std::map<std::string, std::string>& options() {
    static std::map<std::string, std::string> given;
    return given;
}

int failures = 0;

}  // namespace

Register::Register(const char* name, CaseFunction run) { cases().push_back({name, run}); }

bool report(bool ok, const char* expression, const char* file, int line, const std::string& values) {
    if (ok) return true;
    ++failures;
    std::printf("  %s:%d: failed: %s", file, line, expression);
    if (!values.empty()) std::printf("  %s", values.c_str());
    // Prints the open contexts from the outermost to the innermost.
    for (const std::string& what : contexts()) std::printf("  (%s)", what.c_str());
    std::printf("\n");
    std::fflush(stdout);
    return false;
}

Context::Context(std::string what) { contexts().push_back(std::move(what)); }
// Popping the last entry is right only because scopes end in reverse order, so a Context should be
// a named local variable.
Context::~Context() { contexts().pop_back(); }

std::string option(const std::string& key) {
    auto found = options().find(key);
    return found == options().end() ? std::string() : found->second;
}

int runAll(int argc, char** argv) {
    std::vector<std::string> chosen;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // An option takes the next argument whatever it looks like. A "--key" in last place has no
        // value and is taken as a case name.
        if (argument.compare(0, 2, "--") == 0 && i + 1 < argc) {
            options()[argument.substr(2)] = argv[++i];
        } else {
            chosen.push_back(argument);
        }
    }
    int failedCases = 0, ran = 0;
    for (const Case& c : cases()) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end()) continue;
        ++ran;
        const int before = failures;
        const auto start = std::chrono::steady_clock::now();
        std::printf("[ RUN  ] %s\n", c.name);
        // Flushed before the case runs, so a crash still leaves its name in the output.
        std::fflush(stdout);
        c.run();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const bool passed = failures == before;
        if (!passed) ++failedCases;
        std::printf("[ %s ] %s (%lld ms)\n", passed ? " OK " : "FAIL", c.name, static_cast<long long>(ms));
        std::fflush(stdout);
    }
    std::printf("%d of %d cases passed\n", ran - failedCases, ran);
    // A run in which no case matched, such as after a mistyped name, also answers 1.
    return failedCases == 0 && ran > 0 ? 0 : 1;
}

}  // namespace wintest
