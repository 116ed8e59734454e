// reelhost's command line: what each accepted form sets, and the one-line error of each
// refused form.

#include <gtest/gtest.h>

#include "host/reelhost/arguments.h"

namespace {

using reel::tool::Command;
using reel::tool::ImageFormat;
using reel::tool::parseArguments;

// Feeds argument lists, without a program name, to parseArguments and checks the options it sets
// or the error it returns; no process is started. A result holds the options, an error that is
// empty on success, and helpWanted, so each accepted form has its error checked before its options
// are read. Refused forms are compared by their whole message, which makes the wording part of
// what the tests fix. The last test looks for whole lines in the text of usageText.
TEST(ToolArguments, AcceptedFormsSetTheirOptions) {
    // --server stands before the command and --timeout after the file, so both places are accepted
    // for these two. A value may follow its option after "=" or as the next argument.
    auto parsed = parseArguments({"--server", "/opt/reelport", "frames", "clip.mp4", "--start=1.5", "--count", "3",
                                  "--every", "0.5", "--format", "bmp", "--out", "shots", "--timeout", "2"});
    ASSERT_EQ(parsed.error, "");
    // A reference into parsed, which is assigned again below; from then on o would show the later
    // options, so the later checks name parsed.options.
    const auto& o = parsed.options;
    EXPECT_EQ(o.command, Command::Frames);
    EXPECT_EQ(o.file, "clip.mp4");
    EXPECT_EQ(o.serverPath, "/opt/reelport");
    EXPECT_EQ(o.start, 1.5);
    EXPECT_EQ(o.count, 3);
    EXPECT_EQ(o.every, 0.5);
    EXPECT_EQ(o.format, ImageFormat::Bmp);
    EXPECT_EQ(o.out, "shots");
    EXPECT_EQ(o.timeoutSeconds, 2.0);

    parsed = parseArguments({"audio", "--out", "a.wav", "--duration", "2", "--", "-clip.mp4"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.command, Command::Audio);
    EXPECT_EQ(parsed.options.file, "-clip.mp4");  // after "--" a leading hyphen is a file name
    EXPECT_EQ(parsed.options.duration, 2.0);
    // An option that was not given stays unset, and the count of 3 from the earlier parse does not
    // carry over.
    EXPECT_FALSE(parsed.options.count);

    // 1 is the lowest value --rows accepts and 20 the highest; 21 is refused in the next test.
    parsed = parseArguments({"sheet", "c.mp4", "--out", "s.png", "--columns", "20", "--rows", "1"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.columns, 20);
    EXPECT_EQ(parsed.options.rows, 1);
    // No --format was given, so this is the default.
    EXPECT_EQ(parsed.options.format, ImageFormat::Png);

    parsed = parseArguments({"frames", "c.mp4", "--out", "d", "--at", "2.5,0,2.5,1e-3"});
    ASSERT_EQ(parsed.error, "");
    // The times keep the order and the repetition they were given in: they are neither sorted nor
    // merged, and 0 is a valid time.
    EXPECT_EQ(parsed.options.at, (std::vector<double>{2.5, 0.0, 2.5, 0.001}));

    // The space is part of one argument, since splitting and quoting are over before the parser
    // sees the list.
    parsed = parseArguments({"probe", "my clip.mp4"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.file, "my clip.mp4");
    // -h counts even after a complete command and file.
    EXPECT_TRUE(parseArguments({"info", "x", "-h"}).helpWanted);
}

// A number must use up its whole argument and lie in its range, so "1s", "nan" and "1e300" fail
// alike. The "-1" after --count is taken as its value and not as an option, which is why the
// message can quote it. Zero is allowed for --start but has its own message for --every,
// --duration and --timeout. In "1,,2" the item between the commas is empty, so the message quotes
// ''; in "1,-2" it quotes the bad item alone and not the list.
TEST(ToolArguments, RefusedFormsSayWhy) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{}, "no command given"},
        {{"play", "x"}, "unknown command 'play'"},
        {{"info"}, "info needs a media file"},
        {{"info", "x", "y"}, "unexpected argument 'y'"},
        {{"info", "x", "--verbose"}, "unknown option '--verbose'"},
        {{"audio", "x", "--out"}, "--out needs a value"},
        {{"audio", "x"}, "audio needs --out"},
        {{"audio", "x", "--out", "a.wav", "--count", "2"}, "--count does not go with audio"},
        {{"frames", "x", "--out", "d", "--format", "jpg"}, "--format takes png or bmp, not 'jpg'"},
        {{"frames", "x", "--out", "d", "--count", "2.5"},
         "--count takes a whole number from 1 to 100000000, not '2.5'"},
        {{"frames", "x", "--out", "d", "--count", "-1"}, "--count takes a whole number from 1 to 100000000, not '-1'"},
        {{"frames", "x", "--out", "d", "--start", "-1"},
         "--start takes a number of seconds from 0 to 100000000, not '-1'"},
        {{"frames", "x", "--out", "d", "--start", "nan"},
         "--start takes a number of seconds from 0 to 100000000, not 'nan'"},
        {{"frames", "x", "--out", "d", "--start", "1s"},
         "--start takes a number of seconds from 0 to 100000000, not '1s'"},
        {{"frames", "x", "--out", "d", "--start", "1e300"},
         "--start takes a number of seconds from 0 to 100000000, not '1e300'"},
        {{"frames", "x", "--out", "d", "--every", "0"}, "--every must be more than 0 seconds"},
        {{"audio", "x", "--out", "a", "--duration", "0"}, "--duration must be more than 0 seconds"},
        {{"info", "x", "--timeout", "0"}, "--timeout must be more than 0 seconds"},
        {{"sheet", "x", "--out", "s", "--rows", "21"}, "--rows takes a whole number from 1 to 20, not '21'"},
        {{"info", "x", "--server="}, "--server needs a path"},
        {{"frames", "x", "--out", "d", "--at", "1,,2"},
         "--at takes times in seconds from 0 to 100000000 separated by commas, not ''"},
        {{"frames", "x", "--out", "d", "--at", "1,-2"},
         "--at takes times in seconds from 0 to 100000000 separated by commas, not '-2'"},
        {{"frames", "x", "--out", "d", "--at", "nan"},
         "--at takes times in seconds from 0 to 100000000 separated by commas, not 'nan'"},
        {{"frames", "x", "--out", "d", "--at", "1", "--count", "2"}, "--count does not go with --at"},
        {{"frames", "x", "--out", "d", "--start", "1", "--at", "1"}, "--start does not go with --at"},
        {{"sheet", "x", "--out", "s", "--at", "1"}, "--at does not go with sheet"},
    };
    for (const Case& c : cases) {
        auto parsed = parseArguments(c.arguments);
        // The arguments are printed on failure because the expected message alone does not always
        // tell which case it was.
        EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.arguments);
        // An error never comes with a request for help in these cases, so a caller can tell the
        // two apart.
        EXPECT_FALSE(parsed.helpWanted);
    }
}

