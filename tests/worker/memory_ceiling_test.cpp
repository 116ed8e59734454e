// The worker's memory ceiling: half the machine within bounds, or the setting.

#include <gtest/gtest.h>

#include <cstdint>

#include "worker/worker_confinement.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(MemoryCeiling, IsHalfTheMachineWithinBoundsOrTheSetting) {
    struct Case {
        std::uint64_t physical;
        const char* setting;
        std::uint64_t ceiling;
    };
    const Case cases[] = {
        {24 * kGiB, nullptr, 12 * kGiB}, {1 * kGiB, nullptr, 1 * kGiB},   {0, nullptr, 1 * kGiB},
        {256 * kGiB, nullptr, 16 * kGiB}, {24 * kGiB, "512", 512 * kMiB}, {24 * kGiB, "65536", 64 * kGiB},
        // Settings that are no positive number of mebibytes are ignored.
        {24 * kGiB, "", 12 * kGiB},      {24 * kGiB, "0", 12 * kGiB},    {24 * kGiB, "-5", 12 * kGiB},
        {24 * kGiB, "1.5", 12 * kGiB},   {24 * kGiB, "lots", 12 * kGiB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reeldeck::memoryCeiling(c.physical, c.setting), c.ceiling)
            << c.physical << " bytes, setting " << (c.setting ? c.setting : "(none)");
    }
}

}  // namespace
