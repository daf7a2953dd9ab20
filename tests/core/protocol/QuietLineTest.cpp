// The next operation after one that failed or was cut short, against the emulated device: it
// begins on a quiet line, whatever the device still had on the way.

#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "protocol/DeviceLink.h"
#include "serial/SpeedTable.h"

#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace krn::test {
namespace {

using namespace std::chrono_literals;

const LocalDateTime kPcTime{2005, 3, 7, 14, 5, 0};

/// What the tests look at on the line: how far a block has come, and the waits for quiet.
class QuietWatch final : public LineObserver {
public:
    void progress(std::size_t done, std::size_t total) override {
        (void)total;
        m_done.store(done);
    }
    void transferred(const LineTransfer& transfer) override {
        if (m_waiting.load()) {
            m_thrown.fetch_add(transfer.bytes.size());
        }
    }
    void quietWaitBegan(std::chrono::milliseconds atMost) override {
        const std::lock_guard lock(m_mutex);
        m_bounds.push_back(atMost);
        m_waiting.store(true);
    }
    void quietWaitEnded(const QuietOutcome& outcome) override {
        const std::lock_guard lock(m_mutex);
        m_outcomes.push_back(outcome);
        m_waiting.store(false);
    }

    [[nodiscard]] std::size_t done() const { return m_done.load(); }
    void restart() { m_done.store(0); }
    /// The bytes thrown away so far by the waits for quiet.
    [[nodiscard]] std::size_t thrown() const { return m_thrown.load(); }
    [[nodiscard]] std::vector<std::chrono::milliseconds> bounds() const {
        const std::lock_guard lock(m_mutex);
        return m_bounds;
    }
    [[nodiscard]] std::vector<QuietOutcome> outcomes() const {
        const std::lock_guard lock(m_mutex);
        return m_outcomes;
    }

private:
    std::atomic<std::size_t> m_done{0};
    std::atomic<std::size_t> m_thrown{0};
    std::atomic<bool> m_waiting{false};
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_bounds;
    std::vector<QuietOutcome> m_outcomes;
};

class QuietLine : public ::testing::Test {
protected:
    void start(std::vector<std::string> arguments, std::int32_t speedIndex) {
        arguments.insert(arguments.end(), {"--log", log().string()});
        m_sim = std::make_unique<SimProcess>(arguments);
        OpenFailure failure;
        m_link = DeviceLink::open(m_sim->portPath(), speedIndex, failure, {}, {m_watch});
        ASSERT_TRUE(m_link) << failure.reason;
        ASSERT_TRUE(m_link->connect([] { return kPcTime; }).ready());
    }

    [[nodiscard]] bool logHas(const std::string& text) const {
        return readFileBytes(log()).find(text) != std::string::npos;
    }
    bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    [[nodiscard]] std::filesystem::path log() const { return m_dir / "host.log"; }

    TemporaryDirectory m_dir;
    std::shared_ptr<QuietWatch> m_watch = std::make_shared<QuietWatch>();
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<DeviceLink> m_link;
};

TEST_F(QuietLine, ANewLinkProbesOnlyOnceTheLineIsQuietAndAQuietLineCostsOneSilence) {
    start({}, kDefaultSpeedIndex);
    ASSERT_EQ(m_watch->outcomes().size(), 1u);
    EXPECT_EQ(m_watch->outcomes()[0].end, QuietOutcome::End::Quiet);
    EXPECT_EQ(m_watch->outcomes()[0].discarded, 0u);
    // A read that went well leaves nothing to wait for.
    EXPECT_TRUE(m_link->readImage().ok);
    EXPECT_TRUE(m_link->readImage().ok);
    EXPECT_EQ(m_watch->outcomes().size(), 1u);
}

// The device falls silent for a second in the middle of the image: the read fails, and the
// device, which listens while it sends, is let go so that it stops instead of sending the rest
// into the next read.
TEST_F(QuietLine, AReadThatBrokeOffMidBlockReleasesTheDeviceAndTheNextReadSucceeds) {
    start({"--baud", "115200", "--fault", "pause=2000"}, 8);
    EXPECT_FALSE(m_link->readImage().ok);
    ASSERT_TRUE(waitFor([this] { return logHas("cut short by the host"); }));
    const ImageReadResult next = m_link->readImage();
    EXPECT_TRUE(next.ok);
    EXPECT_TRUE(next.checksumMatched);
    ASSERT_GE(m_watch->outcomes().size(), 2u);
    EXPECT_EQ(m_watch->outcomes().back().end, QuietOutcome::End::Quiet);
}

// Cancelled early, the device still has bytes on the way after the window's purge and release;
// the next read's echo must not take them. A read at 2400 bit/s takes a minute: once its echo
// has passed and its block is under way, it has shown what it must.
TEST_F(QuietLine, AReadCancelledIsFollowedAtOnceByAReadThatGetsItsEchoAndBlock) {
    for (const auto& [rate, speedIndex] : {std::pair{"2400", 0}, std::pair{"115200", 8}}) {
        SCOPED_TRACE(rate);
        m_link.reset();
        m_watch = std::make_shared<QuietWatch>();
        start({"--baud", rate}, speedIndex);
        auto reading = std::async(std::launch::async, [this] { return m_link->readImage(); });
        ASSERT_TRUE(waitFor([this] { return m_watch->done() > 100; }));
        m_link->cancel();
        (void)reading.get();
        // What the window does after a cancel.
        m_link->purge();
        m_link->release();
        m_watch->restart();
        auto next = std::async(std::launch::async, [this] { return m_link->readImage(); });
        EXPECT_TRUE(waitFor([this] { return m_watch->done() > 100; }));
        m_link->cancel();
        (void)next.get();
        ASSERT_EQ(m_watch->outcomes().size(), 2u);
        const QuietOutcome waited = m_watch->outcomes().back();
        EXPECT_EQ(waited.end, QuietOutcome::End::Quiet);
        RecordProperty(std::string("quiet_wait_ms_") + rate, std::to_string(waited.waited.count()));
        RecordProperty(std::string("thrown_") + rate, std::to_string(waited.discarded));
    }
}

// A device that goes on sending: the wait is bounded by the rest of what it may send, told to
// the watchers before it begins, and a cancel ends it at once.
TEST_F(QuietLine, TheWaitIsBoundedByWhatTheDeviceMayStillSendAndACancelEndsIt) {
    start({"--baud", "2400"}, 0);
    auto reading = std::async(std::launch::async, [this] { return m_link->readImage(); });
    ASSERT_TRUE(waitFor([this] { return m_watch->done() > 20; }));
    m_link->cancel();
    EXPECT_FALSE(reading.get().ok);
    // No release: the device goes on with the image.
    auto next = std::async(std::launch::async, [this] { return m_link->readImage(); });
    ASSERT_TRUE(waitFor([this] { return m_watch->thrown() > 0; }));
    // The image and its trailer at 2400 bit/s: more than a minute.
    ASSERT_EQ(m_watch->bounds().size(), 2u);
    EXPECT_GT(m_watch->bounds().back(), 60s);
    m_link->cancel();
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(next.get().ok);
    ASSERT_EQ(m_watch->outcomes().size(), 2u);
    EXPECT_EQ(m_watch->outcomes().back().end, QuietOutcome::End::Stopped);
    EXPECT_GT(m_watch->outcomes().back().discarded, 0u);
}

} // namespace
} // namespace krn::test
