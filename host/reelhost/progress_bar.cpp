/*
 * Draws a one-line bar by returning to the start of the line and writing over it. update() may be
 * called for each item of work, as it limits how often it draws. finish() wipes the line, and the
 * destructor calls it too; drawn_ tells both whether there is a line to deal with.
 */
#include "host/reelhost/progress_bar.h"

#include <unistd.h>

#include <algorithm>

namespace reel {
namespace tool {

namespace {

constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);
// finish() wipes this many columns, so a drawn line must not be longer.
constexpr int kLineWidth = 60;

}  // namespace

// With label "sheet", half done and width 60, the tail takes 6 characters, the bar gets 60 - 5 - 2
// - 6 = 47, and 23 of them are filled.
std::string progressLine(const std::string& label, double done, double total, int width) {
    double part = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
    int percent = static_cast<int>(part * 100);
    std::string tail = "] " +
                       std::string(percent < 10    ? "  "
                                   : percent < 100 ? " "
                                                   : "") +
                       std::to_string(percent) + "%";
    int barWidth = width - static_cast<int>(label.size()) - 2 - static_cast<int>(tail.size());
    // Too little room for a useful bar leaves label and percentage; this also keeps a negative
    // width from the casts below.
    if (barWidth < 10) return label + " " + std::to_string(percent) + "%";
    // Both counts lie in [0, barWidth] from here.
    const auto bar = static_cast<std::size_t>(barWidth);
    const auto filled = static_cast<std::size_t>(part * barWidth);
    return label + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + tail;
}

ProgressOutput standardProgressOutput() {
    ProgressOutput output;
    if (::isatty(STDERR_FILENO) == 1) output.terminal = stderr;
    return output;
}

ProgressBar::ProgressBar(std::string label, double total, ProgressOutput output)
    : label_(std::move(label)), total_(total), output_(output), started_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(double done) {
    if (!output_.terminal || total_ <= 0) return;
    auto now = std::chrono::steady_clock::now();
    // The quiet period runs from construction. lastDrawn_ means nothing until drawn_ is set, hence
    // the order of the tests.
    if (now - started_ < output_.quietPeriod || (drawn_ && now - lastDrawn_ < kRedrawPeriod)) return;
    std::fprintf(output_.terminal, "\r%s", progressLine(label_, done, total_, kLineWidth).c_str());
    std::fflush(output_.terminal);
    drawn_ = true;
    lastDrawn_ = now;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    std::fprintf(output_.terminal, "\r%*s\r", kLineWidth, "");
    std::fflush(output_.terminal);
    // Makes a second call, such as the destructor's, do nothing.
    drawn_ = false;
}

}  // namespace tool
}  // namespace reel
