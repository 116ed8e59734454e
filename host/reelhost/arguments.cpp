/*
 * Turns reelhost's command line into a ParsedArguments and builds the help text, both from two
 * tables: kCommands, and kOptions, whose rows say how a value is read, which commands take or need
 * the option and where its value goes. parseArguments first sorts the arguments into plain words
 * and option texts, since options may stand before the command that decides whether they are
 * allowed. It then finds the command, reads and stores each value through readValue and the row's
 * `store`, and last checks the rules that span several options. The first error found ends the
 * parse. usageText walks the same tables, so a new row shows up in the help as well.
 */
#include "host/reelhost/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace reel {
namespace tool {

namespace {

// A set of commands, one bit per Command.
using CommandSet = unsigned;

// Each Command needs its own enumerator value, below the number of bits in unsigned; equal values
// would merge two commands' rights in the masks below.
constexpr CommandSet commandBit(Command command) { return 1u << static_cast<unsigned>(command); }

// Also serves as a marker: usageText compares an option's `accepted` with this exact mask to tell
// general options from a command's own. A command left out here would be refused --server and
// --timeout.
constexpr CommandSet kEveryCommand = commandBit(Command::Probe) | commandBit(Command::Info) |
                                     commandBit(Command::Frames) | commandBit(Command::Audio) |
                                     commandBit(Command::Sheet);
// Used both as the accepted and the required mask of --out, so a command in this set cannot run
// without an output path.
constexpr CommandSet kWritingCommands =
    commandBit(Command::Frames) | commandBit(Command::Audio) | commandBit(Command::Sheet);

// The parser matches `name` exactly, case included, and hands on pointers to the table's rows.
struct CommandDef {
    const char* name;
    Command command;
    const char* outputName;  // what --out names, in the help; null when the command takes no --out
    const char* help;        // its lines in the help, without their indent or last line end
};

const CommandDef kCommands[] = {
    {"probe", Command::Probe, nullptr,
     "whether reelport can import FILE (its probe mode's verdict), and what\n"
     "reelport reports when it opens FILE"},
    {"info", Command::Info, nullptr,
     "what reelport reports when it opens FILE: duration, streams, the video\n"
     "and the audio format"},
    {"frames", Command::Frames, "DIR",
     "writes frames as images named by their time stamps, from T seconds\n"
     "(default 0): N frames (default: to the end), one every S seconds\n"
     "(default: every frame); or the frames showing at the times T1,T2,...\n"
     "(--at, in any order), each read once in one pass"},
    {"audio", Command::Audio, "FILE.wav", "writes the PCM from T seconds, S seconds long (default: to the end)"},
    {"sheet", Command::Sheet, "FILE.png",
     "a contact sheet of C x R frames (default 4 x 4, at most 20 x 20) spread\n"
     "evenly over the file, each labelled with its time"},
};

// How an option's value is read and checked.
enum class ValueKind {
    HelpFlag,         // takes no value; asks for the help
    Path,             // any text but the empty one
    Seconds,          // 0 to kMaxSeconds
    PositiveSeconds,  // more than 0, up to kMaxSeconds
    WholeNumber,      // 1 to the option's `highest`
    ImageFormatName,  // png or bmp
    SecondsList,      // Seconds, separated by commas
};

// A value read according to its kind.
struct OptionValue {
    // readValue fills just the field that belongs to the option's kind and leaves the others at
    // these defaults, so a row's `store` must read the field that matches its `kind`.
    std::string text;
    double seconds = 0.0;
    std::vector<double> times;
    long number = 0;
    ImageFormat format = ImageFormat::Png;
};

// `required` has to be a subset of `accepted`: otherwise a command would demand an option that
// parseArguments refuses for it.
struct OptionDef {
    const char* name;
    const char* valueName;  // in the help; null for --out, whose command names its value
    ValueKind kind;
    // 0 in the rows of other kinds, which don't look at it.
    long highest;         // the largest WholeNumber taken
    CommandSet accepted;  // the commands that take the option
    CommandSet required;  // the commands that need it
    // Its line under "Options for every command"; the commands that take the others say
    // what they do.
    const char* help;
    // Null for the help flag alone, which findValueOption never returns; an option of another kind
    // needs a function here, as parseArguments calls it without a test.
    void (*store)(ToolOptions& options, const OptionValue& value);
};

// About three years: far beyond any media file, and small enough that a time in frames or
// sample frames stays a whole number of 64 bits.
constexpr double kMaxSeconds = 1e8;

// In the order of the help's synopses.
const OptionDef kOptions[] = {
    {"--server", "PATH", ValueKind::Path, 0, kEveryCommand, 0,
     "the reelport program (default: reelport beside reelhost)",
     [](ToolOptions& o, const OptionValue& v) { o.serverPath = v.text; }},
    {"--timeout", "SECONDS", ValueKind::PositiveSeconds, 0, kEveryCommand, 0,
     "how long one answer of reelport may take (default 30)",
     [](ToolOptions& o, const OptionValue& v) { o.timeoutSeconds = v.seconds; }},
    {"--help", nullptr, ValueKind::HelpFlag, 0, kEveryCommand, 0, "this text", nullptr},
    {"--out", nullptr, ValueKind::Path, 0, kWritingCommands, kWritingCommands, "",
     [](ToolOptions& o, const OptionValue& v) { o.out = v.text; }},
    {"--start", "T", ValueKind::Seconds, 0, commandBit(Command::Frames) | commandBit(Command::Audio), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.start = v.seconds; }},
    {"--count", "N", ValueKind::WholeNumber, 100000000L, commandBit(Command::Frames), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.count = v.number; }},
    {"--every", "S", ValueKind::PositiveSeconds, 0, commandBit(Command::Frames), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.every = v.seconds; }},
    {"--at", "T1,T2,...", ValueKind::SecondsList, 0, commandBit(Command::Frames), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.at = v.times; }},
    {"--format", "png|bmp", ValueKind::ImageFormatName, 0, commandBit(Command::Frames), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.format = v.format; }},
    {"--duration", "S", ValueKind::PositiveSeconds, 0, commandBit(Command::Audio), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.duration = v.seconds; }},
    {"--columns", "C", ValueKind::WholeNumber, 20, commandBit(Command::Sheet), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.columns = static_cast<int>(v.number); }},
    {"--rows", "R", ValueKind::WholeNumber, 20, commandBit(Command::Sheet), 0, "",
     [](ToolOptions& o, const OptionValue& v) { o.rows = static_cast<int>(v.number); }},
};

