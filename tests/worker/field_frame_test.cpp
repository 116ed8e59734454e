#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "worker/field_frame.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// A picture of `rows` with a stride wider than its rows, so that a frame that copied the
// padding or ignored the stride shows it.
Rows buildFrame(const Rows& rows, int keptParity) {
    const std::size_t rowBytes = rows[0].size();
    const std::size_t stride = rowBytes + 3;
    std::vector<uint8_t> picture(rows.size() * stride, 0xEE);
    for (std::size_t y = 0; y < rows.size(); ++y) std::copy(rows[y].begin(), rows[y].end(), &picture[y * stride]);
    // The frame's rows are padded too, by other bytes: the padding must stay as it was.
    const std::size_t frameStride = rowBytes + 5;
    std::vector<uint8_t> frame(rows.size() * frameStride, 0x11);
    reeldeck::buildFrameFromField(picture.data(), static_cast<std::ptrdiff_t>(stride), static_cast<int>(rowBytes),
                                  static_cast<int>(rows.size()), keptParity, frame.data(),
                                  static_cast<std::ptrdiff_t>(frameStride));
    Rows result;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const uint8_t* row = frame.data() + y * frameStride;
        result.emplace_back(row, row + rowBytes);
        for (std::size_t x = rowBytes; x < frameStride; ++x) EXPECT_EQ(row[x], 0x11) << "padding of row " << y;
    }
    return result;
}

// Four bytes (one pixel) per row; the averages drop their fraction (9 + 20 = 29 -> 14).
const Rows kFive = {{9, 0, 255, 1}, {50, 50, 50, 50}, {20, 255, 0, 2}, {60, 60, 60, 60}, {31, 100, 100, 7}};

TEST(FieldFrame, KeepingTheEvenRowsAveragesEachOddRowFromItsNeighbours) {
    const Rows expected = {kFive[0], {14, 127, 127, 1}, kFive[2], {25, 177, 50, 4}, kFive[4]};
    EXPECT_EQ(buildFrame(kFive, 0), expected);
}

TEST(FieldFrame, KeepingTheOddRowsRepeatsTheNeighbourAtTheEdges) {
    const Rows expected = {kFive[1], kFive[1], {55, 55, 55, 55}, kFive[3], kFive[3]};
    EXPECT_EQ(buildFrame(kFive, 1), expected);
}

TEST(FieldFrame, AnEvenHeightEndsWithTheRowAboveRepeatedOrStartsWithTheRowBelow) {
    const Rows four(kFive.begin(), kFive.begin() + 4);
    EXPECT_EQ(buildFrame(four, 0), (Rows{kFive[0], {14, 127, 127, 1}, kFive[2], kFive[2]}));
    EXPECT_EQ(buildFrame(four, 1), (Rows{kFive[1], kFive[1], {55, 55, 55, 55}, kFive[3]}));
}

TEST(FieldFrame, APictureOfOneRowIsCopiedWhicheverFieldIsKept) {
    const Rows one = {kFive[2]};
    EXPECT_EQ(buildFrame(one, 0), one);
    EXPECT_EQ(buildFrame(one, 1), one);
}

TEST(FieldFrame, TheFirstPassKeepsTheFieldThatComesFirstInTime) {
    EXPECT_EQ(reeldeck::keptFieldParity(true, 0), 0);
    EXPECT_EQ(reeldeck::keptFieldParity(true, 1), 1);
    EXPECT_EQ(reeldeck::keptFieldParity(false, 0), 1);
    EXPECT_EQ(reeldeck::keptFieldParity(false, 1), 0);
}

}  // namespace
