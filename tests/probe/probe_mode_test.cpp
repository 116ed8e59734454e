/*
 * Checks how the text after the program name is read: ProbeModePath returns a path for a tail that
 * starts with "-i" and a blank, and nothing for other tails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "probe/probe_mode.h"

namespace {

// An empty path is still a path: "-i " must give an empty string, not an empty optional, or the
// tail would count as one for the server.
TEST(ProbeModePath, StripsBlanksAndQuotesAroundThePathOnly) {
    const struct {
        std::string tail;
        std::string path;
    } cases[] = {
        {"-i clip.mp4", "clip.mp4"},
        {"-i \"/media/my clip.mp4\"", "/media/my clip.mp4"},
        {"-i    \"\"/media/my clip.mp4\"  ", "/media/my clip.mp4"},
        {"-i \t\r\n\v\f/media/clip.mp4 \t\r\n\v\f", "/media/clip.mp4"},
        {"-i /media/say \"hi\".mp4", "/media/say \"hi\".mp4"},
        {"-i -clip.mp4", "-clip.mp4"},
        {"-i \"\"", ""},
        {"-i ", ""},
        {"-i caf\xc3\xa9.mp4", "caf\xc3\xa9.mp4"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> path = reel::ProbeModePath(c.tail);
        ASSERT_TRUE(path) << "'" << c.tail << "'";
        EXPECT_EQ(*path, c.path) << "'" << c.tail << "'";
    }
}

TEST(ProbeModePath, LeavesOtherTailsToTheServer) {
    // The match is exact, so a capital I, a tab in place of the blank or a blank in front each
    // rule the tail out.
    for (const std::string tail : {"", "-i", "-iclip.mp4", "-I clip.mp4", "-i\tclip.mp4", " -i clip.mp4", "mapping"})
        EXPECT_FALSE(reel::ProbeModePath(tail)) << "'" << tail << "'";
    EXPECT_FALSE(reel::RunProbeMode("-I clip.mp4"));
}

}  // namespace
