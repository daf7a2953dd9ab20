#include "protocol/DeviceLink.h"

#include "PtyPair.h"
#include "serial/SpeedTable.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace krn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PtyPair;

std::unique_ptr<DeviceLink> openLink(const PtyPair& pty) {
    OpenFailure failure;
    auto link = DeviceLink::open(pty.terminalPath(), kDefaultSpeedIndex, failure);
    EXPECT_NE(link, nullptr) << failure.reason;
    return link;
}

// A silent device keeps a handshake going for ten probes of 3 s and pauses of 1 s: a cancel or
// a stop must end all of it, not just the read in progress.
TEST(DeviceLinkTest, ACancelOrAStopEndsAHandshakeWithASilentDeviceAtOnce) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "cancel");
        PtyPair pty;
        const auto link = openLink(pty);
        ASSERT_NE(link, nullptr);
        auto handshake = std::async(std::launch::async, [&] { return link->connect(); });
        std::this_thread::sleep_for(200ms); // into the first probe's wait
        const auto cancelled = Clock::now();
        stop ? link->stop() : link->cancel();
        ASSERT_EQ(handshake.wait_for(5s), std::future_status::ready);
        const auto took = Clock::now() - cancelled;
        const HandshakeResult result = handshake.get();
        EXPECT_FALSE(result.ready());
        EXPECT_EQ(result.reason, "cancelled");
        // Not a speed test: the probes left would take 39 s.
        EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        EXPECT_EQ(link->stopped(), stop);
    }
}

TEST(DeviceLinkTest, ACancelHoldsUntilTheNextOperationAndAStopForGood) {
    PtyPair pty;
    const auto link = openLink(pty);
    ASSERT_NE(link, nullptr);
    link->timings().signalRead = 300ms;
    // Cancelled between operations: the next one ends at once, the one after waits again.
    link->cancel();
    (void)link->pollSignal();
    EXPECT_EQ(link->interruption(), "cancelled");
    const auto start = Clock::now();
    (void)link->pollSignal();
    EXPECT_GE(Clock::now() - start, 300ms); // it waited for the silent device
    EXPECT_EQ(link->interruption(), "");

    link->stop();
    EXPECT_FALSE(link->pause(10s));
    (void)link->pollSignal();
    EXPECT_EQ(link->interruption(), "cancelled");
    link->release(); // still sent after a stop: it is how the device is let go
    // Each poll purges first, which may discard an earlier marker the test has not read yet.
    const std::vector<std::uint8_t> sent = pty.receive(64 + 16 * 3, 500ms);
    ASSERT_GE(sent.size(), 64u);
    EXPECT_TRUE(std::all_of(sent.end() - 64, sent.end(), [](std::uint8_t b) { return b == 0xCF; }));
}

TEST(DeviceLinkTest, ALineThatGoesAwayIsNamedAndEndsTheOperation) {
    PtyPair pty;
    const auto link = openLink(pty);
    ASSERT_NE(link, nullptr);
    pty.closeMaster();
    const HandshakeResult result = link->connect();
    EXPECT_FALSE(result.ready());
    EXPECT_TRUE(link->lost());
    EXPECT_EQ(result.reason, "the port " + pty.terminalPath() + " went away");
    EXPECT_FALSE(link->usable());
}

} // namespace
} // namespace krn
