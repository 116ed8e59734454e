/*
 * Checks the settings table from three sides: how text becomes a number, how the environment
 * supplies a value, and what the README tells readers. The first test feeds literal text to
 * parseSetting with a spec from specOf, so the environment plays no part. The second goes through
 * settingValue, with the variable set to bad text and then to good. The last rebuilds the README
 * cells from the same specs, so changing a name, unit, default or range in the table means
 * changing its row too.
 */
#include "contract/settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace reel::contract {
namespace {

// Both sides of a comparison become text, so a refusal prints as "none". std::to_string keeps six
// decimals, so values differing by less than that may compare equal.
std::string describe(const std::optional<double>& value) { return value ? std::to_string(*value) : "none"; }

TEST(Settings, EachSettingTakesNumbersOfItsKindWithinItsRange) {
    struct Case {
        Setting setting;
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {Setting::StallSeconds, "30", 30.0},
        {Setting::StallSeconds, "0.3", 0.3},
        {Setting::StallSeconds, "2.", 2.0},
        {Setting::StallSeconds, ".5", 0.5},
        {Setting::StallSeconds, "0", std::nullopt},
        {Setting::StallSeconds, "86400.5", std::nullopt},
        {Setting::StallSeconds, "-1", std::nullopt},
        {Setting::StallSeconds, "1e3", std::nullopt},
        {Setting::StallSeconds, "0x10", std::nullopt},
        {Setting::StallSeconds, " 5", std::nullopt},
        {Setting::StallSeconds, "5 ", std::nullopt},
        {Setting::StallSeconds, ".", std::nullopt},
        {Setting::StallSeconds, "1.2.3", std::nullopt},
        {Setting::StallSeconds, "nan", std::nullopt},
        {Setting::StallSeconds, "", std::nullopt},
        {Setting::StallSeconds, nullptr, std::nullopt},
        {Setting::CacheMebibytes, "0", 0.0},
        {Setting::CacheMebibytes, "256", 256.0},
        {Setting::CacheMebibytes, "1.5", std::nullopt},
        {Setting::CacheMebibytes, "+4", std::nullopt},
        {Setting::CacheMebibytes, "99999999999999999999", std::nullopt},
        {Setting::WorkerMemoryMebibytes, "512", 512.0},
        {Setting::WorkerMemoryMebibytes, "0", std::nullopt},
        {Setting::WorkerMemoryMebibytes, "lots", std::nullopt},
        {Setting::Confine, "0", 0.0},
        {Setting::Confine, "1", 1.0},
        {Setting::Confine, "2", std::nullopt},
        {Setting::Confine, "no", std::nullopt},
    };
    for (const Case& c : cases) {
        const SettingSpec& spec = specOf(c.setting);
        EXPECT_EQ(describe(parseSetting(spec, c.text)), describe(c.value))
            << spec.name << "='" << (c.text ? c.text : "(unset)") << "'";
    }
}

TEST(Settings, TheEnvironmentGivesTheValueElseTheDefault) {
    for (const SettingSpec& spec : kSettings) {
        // Compares addresses, not contents: specOf must return the table's own element, so an
        // entry out of place fails here.
        EXPECT_EQ(&specOf(spec.setting), &spec) << spec.name << " stands at its own place in the table";
        {
            // The inner block ends this override before the next one sets the same variable.
            // Refused text must give the fallback, which may itself be none.
            reeltest::Setting refused(spec.name, "not a number");
            EXPECT_EQ(describe(settingValue(spec.setting)), describe(spec.fallback)) << spec.name;
        }
        // 1 lies in the range of every setting, whole-number and switch kinds included; a new
        // setting that excludes 1 would fail here.
        reeltest::Setting taken(spec.name, "1");
        EXPECT_EQ(describe(settingValue(spec.setting)), describe(1.0)) << spec.name;
    }
}

// A number as the README writes it: 30, 0.001, 16777216.
std::string cellOf(double value) {
    std::ostringstream text;
    // The stream's default of six digits would print 16777216 as 1.67772e+07, which no README cell
    // would match.
    text.precision(12);
    text << value;
    return text.str();
}

// The README's table of settings says what the table here holds: each row begins with the
// name, the unit and (where the table has one) the default, and gives the range.
TEST(Settings, TheReadmeListsEverySettingAsTheTableHasIt) {
    std::ifstream readme(REEL_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme) << "README.md not found";
    std::vector<std::string> rows;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| `REEL_", 0) == 0) rows.push_back(line);
    }
    // The loop below finds missing rows; this count catches surplus ones.
    EXPECT_EQ(rows.size(), std::size(kSettings)) << "README.md lists settings the table does not hold";
    for (const SettingSpec& spec : kSettings) {
        // The closing backtick keeps a name from matching a longer one that starts with it.
        const std::string name = "| `" + std::string(spec.name) + "` | ";
        // Without a fallback the prefix stops after the unit, leaving the default cell unchecked.
        const std::string begins = name + spec.unit + " | " + (spec.fallback ? cellOf(*spec.fallback) + " | " : "");
        const std::string range = " | " + cellOf(spec.least) + " to " + cellOf(spec.most) + " | ";
        bool found = false;
        for (const std::string& row : rows) {
            if (row.rfind(name, 0) != 0) continue;
            found = true;
            EXPECT_EQ(row.rfind(begins, 0), 0u) << "README.md says: " << row;
            EXPECT_NE(row.find(range), std::string::npos) << "README.md says: " << row;
        }
        EXPECT_TRUE(found) << spec.name << " is missing from README.md";
    }
}

}  // namespace
}  // namespace reel::contract
