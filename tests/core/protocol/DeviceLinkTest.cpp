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
        ASSERT_EQ(pty.receive(16, 5s).size(), 16u); // the first probe is out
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

// A cancel names its operation: one that comes after the operation ended (a dialog closed just
// as its poll returned) must not fail the next one; one that comes before it started ends it.
TEST(DeviceLinkTest, ACancelReachesTheOperationOfItsTicketOnly) {
    PtyPair pty;
    const auto link = openLink(pty);
    ASSERT_NE(link, nullptr);
    link->timings().signalRead = 300ms;
    const auto poll = [&](DeviceLink::Ticket ticket) {
        const auto start = Clock::now();
        (void)link->runAs(ticket, [&] { return link->pollSignal(); });
        return Clock::now() - start;
    };

    const DeviceLink::Ticket ended = link->issueTicket();
    (void)poll(ended);
    link->cancel(ended);                         // too late for it
    EXPECT_GE(poll(link->issueTicket()), 300ms); // the next one waited for the silent device
    EXPECT_EQ(link->interruption(), "");

    const DeviceLink::Ticket queued = link->issueTicket();
    link->cancel(queued); // before it started
    EXPECT_LT(poll(queued), 300ms);
    EXPECT_EQ(link->interruption(), "cancelled");

    link->cancel(); // nothing under way: nothing to end
    EXPECT_GE(poll(link->issueTicket()), 300ms);
}

TEST(DeviceLinkTest, AStopHoldsForGoodButTheReleaseStillGoesOut) {
    PtyPair pty;
    const auto link = openLink(pty);
    ASSERT_NE(link, nullptr);
    link->timings().signalRead = 300ms;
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

// At 2400 bit/s the image payload takes 68 s on the wire; a device that has not taken it yet
// holds the write up the same way. A stop must end it and still let the device go.
TEST(DeviceLinkTest, AStopEndsAWriteHeldUpByTheLineAndTheDeviceIsReleased) {
    PtyPair pty;
    OpenFailure failure;
    const auto link = DeviceLink::open(pty.terminalPath(), 0, failure);
    ASSERT_NE(link, nullptr) << failure.reason;
    auto writing = std::async(std::launch::async, [&] { return link->writeImage(ConfigFields{}); });
    ASSERT_EQ(pty.receive(16, 5s), std::vector<std::uint8_t>(16, 0xCB));
    pty.send(std::vector<std::uint8_t>(16, 0xCB)); // the echo: the payload follows, unread
    ASSERT_EQ(writing.wait_for(200ms), std::future_status::timeout) << "the line took it all";
    const auto stopped = Clock::now();
    link->stop();
    ASSERT_EQ(writing.wait_for(5s), std::future_status::ready);
    // Not a speed test (bench/ measures it): the bound only tells a stop from the 68 s.
    EXPECT_LT(Clock::now() - stopped, 1s);
    EXPECT_FALSE(writing.get());
    link->letGo();
    const std::vector<std::uint8_t> sent = pty.receive(64 * 1024, 1s);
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
