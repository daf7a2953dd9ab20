#include "provision/station/PortWatch.h"

#include "session/PortIdentity.h"
#include "PtyPair.h"
#include "TemporaryDirectory.h"
#include "provision/station/SettledPorts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>

namespace krn::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Clock = SettledPorts::Clock;

TEST(PortIdentity, OneDeviceNamedTwiceIsRefusedNamingBoth) {
    const test::TemporaryDirectory dir;
    test::PtyPair first;
    test::PtyPair second;
    const std::string alias = (dir / "alias0").string();
    std::filesystem::create_symlink(first.terminalPath(), alias);
    EXPECT_EQ(sameDeviceTwice({first.terminalPath(), second.terminalPath(), alias}),
              first.terminalPath() + " and " + alias +
                  " are the same device; name each device once");
    EXPECT_EQ(sameDeviceTwice({second.terminalPath(), second.terminalPath()}),
              second.terminalPath() + " is named twice; name each device once");
    // Devices of their own, and a name that is nothing (its open says so), pass.
    EXPECT_EQ(sameDeviceTwice({first.terminalPath(), second.terminalPath(), "/dev/krn-none"}),
              std::nullopt);
}

class SettledPortsTest : public testing::Test {
protected:
    static constexpr auto kSettle = 100ms;
    std::vector<std::string> dueAt(Clock::duration after) {
        return m_ports.due(m_start + after, [](const std::string&) { return true; });
    }
    std::string node(const std::string& name) {
        const auto path = m_dir / name;
        test::writeFileBytes(path, "");
        return path.string();
    }
    std::string link(const std::string& name, const std::string& target) {
        const auto path = m_dir / name;
        std::filesystem::create_symlink(target, path);
        return path.string();
    }

    test::TemporaryDirectory m_dir;
    SettledPorts m_ports{kSettle, 2000ms};
    Clock::time_point m_start = Clock::now();
};

// A link made and removed again and again (a port that flaps, udev's temporary names) must not
// start a session for each short life.
TEST_F(SettledPortsTest, ANameIsToldOnlyOnceItHasSettled) {
    const std::string device = node("ttyUSB0");
    const std::string name = link("port", device);
    for (int flap = 0; flap < 30; ++flap) {
        m_ports.appeared(name, m_start + flap * 1ms);
        EXPECT_THAT(dueAt(flap * 1ms), IsEmpty());
        m_ports.vanished(name);
    }
    m_ports.appeared(name, m_start + 30ms);
    EXPECT_THAT(dueAt(30ms + kSettle / 2), IsEmpty());
    EXPECT_THAT(dueAt(30ms + kSettle), ElementsAre(name));
    EXPECT_THAT(dueAt(1s), IsEmpty());
}

TEST_F(SettledPortsTest, ADeviceIsToldOnceUntilEveryNameOfItHasGone) {
    const std::string device = node("ttyUSB0");
    const std::string byId = link("usb-A", device);
    m_ports.appeared(device, m_start);
    m_ports.appeared(byId, m_start + 10ms);
    EXPECT_THAT(dueAt(1s), ElementsAre(device)); // the second name is the same device
    m_ports.vanished(device);
    m_ports.appeared(device, m_start + 2s); // back before its link went: never gone
    EXPECT_THAT(dueAt(3s), IsEmpty());
    m_ports.vanished(device);
    m_ports.vanished(byId);
    m_ports.appeared(byId, m_start + 4s); // gone, and back
    EXPECT_THAT(dueAt(5s), ElementsAre(byId));
}

// An adapter pulled and another plugged in before the first one's link was removed: the link
// now points at the new device's node, which must be told, not hidden behind the stale link.
TEST_F(SettledPortsTest, AStaleLinkToANodeThatANewDeviceTookIsTheNewDevice) {
    std::string device = node("ttyUSB0");
    const std::string byId = link("usb-A", device);
    m_ports.appeared(byId, m_start);
    EXPECT_THAT(dueAt(1s), ElementsAre(byId));
    const std::string fresh = node("ttyUSB0.new");
    std::filesystem::rename(fresh, device); // a new node under the old name
    m_ports.appeared(device, m_start + 2s);
    EXPECT_THAT(dueAt(3s), ElementsAre(device));
}

TEST_F(SettledPortsTest, APortThatCannotBeOpenedYetWaitsForItsPermissionsUpToTheGrace) {
    const std::string device = node("ttyUSB0");
    m_ports.appeared(device, m_start);
    const auto closed = [](const std::string&) { return false; };
    EXPECT_THAT(m_ports.due(m_start + 1s, closed), IsEmpty());
    EXPECT_THAT(m_ports.due(m_start + kSettle + 2s, closed), ElementsAre(device));
}

/// Everything `watch` tells within `span`.
std::vector<std::string> arrivalsWithin(PortWatch& watch, std::chrono::milliseconds span) {
    std::vector<std::string> all;
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        const auto due = watch.untilDue().value_or(left);
        pollfd entry{static_cast<int>(watch.waitable()), POLLIN, 0};
        (void)::poll(&entry, 1, static_cast<int>(std::min(left, due).count()));
        for (std::string& port : watch.arrivals()) {
            all.push_back(std::move(port));
        }
    }
    return all;
}

// The first USB adapter of the day makes /dev/serial/by-id: the watch waits for it, and a
// temporary name renamed into place before it settled starts nothing.
TEST(PortWatch, AnAbsentDirectoryIsWatchedOnceItAppearsAndTemporaryNamesStartNothing) {
    const test::TemporaryDirectory dir;
    test::PtyPair pty;
    const auto byId = dir / "serial" / "by-id";
    std::string error;
    auto watch =
        PortWatch::start({{dir.path(), {"ttyUSB"}}, {byId, {}}}, true, error, {100ms, 100ms});
    ASSERT_NE(watch, nullptr) << error;
    std::filesystem::create_directories(byId);
    std::filesystem::create_symlink(pty.terminalPath(), byId / "tmp-123");
    std::filesystem::rename(byId / "tmp-123", byId / "usb-A");
    std::filesystem::create_symlink(pty.terminalPath(), byId / ".#usb-A-hidden");
    EXPECT_THAT(arrivalsWithin(*watch, 500ms), ElementsAre((byId / "usb-A").string()));

    // The last adapter unplugged takes the directory with it; the next one brings it back.
    std::filesystem::remove_all(byId);
    EXPECT_THAT(arrivalsWithin(*watch, 200ms), IsEmpty());
    std::filesystem::create_directories(byId);
    std::filesystem::create_symlink(pty.terminalPath(), byId / "usb-B");
    EXPECT_THAT(arrivalsWithin(*watch, 500ms), ElementsAre((byId / "usb-B").string()));
}

} // namespace
} // namespace krn::cli
