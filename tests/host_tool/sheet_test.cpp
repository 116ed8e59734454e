// reelhost sheet: the sheet's size follows the display aspect ratio, and each cell holds the
// frame the host receives at its evenly spread time, scaled, with that frame's time under it.

#include <gtest/gtest.h>

#include "contract/worker_contract.h"
#include "host/reelhost/contact_sheet.h"
#include "host/reelhost/frame_picker.h"
#include "host/reelhost/time_text.h"
#include "tool_run.h"

namespace reeltest {
namespace {

using reel::tool::ContactSheet;
using reel::tool::ImageView;

TEST(ToolSheet, EachCellIsTheHostsFrameAtItsTimeWithItsLabel) {
    TempDir out;
    RunResult run = runTool(
        {"sheet", fixturePath("h264_aac.mp4"), "--columns", "3", "--rows", "2", "--out", out.file("sheet.png")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    DecodedImage sheet = decodePng(out.file("sheet.png"));
    // 320x240 at 4:3 makes 240x180 pictures with a 22-pixel label band, 8 pixels apart.
    ASSERT_EQ(sheet.width, 3 * (240 + 8) + 8);
    ASSERT_EQ(sheet.height, 2 * (180 + 22 + 8) + 8);

    HostReference host(fixturePath("h264_aac.mp4"));
    ASSERT_TRUE(host.ready());
    ContactSheet expected(reel::tool::layoutSheet(3, 2, host.video()));
    // A 4-second file in six parts: the middle of each part, as frame numbers at 25 fps.
    const int numbers[6] = {8, 25, 42, 58, 75, 92};
    for (int cell = 0; cell < 6; ++cell) {
        auto frames = host.framesFrom(numbers[cell] / 25.0, 1);
        ASSERT_EQ(frames.size(), 1u) << "cell " << cell;
        EXPECT_EQ(reel::contract::positionAt(25.0, frames[0].time), numbers[cell]);
        ImageView frame{host.video().width, host.video().height,
                        reinterpret_cast<const std::uint8_t*>(frames[0].bytes.data()), true};
        expected.place(cell, frame, reel::tool::clockText(frames[0].time));
    }
    EXPECT_EQ(reel::tool::clockText(numbers[5] / 25.0), "0:03.68");
    const ImageView want = expected.canvas().view();
    std::string wantBottomUp;
    for (int y = want.height - 1; y >= 0; --y) {
        wantBottomUp.append(reinterpret_cast<const char*>(want.row(y)), static_cast<std::size_t>(want.width) * 4);
    }
    EXPECT_EQ(colourDifference(sheet, wantBottomUp, want.width, want.height), "");
}

TEST(ToolSheet, WidescreenPicturesKeepTheirDisplayAspect) {
    TempDir out;
    RunResult run =
        runTool({"sheet", fixturePath("dv_wide.dv"), "--columns", "2", "--rows", "2", "--out", out.file("wide.png")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    DecodedImage sheet = decodePng(out.file("wide.png"));
    // 720x576 shown at 16:9 is 1024x576, shrunk into 240x135.
    EXPECT_EQ(sheet.width, 2 * (240 + 8) + 8);
    EXPECT_EQ(sheet.height, 2 * (135 + 22 + 8) + 8);
    EXPECT_FALSE(sheet.bgra.empty());
}

}  // namespace
}  // namespace reeltest
