#pragma once
// Times in seconds as text: for file names and for labels.

#include <string>

namespace reel {
namespace tool {

// "frame-HH-MM-SS.mmm", to the nearest millisecond: names that sort in time order.
std::string frameFileStem(double seconds);

// "M:SS.cc", or "H:MM:SS.cc" from an hour on, to the nearest hundredth.
std::string clockText(double seconds);

}  // namespace tool
}  // namespace reel
