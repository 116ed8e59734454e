#pragma once
// A progress bar on standard error, drawn only when standard error is a terminal and the
// work has taken more than a moment; otherwise it stays silent. One thread uses a bar.

#include <chrono>
#include <string>

namespace reel {
namespace tool {

// The bar's text: "label [#####.....]  45%" in `width` characters or fewer.
std::string progressLine(const std::string& label, double done, double total, int width);

class ProgressBar {
public:
    // `total` in any unit (frames, seconds); 0 or less shows no bar.
    ProgressBar(std::string label, double total);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(double done);
    // Clears the bar's line, if one was drawn.
    void finish();

private:
    std::string label_;
    double total_;
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace tool
}  // namespace reel
