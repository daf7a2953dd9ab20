#include "serial/SerialPort.h"

#include "PtyPair.h"
#include "TemporaryDirectory.h"
#include "serial/SpeedTable.h"

#include <chrono>
#include <gtest/gtest.h>
#include <numeric>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace krn {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::PtyPair;

std::unique_ptr<SerialPort> openOrFail(const std::string& path, std::int32_t index = 6) {
    OpenFailure failure;
    auto port = SerialPort::open(path, index, failure);
    EXPECT_EQ(failure.kind, OpenFailure::Kind::None) << failure.reason;
    return port;
}

TEST(SerialPortTest, OpensAtEveryRateOfTheSpeedTable) {
    for (std::int32_t index = 0; index < static_cast<std::int32_t>(kSpeedTable.size()); ++index) {
        SCOPED_TRACE(kSpeedTable[static_cast<std::size_t>(index)]);
        PtyPair pty;
        auto port = openOrFail(pty.terminalPath(), index);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(port->usable());
    }
}

TEST(SerialPortTest, RefusesWhatItCannotOpen) {
    const test::TemporaryDirectory dir;
    test::writeFileBytes(dir / "plain-file", "not a terminal");
    PtyPair pty;
    struct Case {
        std::string path;
        std::int32_t index;
        OpenFailure::Kind kind;
    };
    const std::vector<Case> cases{
        {"/dev/krn-no-such-port", 6, OpenFailure::Kind::CannotOpen},
        {(dir / "plain-file").string(), 6, OpenFailure::Kind::SettingsRefused},
        {pty.terminalPath(), 9, OpenFailure::Kind::SettingsRefused},
        {pty.terminalPath(), -1, OpenFailure::Kind::SettingsRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " @" + std::to_string(c.index));
        OpenFailure failure;
        EXPECT_EQ(SerialPort::open(c.path, c.index, failure), nullptr);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_FALSE(failure.reason.empty());
    }
    // A refused open closes what it opened: the port is free for the next attempt.
    EXPECT_NE(openOrFail(pty.terminalPath()), nullptr);
}

/// Opens `path` as an unprivileged user (in a child process when running as root) and returns
/// the failure's kind and reason.
OpenFailure openWithoutPermission(const std::string& path) {
    ::chmod(path.c_str(), 0600);
    if (::geteuid() != 0) {
        ::chmod(path.c_str(), 0);
        OpenFailure failure;
        (void)SerialPort::open(path, 6, failure);
        return failure;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        OpenFailure failure;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            (void)SerialPort::open(path, 6, failure);
        }
        const std::string message =
            std::to_string(static_cast<int>(failure.kind)) + " " + failure.reason;
        (void)!::write(fds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char chunk[256];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
        message.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    const auto space = message.find(' ');
    if (space == std::string::npos) {
        return {};
    }
    return {static_cast<OpenFailure::Kind>(std::stoi(message.substr(0, space))),
            message.substr(space + 1)};
}

TEST(SerialPortTest, APortWithoutPermissionNamesTheDialoutGroup) {
    PtyPair pty;
    const OpenFailure failure = openWithoutPermission(pty.terminalPath());
    EXPECT_EQ(failure.kind, OpenFailure::Kind::CannotOpen);
    EXPECT_NE(failure.reason.find("dialout"), std::string::npos) << failure.reason;
}

TEST(SerialPortTest, APortInUseCannotBeOpenedUntilItIsClosed) {
    PtyPair pty;
    auto first = openOrFail(pty.terminalPath());
    ASSERT_NE(first, nullptr);
    OpenFailure failure;
    EXPECT_EQ(SerialPort::open(pty.terminalPath(), 6, failure), nullptr);
    EXPECT_EQ(failure.kind, OpenFailure::Kind::CannotOpen);
    EXPECT_NE(failure.reason.find("in use"), std::string::npos) << failure.reason;
    first.reset();
    EXPECT_NE(openOrFail(pty.terminalPath()), nullptr);
}

TEST(SerialPortTest, OpenDiscardsStaleInputButNotWhatTheLastUserWrote) {
    PtyPair pty;
    const std::vector<std::uint8_t> release(64, 0xCF);
    {
        auto last = openOrFail(pty.terminalPath());
        ASSERT_NE(last, nullptr);
        ASSERT_TRUE(last->write(release));
        const std::vector<std::uint8_t> late{1, 2, 3};
        pty.send(late); // comes in after the last user stopped reading
    }
    auto next = openOrFail(pty.terminalPath());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(pty.receive(release.size(), 2s), release);
    next->setReadTimeout(100ms);
    std::vector<std::uint8_t> into(3);
    EXPECT_EQ(next->read(into), 0u);
}

TEST(SerialPortTest, MovesEveryByteValueUnchangedBothWays) {
    PtyPair pty;
    auto port = openOrFail(pty.terminalPath());
    ASSERT_NE(port, nullptr);
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_TRUE(port->write(all));
    EXPECT_EQ(pty.receive(all.size(), 2s), all);

    pty.send(all);
    std::vector<std::uint8_t> back(all.size());
    EXPECT_EQ(port->read(back), all.size());
    EXPECT_EQ(back, all);
}

TEST(SerialPortTest, ReadReturnsAsSoonAsTheCountArrived) {
    PtyPair pty;
    auto port = openOrFail(pty.terminalPath());
    ASSERT_NE(port, nullptr);
    port->setReadTimeout(60s);
    std::thread device([&] {
        const std::vector<std::uint8_t> part{1, 2, 3};
        pty.send(part);
        std::this_thread::sleep_for(20ms);
        pty.send(part);
    });
    std::vector<std::uint8_t> into(6);
    const std::size_t got = port->read(into); // a miss would wait out the minute
    device.join();
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(into, (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3}));
}

