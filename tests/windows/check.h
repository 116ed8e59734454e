#pragma once
// A small check framework for the Windows test programs, which run under Wine (GoogleTest is
// not built for mingw-w64 here). TEST_CASE defines a case; CHECK and CHECK_EQ report a
// failure with its place and values and let the case go on; REQUIRE and REQUIRE_EQ end the
// case. A Context names what a failure inside its scope was about (a row of a table).
//
// runAll() runs every case, or the cases named on the command line; "--key value" pairs are
// options the cases read with option(). It prints one line per case and answers 1 when a
// check failed. Single-threaded.

#include <sstream>
#include <string>

namespace wintest {

using CaseFunction = void (*)();

struct Register {
    Register(const char* name, CaseFunction run);
};

bool report(bool ok, const char* expression, const char* file, int line, const std::string& values);

template <typename A, typename B>
bool checkEqual(const A& a, const B& b, const char* expression, const char* file, int line) {
    const bool ok = a == b;
    std::ostringstream values;
    if (!ok) values << "[" << a << "] vs [" << b << "]";
    return report(ok, expression, file, line, values.str());
}

class Context {
public:
    explicit Context(std::string what);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// The value of "--key value" on the command line; empty when not given.
std::string option(const std::string& key);

int runAll(int argc, char** argv);

}  // namespace wintest

#define TEST_CASE(name)                                          \
    static void name();                                          \
    static const wintest::Register register_##name(#name, name); \
    static void name()

#define CHECK(condition) wintest::report(static_cast<bool>(condition), #condition, __FILE__, __LINE__, std::string())
#define CHECK_EQ(a, b) wintest::checkEqual((a), (b), #a " == " #b, __FILE__, __LINE__)
#define REQUIRE(condition)             \
    do {                               \
        if (!CHECK(condition)) return; \
    } while (false)
#define REQUIRE_EQ(a, b)             \
    do {                             \
        if (!CHECK_EQ(a, b)) return; \
    } while (false)
