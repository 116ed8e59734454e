// Times as names and labels, frame numbers from times, and the progress bar's line.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/reelhost/frame_picker.h"
#include "host/reelhost/progress_bar.h"
#include "host/reelhost/time_text.h"

namespace {

using namespace reel::tool;

TEST(ToolText, TimesAsFileNamesAndLabels) {
    struct Case {
        double seconds;
        const char* stem;
        const char* clock;
    } cases[] = {
        {0.0, "frame-00-00-00.000", "0:00.00"},        {1.04, "frame-00-00-01.040", "0:01.04"},
        {10.0100102, "frame-00-00-10.010", "0:10.01"}, {59.9996, "frame-00-01-00.000", "1:00.00"},
        {754.32, "frame-00-12-34.320", "12:34.32"},    {3723.5, "frame-01-02-03.500", "1:02:03.50"},
        {-0.5, "frame-00-00-00.000", "0:00.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameFileStem(c.seconds), c.stem) << c.seconds;
        EXPECT_EQ(clockText(c.seconds), c.clock) << c.seconds;
    }
}

// At width 30, "frames " takes 7 columns, the brackets 2 and the padded percentage 5, which leaves
// 16 cells; 5 of 10 fills 8. A count past the total stays at 100%. A label that leaves no room
// drops the bar but keeps the percentage, even one column over the width of 20.
TEST(ToolText, ProgressLineShowsThePartInItsWidth) {
    EXPECT_EQ(progressLine("frames", 5, 10, 30).size(), 30u);
    EXPECT_EQ(progressLine("frames", 0, 10, 30), "frames [................]   0%");
    EXPECT_EQ(progressLine("frames", 5, 10, 30), "frames [########........]  50%");
    EXPECT_EQ(progressLine("frames", 12, 10, 30), "frames [################] 100%");
    EXPECT_EQ(progressLine("a very long label", 1, 4, 20), "a very long label 25%");
}

// What a bar wrote to its terminal.
std::string drawn(std::FILE* terminal) {
    // The position after the last write is the length, so it has to be taken before the rewind.
    std::string text(static_cast<std::size_t>(std::ftell(terminal)), '\0');
    std::rewind(terminal);
    text.resize(std::fread(&text[0], 1, text.size(), terminal));
    return text;
}

TEST(ToolText, ABarIsDrawnOnlyOnATerminalAfterItsQuietPeriodAndClearedAtTheEnd) {
    std::FILE* terminal = std::tmpfile();
    ASSERT_TRUE(terminal);
    {
        ProgressBar quiet("sheet", 16, ProgressOutput{terminal, std::chrono::hours(1)});
        quiet.update(8);
    }
    EXPECT_EQ(std::ftell(terminal), 0L);
    {
        ProgressBar bar("sheet", 16, ProgressOutput{terminal, std::chrono::milliseconds(0)});
        bar.update(4);
        bar.finish();
    }
    // Finishing blanks the 60 columns and returns the cursor; the destructor that follows adds
    // nothing.
    EXPECT_EQ(drawn(terminal), "\r" + progressLine("sheet", 4, 16, 60) + "\r" + std::string(60, ' ') + "\r");
    std::fclose(terminal);
}

}  // namespace