TEST(SerialPortTest, ReadOnASilentLineReturnsWhatArrivedAfterTheTimeout) {
    PtyPair pty;
    auto port = openOrFail(pty.terminalPath());
    ASSERT_NE(port, nullptr);
    port->setReadTimeout(100ms);
    const std::vector<std::uint8_t> two{7, 8};
    pty.send(two);
    std::vector<std::uint8_t> into(16);
    const auto start = Clock::now();
    EXPECT_EQ(port->read(into), 2u);
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_EQ(port->read(into), 0u);
}

TEST(SerialPortTest, PurgeDiscardsWaitingBytesAndEndsAReadOnAnotherThread) {
    PtyPair pty;
    auto port = openOrFail(pty.terminalPath());
    ASSERT_NE(port, nullptr);
    const std::vector<std::uint8_t> stale{9, 9, 9};
    pty.send(stale);
    std::this_thread::sleep_for(20ms); // let the bytes reach the port's queue
    port->purge();

    port->setReadTimeout(60s);
    std::size_t got = 99;
    std::thread reader([&] {
        std::vector<std::uint8_t> into(16);
        got = port->read(into);
    });
    std::this_thread::sleep_for(50ms); // the read is waiting by now
    port->purge();
    reader.join(); // a purge that missed the read would hold this for a minute
    EXPECT_EQ(got, 0u);

    // A purge with no read waiting does not cut short the next read.
    port->setReadTimeout(100ms);
    const std::vector<std::uint8_t> fresh{1};
    pty.send(fresh);
    std::vector<std::uint8_t> one(1);
    EXPECT_EQ(port->read(one), 1u);
}

TEST(SerialPortTest, AVanishedLineEndsReadsAndWritesAtOnce) {
    PtyPair pty;
    auto port = openOrFail(pty.terminalPath());
    ASSERT_NE(port, nullptr);
    const std::vector<std::uint8_t> last{5, 6};
    pty.send(last);
    std::this_thread::sleep_for(20ms);
    pty.closeMaster();

    port->setReadTimeout(60s);
    std::vector<std::uint8_t> into(16);
    const auto start = Clock::now();
    EXPECT_LE(port->read(into), 2u);
    EXPECT_EQ(port->read(into), 0u);
    EXPECT_LT(Clock::now() - start, 30s); // a hang would reach the minute
    const std::vector<std::uint8_t> marker(16, 0xCC);
    EXPECT_FALSE(port->write(marker));
}

} // namespace
} // namespace krn
