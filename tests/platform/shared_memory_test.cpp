/*
 * Checks named shared memory by mapping one block twice in the same process, once through create
 * and once through open, and passing bytes both ways. The creating object owns the name: while it
 * lives a second create fails, and once it is gone open fails too.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "platform/shared_memory.h"

namespace {

// The process id keeps test runs that go on side by side apart. Within one run the same word gives
// the same name, so each test passes its own.
std::string uniqueName(const char* what) {
    return std::string("reeltest-") + what + "-" + std::to_string(platform::currentProcessId());
}

TEST(SharedMemory, CreatedBlockIsSeenByOpenAndRemovedWithItsCreator) {
    std::string name = uniqueName("shm");
    {
        auto created = platform::SharedMemory::create(name, 4096);
        ASSERT_TRUE(created);
        // Index 4095 is the last byte of the 4096, so the whole length must be mapped.
        created->data()[4095] = 0x5a;
        auto opened = platform::SharedMemory::open(name, 4096);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->data()[4095], 0x5a);
        opened->data()[0] = 0x17;
        EXPECT_EQ(created->data()[0], 0x17);
        EXPECT_FALSE(platform::SharedMemory::create(name, 4096)) << "a taken name must not be created twice";
    }
    EXPECT_FALSE(platform::SharedMemory::open(name, 4096)) << "the creator removes the name";
}

TEST(SharedMemory, OpenRefusesMissingTooSmallAndBadNames) {
    std::string name = uniqueName("small");
    auto created = platform::SharedMemory::create(name, 1000);
    ASSERT_TRUE(created);
    // One byte more than was created must be refused, even though memory is mapped in whole pages.
    EXPECT_FALSE(platform::SharedMemory::open(name, 1001));
    EXPECT_TRUE(platform::SharedMemory::open("/" + name, 1000)) << "a leading slash is kept as it is";
    EXPECT_FALSE(platform::SharedMemory::open(uniqueName("missing"), 16));
    EXPECT_FALSE(platform::SharedMemory::open("a/b", 16));
    EXPECT_FALSE(platform::SharedMemory::open("", 16));
}

}  // namespace
