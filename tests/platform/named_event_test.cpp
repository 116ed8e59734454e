/*
 * Checks that a named event opened under the same name sees the creator's signal, that one wait
 * uses it up, and that taken or malformed names are refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/named_event.h"
#include "platform/process.h"

namespace {

TEST(NamedEvent, BehavesAsAnAutoResetEvent) {
    // The process id keeps test runs at the same time from sharing a name.
    std::string name = "reeltest-event-" + std::to_string(platform::currentProcessId());
    auto host = platform::NamedEvent::create(name);
    ASSERT_TRUE(host);
    auto server = platform::NamedEvent::open(name);
    ASSERT_TRUE(server);

    EXPECT_EQ(server->wait(20), platform::Status::TimedOut);
    host->set();
    host->set();  // a second set while signalled is lost, as with an auto-reset event
    EXPECT_EQ(server->wait(0), platform::Status::Ok);
    // The wait before took the signal, so two sets release just one wait.
    EXPECT_EQ(server->wait(20), platform::Status::TimedOut);
    EXPECT_FALSE(platform::NamedEvent::create(name)) << "a taken name must not be created twice";
}

TEST(NamedEvent, RefusesNamesWithASlashInside) {
    EXPECT_FALSE(platform::NamedEvent::open("x/y"));
    EXPECT_FALSE(platform::NamedEvent::create("x/y"));
}

}  // namespace
