/*
 * Computes the geometry of a contact sheet and the times of its pictures, then fills the sheet
 * cell by cell. One layout sizes the canvas and places both pictures and labels, so they stay
 * aligned.
 */
#include "host/reelhost/contact_sheet.h"

#include <algorithm>
#include <cmath>

#include "host/reelhost/bitmap_font.h"

namespace reel {
namespace tool {

SheetLayout layoutSheet(int columns, int rows, const VideoFormat& format) {
    SheetLayout layout;
    layout.columns = columns;
    layout.rows = rows;
    double height = std::max(1, format.height);
    double width = std::max(1, format.width);
    // The height is kept and the width follows the display aspect: 720 x 576 at 16:9 counts as
    // 1024 x 576, shrinks by 240 / 1024 and becomes 240 x 135.
    if (format.aspectX > 0 && format.aspectY > 0) width = height * format.aspectX / format.aspectY;
    double shrink = std::min(1.0, kThumbnailBox / std::max(width, height));
    layout.pictureWidth = std::max(1, static_cast<int>(std::lround(width * shrink)));
    layout.pictureHeight = std::max(1, static_cast<int>(std::lround(height * shrink)));
    layout.labelScale = layout.pictureWidth >= 120 ? 2 : 1;
    // At scale 2 the band is 7 * 2 + 2 * 4 = 22 pixels high.
    layout.labelHeight = kGlyphHeight * layout.labelScale + 2 * kLabelPadding;
    return layout;
}

std::vector<double> sheetTimes(int count, double duration) {
    std::vector<double> times;
    // Four times over 8 s are 1, 3, 5 and 7, so neither the very start nor the very end is asked
    // for.
    for (int i = 0; i < count; ++i) times.push_back(duration * (i + 0.5) / count);
    return times;
}

ContactSheet::ContactSheet(const SheetLayout& layout)
    : layout_(layout), canvas_(layout.width(), layout.height(), kSheetGround) {}

void ContactSheet::place(int cell, const ImageView& frame, const std::string& label) {
    int left = layout_.pictureLeft(cell);
    int top = layout_.pictureTop(cell);
    drawScaled(frame, canvas_, left, top, layout_.pictureWidth, layout_.pictureHeight);
    // A label wider than its picture gives a negative offset and sticks out evenly on both sides.
    int textLeft = left + (layout_.pictureWidth - textWidth(label, layout_.labelScale)) / 2;
    drawText(canvas_, textLeft, top + layout_.pictureHeight + kLabelPadding, label, layout_.labelScale, kLabelColour);
}

}  // namespace tool
}  // namespace reel
