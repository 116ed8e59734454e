// Pictures: scaling by averages, the built-in font, the contact sheet's layout and times.

#include <gtest/gtest.h>

#include "host/reelhost/bitmap_font.h"
#include "host/reelhost/contact_sheet.h"

namespace {

using namespace reel::tool;

const Bgra black = {0, 0, 0, 255};

TEST(ToolPictures, ScalingAveragesTheCoveredPixels) {
    // 4 x 2 source, top row first: blue values 0, 40, 80, 120 / 200, 160, 100, 20.
    std::vector<std::uint8_t> pixels;
    for (int value : {0, 40, 80, 120, 200, 160, 100, 20}) pixels.insert(pixels.end(), {std::uint8_t(value), 7, 9, 255});
    ImageView source{4, 2, pixels.data(), false};

    Canvas halved(2, 1, black);
    drawScaled(source, halved, 0, 0, 2, 1);
    EXPECT_EQ(halved.row(0)[0], (0 + 40 + 200 + 160) / 4);
    EXPECT_EQ(halved.row(0)[4], (80 + 120 + 100 + 20) / 4);
    EXPECT_EQ(halved.row(0)[1], 7);
    EXPECT_EQ(halved.row(0)[2], 9);

    Canvas same(4, 2, black);
    drawScaled(source, same, 0, 0, 4, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(same.row(0), same.row(0) + 32), pixels);

    // Placed at (1, 1) on a 3 x 3 canvas, enlarged: what falls outside is cut.
    Canvas placed(3, 3, black);
    drawScaled(ImageView{4, 2, pixels.data(), true}, placed, 1, 1, 4, 4);
    EXPECT_EQ(placed.row(0)[4], 0);    // untouched
    EXPECT_EQ(placed.row(1)[4], 200);  // bottom-up view: its top row is the second stored row
    EXPECT_EQ(placed.row(2)[8], 160);
}

TEST(ToolPictures, TextDrawsTheGlyphDots) {
    EXPECT_EQ(textWidth("", 2), 0);
    EXPECT_EQ(textWidth("0:00.12", 1), 7 * 6 - 1);
    EXPECT_EQ(textWidth("1", 3), 15);
    Canvas canvas(20, 20, black);
    drawText(canvas, 2, 3, "1", 2, Bgra{255, 255, 255, 255});
    int lit = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) lit += canvas.row(y)[x * 4] == 255;
    EXPECT_EQ(lit, 10 * 4);                          // the "1" has 10 dots, each 2 x 2 pixels
    EXPECT_EQ(canvas.row(3)[(2 + 2 * 2) * 4], 255);  // its top dot is the middle column
    EXPECT_EQ(canvas.row(3)[(2 + 2 * 1) * 4], 0);
}

TEST(ToolPictures, SheetLayoutFollowsTheDisplayAspect) {
    struct Case {
        int width, height, aspectX, aspectY;
        int pictureWidth, pictureHeight, labelScale;
    } cases[] = {
        {320, 240, 4, 3, 240, 180, 2},  {160, 120, 4, 3, 160, 120, 2},  // never enlarged
        {720, 576, 16, 9, 240, 135, 2},                                 // wide pixels
        {720, 576, 4, 3, 240, 180, 2},  {1920, 1080, 16, 9, 240, 135, 2},
        {200, 400, 0, 0, 120, 240, 2},  // no aspect: the frame's own proportions
        {8, 4, 4, 3, 5, 4, 1},          // small pictures get the small label
    };
    for (const Case& c : cases) {
        reel::VideoFormat format;
        format.width = c.width;
        format.height = c.height;
        format.aspectX = c.aspectX;
        format.aspectY = c.aspectY;
        SheetLayout layout = layoutSheet(3, 2, format);
        EXPECT_EQ(layout.pictureWidth, c.pictureWidth) << c.width << "x" << c.height;
        EXPECT_EQ(layout.pictureHeight, c.pictureHeight) << c.width << "x" << c.height;
        EXPECT_EQ(layout.labelScale, c.labelScale) << c.width << "x" << c.height;
        EXPECT_EQ(layout.width(), 3 * (c.pictureWidth + 8) + 8);
        EXPECT_EQ(layout.height(), 2 * (c.pictureHeight + 7 * c.labelScale + 8 + 8) + 8);
        EXPECT_EQ(layout.pictureLeft(4), 8 + c.pictureWidth + 8);
        EXPECT_EQ(layout.pictureTop(4), 8 + c.pictureHeight + 7 * c.labelScale + 8 + 8);
    }
}

TEST(ToolPictures, SheetTimesAreTheMiddlesOfEqualParts) {
    EXPECT_EQ(sheetTimes(4, 4.0), (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
    EXPECT_EQ(sheetTimes(1, 3.0), (std::vector<double>{1.5}));
}

}  // namespace
