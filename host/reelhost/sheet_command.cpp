/*
 * Makes a contact sheet: picks one time per cell, reads the frames in a single batch and saves the
 * filled canvas as a PNG. The frame callback runs inside readVideoAt() and updates the sheet, the
 * count and the progress bar held here. The picture is written only after the batch and its
 * entries have been checked, so a failed read creates no output file.
 */
#include <cstdio>

#include "host/reelhost/commands.h"
#include "host/reelhost/contact_sheet.h"
#include "host/reelhost/png_writer.h"
#include "host/reelhost/progress_bar.h"
#include "host/reelhost/time_text.h"

namespace reel {
namespace tool {

int runSheet(const ToolOptions& options) {
    Failure failure;
    auto import = Import::open(options.file, sessionOptionsFrom(options), failure);
    if (!import) return report(failure);
    const StreamDescription* video = requireVideo(*import, failure);
    if (!video) return report(failure);

    const int cells = options.columns * options.rows;
    SheetLayout layout = layoutSheet(options.columns, options.rows, video->video);
    ContactSheet sheet(layout);
    // Without a known duration the frames are a second apart.
    const double span = import->duration() > 0 ? import->duration() : cells;
    const std::vector<double> times = sheetTimes(cells, span);
    ProgressBar progress("sheet", cells);
    int placed = 0;
    std::vector<Failure> entries;
    const bool done = import->readVideoAt(
        times,
        [&](const Frame& frame, const std::vector<std::size_t>& asked) {
            // An index into `times` is also the cell number. One frame can serve several cells:
            // asked = {3, 4} fills both and adds 2 to `placed`. The label shows the frame's own
            // time, not the time asked for.
            for (std::size_t cell : asked) sheet.place(static_cast<int>(cell), frame.image, clockText(frame.time));
            placed += static_cast<int>(asked.size());
            progress.update(placed);
        },
        entries, failure);
    // Wipes the bar before any message or the summary is printed.
    progress.finish();
    if (!done) return report(failure);
    // A stream shorter than its reported duration leaves the later cells empty; any other
    // failure of a cell fails the sheet.
    for (const Failure& entry : entries)
        if (entry.code != kExitSuccess && entry.code != kExitUsage) return report(entry);
    // Reached when every cell lay past the end, which the loop above lets through.
    if (placed == 0) return report(nothingFrom(*import, 0.0, "frames"));

    if (!writePng(options.out, sheet.canvas().view(), failure)) return report(failure);
    std::printf("%s: %d of %d frames in %d x %d, %dx%d pixels\n", options.out.c_str(), placed, cells, options.columns,
                options.rows, layout.width(), layout.height());
    return kExitSuccess;
}

}  // namespace tool
}  // namespace reel
