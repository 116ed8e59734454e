#pragma once
// End-to-end helpers: a host session on the real reelport and reeldeck with one file
// opened, the reads of a whole stream compared with FFmpeg's decode, and what the tests
// inspect of reelport from outside (its child processes and its named pipes).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/host_session.h"

namespace reeltest {

// A running reelport with `path` opened and readers created for `streamIndexes`; null
// (with a failed expectation) when any step is refused.
std::unique_ptr<reel::host::HostSession> openImport(const std::string& path, std::vector<int> streamIndexes);

// Expects the source's stream types to be `types`, in that order.
void expectStreamTypes(reel::host::HostSession& session, const std::vector<std::int32_t>& types);
// Expects reader `index` to report a valid audio format with these values.
void expectAudioFormat(reel::host::HostSession& session, int index, int sampleRate, int channels, int bitsPerSample);

struct PictureGeometry {
    int width, height;              // the delivered picture
    int nativeWidth, nativeHeight;  // FFmpeg's frame, of which the picture is the top-left
    double frameRate;
};

// Reads stream `index` to its end; expects the k-th frame read to be frame firstFrame + k of
// `reference` cut and flipped, stamped (firstFrame + k) / rate, and the end to come with the
// decode's. Answers the frames delivered.
int expectVideoToTheEnd(reel::host::HostSession& session, int index, const std::string& reference,
                        const PictureGeometry& geometry, std::int64_t firstFrame = 0);

// Reads the audio to its end, taking turns among `indexes`; expects every chunk to hold a
// tenth of a second of whole sample frames (the last may be shorter), stamped by its
// sample count, its bytes equal to `pcm`, and the end to come with the decode's.
void expectAudioToTheEnd(reel::host::HostSession& session, const std::vector<int>& indexes, const std::string& pcm,
                         int sampleRate);

}  // namespace reeltest