// The help is made from the same table as the parser: each command's synopsis lists the
// options it takes, required ones without brackets.
TEST(ToolArguments, HelpListsEachCommandsOptions) {
    const std::string help = reel::tool::usageText();
    // Neighbouring literals join into one string, so the entry for frames also checks that its
    // description follows on the next line. The leading line break makes sure that a command
    // starts its own line. --out stands without brackets, in keeping with the "audio needs --out"
    // error above.
    for (const char* line : {
             "Usage: reelhost [--server PATH] [--timeout SECONDS] COMMAND FILE [OPTIONS]\n",
             "\n  probe FILE    whether reelport can import FILE",
             "\n  info FILE     what reelport reports when it opens FILE",
             "\n  frames FILE --out DIR [--start T] [--count N] [--every S] [--at T1,T2,...] [--format png|bmp]\n"
             "                writes frames as images",
             "\n  audio FILE --out FILE.wav [--start T] [--duration S]\n                writes the PCM",
             "\n  sheet FILE --out FILE.png [--columns C] [--rows R]\n                a contact sheet",
             "\n  --server PATH      the reelport program (default: reelport beside reelhost)\n"
             "  --timeout SECONDS  how long one answer of reelport may take (default 30)\n"
             "  --help             this text\n",
         })
        EXPECT_NE(help.find(line), std::string::npos) << line << "\nnot in\n" << help;
}

}  // namespace
