#include <memory>
#include <string>

#include "probe/video_properties.h"
#include "server/media_source.h"
#include "source/ffmpeg_source.h"

namespace reel {

MediaSource* CreateMediaSource(const char16_t* path, std::uint32_t) {
    std::string narrowPath;
    for (const char16_t* unit = path; *unit; ++unit) {
        // The server widens the host's bytes one to one; anything wider names no file of ours.
        if (*unit > 0xFF) return nullptr;
        narrowPath.push_back(static_cast<char>(*unit));
    }
    // The probe's answer is not consulted: a failed probe leaves the record zero or partly
    // filled, and only a run that does not start refuses the file.
    VideoProperties properties{};
    GetVideoProperties(narrowPath.c_str(), properties);
    auto source = std::make_unique<FFMPEGSource>(narrowPath, properties);
    if (!source->OpenRun(contract::StartPositions{})) return nullptr;
    return source.release();
}

}  // namespace reel
