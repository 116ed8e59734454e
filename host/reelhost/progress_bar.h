#pragma once
// A progress bar on a terminal (standard error when it is one), drawn only once the work has
// taken more than a moment; otherwise it stays silent. One thread uses a bar.

#include <chrono>
#include <cstdio>
#include <string>

namespace reel {
namespace tool {

// The bar's text: "label [#####.....]  45%" in `width` characters or fewer.
std::string progressLine(const std::string& label, double done, double total, int width);

struct ProgressOutput {
    std::FILE* terminal = nullptr;               // where the bar goes; null: nowhere
    std::chrono::milliseconds quietPeriod{400};  // work shorter than this shows no bar
};

// Standard error when it is a terminal, else nowhere.
ProgressOutput standardProgressOutput();

class ProgressBar {
public:
    // `total` in any unit (frames, seconds); 0 or less shows no bar.
    ProgressBar(std::string label, double total, ProgressOutput output = standardProgressOutput());
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(double done);
    // Clears the bar's line, if one was drawn.
    void finish();

private:
    std::string label_;
    double total_;
    ProgressOutput output_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace tool
}  // namespace reel
