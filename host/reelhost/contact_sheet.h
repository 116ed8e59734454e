#pragma once
// A contact sheet: columns x rows pictures on a dark ground, each scaled into a box of
// kThumbnailBox pixels at its display aspect ratio, with its time written under it.
// Cells run left to right, then top to bottom.

#include <string>
#include <vector>

#include "host/reelhost/image.h"
#include "protocol/records.h"

namespace reel {
namespace tool {

constexpr int kSheetGap = 8;        // pixels around and between cells
constexpr int kThumbnailBox = 240;  // the largest width and height of a picture
constexpr int kLabelPadding = 4;    // pixels above and below a label
constexpr Bgra kSheetGround = {32, 32, 32, 255};
constexpr Bgra kLabelColour = {255, 255, 255, 255};

struct SheetLayout {
    int columns = 0;
    int rows = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
    int labelScale = 1;   // each dot of the font is labelScale x labelScale pixels
    int labelHeight = 0;  // the band under each picture

    int width() const { return columns * (pictureWidth + kSheetGap) + kSheetGap; }
    int height() const { return rows * (pictureHeight + labelHeight + kSheetGap) + kSheetGap; }
    // Top-left corner of the picture of `cell`.
    int pictureLeft(int cell) const { return kSheetGap + cell % columns * (pictureWidth + kSheetGap); }
    int pictureTop(int cell) const { return kSheetGap + cell / columns * (pictureHeight + labelHeight + kSheetGap); }
};

// The layout for frames of `format`: the picture keeps the display aspect ratio (aspectX :
// aspectY; the frame's own proportions when a term is 0), shrunk to fit kThumbnailBox and
// never enlarged beyond the frame's height.
SheetLayout layoutSheet(int columns, int rows, const VideoFormat& format);

// `count` times spread evenly over `duration` seconds: the middle of each of count equal parts.
std::vector<double> sheetTimes(int count, double duration);

class ContactSheet {
public:
    explicit ContactSheet(const SheetLayout& layout);
    // Draws `frame` into `cell` with `label` centred under it.
    void place(int cell, const ImageView& frame, const std::string& label);
    const Canvas& canvas() const { return canvas_; }

private:
    SheetLayout layout_;
    Canvas canvas_;
};

}  // namespace tool
}  // namespace reel
