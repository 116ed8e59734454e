#include <cstdio>

#include "contract/worker_contract.h"
#include "host/reelhost/commands.h"
#include "host/reelhost/contact_sheet.h"
#include "host/reelhost/frame_picker.h"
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
    FramePicker picker(*import);
    int placed = 0;
    for (int cell = 0; cell < cells; ++cell) {
        Frame frame;
        const double time = times[static_cast<std::size_t>(cell)];  // cells == times.size()
        ReadResult result = picker.frame(reel::contract::positionAt(video->video.frameRate, time), frame, failure);
        if (result == ReadResult::Failed) return report(failure);
        // A stream shorter than its reported duration leaves the later cells empty.
        if (result == ReadResult::End) break;
        sheet.place(cell, frame.image, clockText(frame.time));
        progress.update(++placed);
    }
    progress.finish();
    if (placed == 0) return report(nothingFrom(*import, 0.0, "frames"));

    if (!writePng(options.out, sheet.canvas().view(), failure)) return report(failure);
    std::printf("%s: %d of %d frames in %d x %d, %dx%d pixels\n", options.out.c_str(), placed, cells, options.columns,
                options.rows, layout.width(), layout.height());
    return kExitSuccess;
}

}  // namespace tool
}  // namespace reel