// Another name for --help.
constexpr const char* kHelpShortName = "-h";

const CommandDef* findCommand(const std::string& name) {
    for (const CommandDef& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

// The option that takes a value under `name`; flags are matched as whole arguments instead.
const OptionDef* findValueOption(const std::string& name) {
    // Skipping the help flag means that "--help=x", which isHelpFlag does not match as a whole
    // argument, ends as the unknown option '--help'.
    for (const OptionDef& option : kOptions)
        if (option.kind != ValueKind::HelpFlag && name == option.name) return &option;
    return nullptr;
}

bool isHelpFlag(const std::string& argument) {
    for (const OptionDef& option : kOptions)
        if (option.kind == ValueKind::HelpFlag && argument == option.name) return true;
    return argument == kHelpShortName;
}

std::optional<double> parseSeconds(const std::string& text) {
    // strtod converts nothing in an empty text and leaves `end` on its terminator, which the test
    // below would take for a valid 0.
    if (text.empty()) return std::nullopt;
    // strtod sets errno on a range error but doesn't clear it on success, so an older value would
    // make a good number fail.
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The `end` test refuses trailing text such as "5s", and isfinite refuses "nan" and "inf",
    // which strtod reads as numbers. An exponent is fine: "1e3" is 1000.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value < 0 || value > kMaxSeconds) return std::nullopt;
    return value;
}

std::optional<long> parseCount(const std::string& text, long lowest, long highest) {
    // strtol would accept a sign, so "+4" is turned away here. The base of 10 below makes "010"
    // ten, and "4.5" fails because reading stops at the point.
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < lowest || value > highest) return std::nullopt;
    return value;
}

// Reads `text` as the value of `option`; answers a usage error, or an empty text when it is
// read into `value`.
std::string readValue(const OptionDef& option, const std::string& text, OptionValue& value) {
    const std::string name = option.name;
    switch (option.kind) {
        // Not reached from parseArguments, as findValueOption passes over this kind; the case
        // keeps the switch complete.
        case ValueKind::HelpFlag:
            break;
        case ValueKind::Path:
            if (text.empty()) return name + " needs a path";
            value.text = text;
            break;
        case ValueKind::ImageFormatName:
            if (text == "png")
                value.format = ImageFormat::Png;
            else if (text == "bmp")
                value.format = ImageFormat::Bmp;
            else
                return name + " takes png or bmp, not '" + text + "'";
            break;
        case ValueKind::WholeNumber: {
            // With `highest` 20, as for --columns, "20" passes while "0" and "21" give the error.
            // These limits also keep the casts to int in the `store` functions from losing
            // anything.
            auto number = parseCount(text, 1, option.highest);
            if (!number)
                return name + " takes a whole number from 1 to " + std::to_string(option.highest) + ", not '" + text +
                       "'";
            value.number = *number;
            break;
        }
        case ValueKind::SecondsList:
            // `<=` lets an empty last piece be read and refused: in "5," the second round starts
            // at 2, the text's size, and parseSeconds rejects "". "1,2.5" gives pieces at 0 and 2,
            // then `at` is 6 and the loop ends. An empty text fails in the first round, so a list
            // that is accepted holds at least one time. Order and duplicates are kept.
            for (std::size_t at = 0, end; at <= text.size(); at = end + 1) {
                end = std::min(text.find(',', at), text.size());
                auto seconds = parseSeconds(text.substr(at, end - at));
                if (!seconds)
                    return name + " takes times in seconds from 0 to " +
                           std::to_string(static_cast<long long>(kMaxSeconds)) + " separated by commas, not '" +
                           text.substr(at, end - at) + "'";
                value.times.push_back(*seconds);
            }
            break;
        case ValueKind::Seconds:
        case ValueKind::PositiveSeconds: {
            auto seconds = parseSeconds(text);
            // The limit is cast to an integer for the message because to_string of a double would
            // add six decimals.
            if (!seconds)
                return name + " takes a number of seconds from 0 to " +
                       std::to_string(static_cast<long long>(kMaxSeconds)) + ", not '" + text + "'";
            // parseSeconds lets 0 through, so the kinds that need more than 0 are told apart here,
            // with a message of their own.
            if (option.kind == ValueKind::PositiveSeconds && *seconds <= 0)
                return name + " must be more than 0 seconds";
            value.seconds = *seconds;
            break;
        }
    }
    return {};
}

// "--start T", or for --out the value `command` names.
std::string optionSynopsis(const OptionDef& option, const CommandDef* command) {
    // Without a command, an option that has no value name yields its bare name, as --help does in
    // the list of general options.
    const char* valueName = option.valueName ? option.valueName : command ? command->outputName : nullptr;
    return valueName ? std::string(option.name) + " " + valueName : std::string(option.name);
}

// `text` and blanks up to `width` characters.
std::string padded(std::string text, std::size_t width) {
    // A longer text is returned uncut, so it pushes what follows out of its column.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

// A caller has to look at `helpWanted` and `error` before using `options`, which may be partly
// filled when an error is returned.
ParsedArguments parseArguments(const std::vector<std::string>& arguments) {
    ParsedArguments parsed;
    std::vector<std::string> words;
    // Values stay text until the command is known. Entries keep their order and repeats, so with
    // "--count 3 --count 5" both are checked and the later one, 5, remains.
    std::vector<std::pair<const OptionDef*, std::string>> given;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Help wins over a missing command or file, but not over an unknown option further left,
        // which has already returned its error.
        if (isHelpFlag(argument)) {
            parsed.helpWanted = true;
            return parsed;
        }
        if (argument == "--") {
            // What follows "--" is taken as plain words, so a file whose name starts with a dash
            // can be given.
            words.insert(words.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
            break;
        }
        // An empty argument and a lone "-" count as words; the size test comes first and also
        // guards the look at the characters.
        if (argument.size() < 2 || argument[0] != '-') {
            words.push_back(argument);
            continue;
        }
        std::string name = argument;
        std::string value;
        // Only the first '=' splits, so "--out=a=b" gives the path "a=b".
        auto equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        const OptionDef* option = findValueOption(name);
        if (!option) {
            parsed.error = "unknown option '" + name + "'";
            return parsed;
        }
        // Asks whether there was an '=', not whether the value is empty: "--out=" must not swallow
        // the next argument, and its empty path is refused later by readValue.
        if (equals == std::string::npos) {
            if (i + 1 == arguments.size()) {
                parsed.error = name + " needs a value";
                return parsed;
            }
            // The next argument is the value whatever it looks like: "--start -5" reaches
            // parseSeconds and fails there, and in "--out --help" the second word is a path.
            // Moving `i` on keeps it from being read again as an argument.
            value = arguments[++i];
        }
        given.emplace_back(option, value);
    }

    if (words.empty()) {
        parsed.error = "no command given";
        return parsed;
    }
    const CommandDef* command = findCommand(words[0]);
    if (!command) {
        parsed.error = "unknown command '" + words[0] + "'";
        return parsed;
    }
    ToolOptions& options = parsed.options;
    options.command = command->command;
    if (words.size() < 2) {
        parsed.error = words[0] + " needs a media file";
        return parsed;
    }
    if (words.size() > 2) {
        parsed.error = "unexpected argument '" + words[2] + "'";
        return parsed;
    }
    options.file = words[1];
    const CommandSet bit = commandBit(command->command);
    for (const auto& [option, text] : given) {
        // Tested before the value is read, so an option that the command does not take is reported
        // as such even when its value is bad too.
        if (!(option->accepted & bit)) {
            parsed.error = std::string(option->name) + " does not go with " + words[0];
            return parsed;
        }
        OptionValue value;
        parsed.error = readValue(*option, text, value);
        if (!parsed.error.empty()) return parsed;
        option->store(options, value);
    }
    // --at names the frames itself.
    for (const auto& entry : given) {
        const std::string name = entry.first->name;
        // Needs its own pass after all values are stored, because --at may come after --start. A
        // non-empty `at` means that --at was given, since readValue accepts no empty list.
        if (!options.at.empty() && (name == "--start" || name == "--count" || name == "--every")) {
            parsed.error = name + " does not go with --at";
            return parsed;
        }
    }
    for (const OptionDef& option : kOptions) {
        if (!(option.required & bit)) continue;
        bool present = false;
        // Compares addresses, which works because `given` holds pointers to the rows of kOptions
        // themselves. "audio clip.mp4" finds no entry for --out and ends with "audio needs --out".
        for (const auto& entry : given) present = present || entry.first == &option;
        if (!present) {
            parsed.error = words[0] + " needs " + option.name;
            return parsed;
        }
    }
    return parsed;
}

std::string usageText() {
    std::string text = "Usage: reelhost";
    for (const OptionDef& option : kOptions)
        if (option.accepted == kEveryCommand && option.kind != ValueKind::HelpFlag)
            text += " [" + optionSynopsis(option, nullptr) + "]";
    text += " COMMAND FILE [OPTIONS]\n\nImports media through reelport, as a host application does.\n\nCommands:\n";
    // A synopsis that fits in its column has its help beside it, else under it.
    constexpr std::size_t kSynopsisWidth = 12;
    // 2 blanks, 12 for the synopsis and 2 more put the help in column 16, counted from 0. "probe
    // FILE" has 10 characters and keeps its help beside it; "frames FILE --out DIR ..." is too
    // long and gets it underneath.
    const std::string helpIndent(2 + kSynopsisWidth + 2, ' ');
    for (const CommandDef& command : kCommands) {
        const CommandSet bit = commandBit(command.command);
        std::string synopsis = std::string(command.name) + " FILE";
        for (const OptionDef& option : kOptions) {
            if (option.accepted == kEveryCommand || !(option.accepted & bit)) continue;
            const std::string part = optionSynopsis(option, &command);
            // Brackets mark what may be left out; a required option such as --out stands bare.
            synopsis += option.required & bit ? " " + part : " [" + part + "]";
        }
        if (synopsis.size() <= kSynopsisWidth)
            text += "  " + padded(synopsis, kSynopsisWidth) + "  ";
        else
            text += "  " + synopsis + "\n" + helpIndent;
        const std::string help = command.help;
        // This loop writes the line ends, so a command's help must not be empty, or the next
        // command would follow on the same line. The first line gets no indent because the text
        // already stands in the help column.
        for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
            end = std::min(help.find('\n', at), help.size());
            text += (at > 0 ? helpIndent : std::string()) + help.substr(at, end - at) + "\n";
        }
    }
    text += "\nOptions for every command:\n";
    // The length of "--timeout SECONDS", the longest entry in this list; a longer one needs a
    // larger width to keep the column straight.
    constexpr std::size_t kOptionWidth = 17;
    for (const OptionDef& option : kOptions)
        if (option.accepted == kEveryCommand)
            text += "  " + padded(optionSynopsis(option, nullptr), kOptionWidth) + "  " + option.help + "\n";
    // The raw string starts with a line end, which gives the blank line before "Exit codes:". Its
    // content is printed as it stands, so the codes have to be kept by hand in step with what the
    // program returns.
    text += R"(
Exit codes:
  0  success (probe: the file can be imported)
  1  usage error, or a request beyond the file (a start after its end)
  2  the file is missing or cannot be read
  3  the file cannot be imported, or lacks the video or audio asked for
  4  reelport failed: it would not start, died, timed out or refused a command
  5  an output file or folder cannot be written
)";
    return text;
}

}  // namespace tool
}  // namespace reel
