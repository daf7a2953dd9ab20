#include "serial/SerialPort.h"

#include "PtyPair.h"
#include "SleepingProcess.h"
#include "TemporaryDirectory.h"
#include "Unprivileged.h"
#include "UserTerminal.h"
#include "serial/LineWrite.h"
#include "serial/SerialPort_posix.h"
#include "serial/SpeedTable.h"
#include "serial/WireTime.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <numeric>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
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

std::unique_ptr<SerialPort> openOrFail(const std::string& path,
                                       const std::filesystem::path& lockDirectory) {
    OpenFailure failure;
    auto port = openSerialPort(path, 6, failure, lockDirectory);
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

/// Opens `path` as an ordinary user (a child process that drops root, see runUnprivileged)
/// and returns why it failed: Kind::None when it opened.
OpenFailure openUnprivileged(const std::string& path, const std::filesystem::path& lockDirectory) {
    const std::string message = test::runUnprivileged([&] {
        OpenFailure failure;
        (void)openSerialPort(path, 6, failure, lockDirectory);
        return std::to_string(static_cast<int>(failure.kind)) + " " + failure.reason;
    });
    const auto space = message.find(' ');
    if (space == std::string::npos || message.find_first_not_of("0123456789") != space) {
        ADD_FAILURE() << message;
        return {};
    }
    return {static_cast<OpenFailure::Kind>(std::stoi(message.substr(0, space))),
            message.substr(space + 1)};
}

TEST(SerialPortTest, APortWithoutPermissionSaysWhatToDoAboutIt) {
    const test::TemporaryDirectory locks;
    ::chmod(locks.path().c_str(), 0777);
    // Root passes any mode; an ordinary user in a child process is the one refused. The user
    // owns the node when the tests do not run as root: then its owner bits shut it out.
    const bool root = test::runningAsRoot();
    struct Case {
        mode_t mode;
        bool groupMayUse;
    };
    for (const Case& c : {Case{root ? 0660u : 0060u, true}, Case{root ? 0600u : 0000u, false}}) {
        SCOPED_TRACE(c.mode);
        PtyPair pty;
        if (root) {
            (void)::chown(pty.terminalPath().c_str(), 0, 20); // dialout on Debian
        }
        ::chmod(pty.terminalPath().c_str(), c.mode);
        struct stat node {};
        ASSERT_EQ(::stat(pty.terminalPath().c_str(), &node), 0);
        const std::string advice =
            c.groupMayUse ? "join the group '" + std::string(::getgrgid(node.st_gid)->gr_name) +
                                "', then log in again)"
                          : "only its owner, '" + std::string(::getpwuid(node.st_uid)->pw_name) +
                                "', may use it)";
        const OpenFailure failure = openUnprivileged(pty.terminalPath(), locks.path());
        EXPECT_EQ(failure.kind, OpenFailure::Kind::CannotOpen);
        EXPECT_NE(failure.reason.find("Permission denied (" + advice), std::string::npos)
            << failure.reason;
    }
}

TEST(SerialPortTest, ClosingGivesTheLineBackAsItWasFound) {
    PtyPair pty;
    const test::UserTerminal user(pty.terminalPath());
    const std::string before = user.settings();
    auto port = openOrFail(pty.terminalPath(), 8);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(user.raw());
    port.reset();
    EXPECT_EQ(user.settings(), before);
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

bool exclusive(int fd) {
    int on = 0;
    return ::ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
}

TEST(SerialPortTest, ARefusedOpenLeavesTheLineAsItsHolderHadIt) {
    const test::TemporaryDirectory locks;
    PtyPair pty;
    ::chmod(pty.terminalPath().c_str(), 0666);
    // A holder that locks the line without marking it exclusive, as other programs do.
    const int holder = ::open(pty.terminalPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    OpenFailure failure;
    EXPECT_EQ(openSerialPort(pty.terminalPath(), 6, failure, locks.path()), nullptr);
    EXPECT_EQ(failure.kind, OpenFailure::Kind::CannotOpen);
    EXPECT_NE(failure.reason.find("in use by another program"), std::string::npos)
        << failure.reason;
    EXPECT_FALSE(exclusive(holder));
    ::close(holder);
    // The flag outlives every descriptor while the other end stays: left set, it would refuse
    // every ordinary user from now on.
    const OpenFailure later = openUnprivileged(pty.terminalPath(), locks.path());
    EXPECT_EQ(later.kind, OpenFailure::Kind::None) << later.reason;

    // Our own line is exclusive while we hold it, and no longer once we let it go.
    const int watcher = ::open(pty.terminalPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watcher, 0);
    auto port = openOrFail(pty.terminalPath(), locks.path());
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(exclusive(watcher));
    port.reset();
    EXPECT_FALSE(exclusive(watcher));
    ::close(watcher);
}

/// A lock file's content in the HDB format.
std::string hdb(pid_t pid) {
    char content[16];
    std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(pid));
    return content;
}

TEST(SerialPortTest, ALockFileNamesItsHolderAndOursLastsAsLongAsThePort) {
    PtyPair pty;
    const test::TemporaryDirectory locks;
    const auto file =
        locks / ("LCK..pts_" + std::filesystem::path(pty.terminalPath()).filename().string());
    test::SleepingProcess holder;
    test::writeFileBytes(file, hdb(holder.pid()));
    OpenFailure failure;
    EXPECT_EQ(openSerialPort(pty.terminalPath(), 6, failure, locks.path()), nullptr);
    EXPECT_EQ(failure.message(), messages::kUnableToOpenPort);
    EXPECT_NE(failure.reason.find("in use by PID " + std::to_string(holder.pid()) + " (sleep)"),
              std::string::npos)
        << failure.reason;

    // The holder ends without removing its lock: the lock is stale and the port ours.
    holder.end();
    {
        auto port = openOrFail(pty.terminalPath(), locks.path());
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(test::readFileBytes(file), hdb(::getpid()));
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SerialPortTest, ALockDirectoryWithoutRoomForOurLockDoesNotStopTheOpen) {
    PtyPair pty;
    ::chmod(pty.terminalPath().c_str(), 0666);
    const test::TemporaryDirectory dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto readOnly = dir / "read-only";
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    for (const auto& locks : {dir / "missing", readOnly}) {
        SCOPED_TRACE(locks);
        const OpenFailure failure = openUnprivileged(pty.terminalPath(), locks);
        EXPECT_EQ(failure.kind, OpenFailure::Kind::None) << failure.reason;
    }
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
    const std::vector<std::uint8_t> part{1, 2, 3};
    pty.send(part);
    // The rest comes while the read waits, or before: either way it must not wait the minute.
    std::thread device([&] { pty.send(part); });
    std::vector<std::uint8_t> into(6);
    const std::size_t got = port->read(into);
    device.join();
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(into, (std::vector<std::uint8_t>{1, 2, 3, 1, 2, 3}));
}

// The protocol waits 50 ms for a 16-byte trailer, which takes 66.7 ms on the wire at 2400 bit/s.
TEST(SerialPortTest, AReadWaitsAtLeastTheWireTimeOfItsBytesAtTheLinesRate) {
    PtyPair pty;
    auto port = openOrFail(pty.terminalPath(), 0);
    ASSERT_NE(port, nullptr);
    port->setReadTimeout(50ms);
    const std::vector<std::uint8_t> trailer(16, 0xCC);
    std::thread device([&] {
        // One byte every 4.17 ms, as a device at 2400 bit/s sends them.
        const auto start = Clock::now();
        for (std::size_t i = 0; i < trailer.size(); ++i) {
            std::this_thread::sleep_until(start + line::wireTime(i + 1, 2400));
            pty.send(std::span(trailer).subspan(i, 1));
        }
    });
    std::vector<std::uint8_t> into(trailer.size());
    EXPECT_EQ(port->read(into), trailer.size());
    device.join();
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
    const std::vector<std::uint8_t> stale{9, 9, 9, 9};
    pty.send(stale);
    std::vector<std::uint8_t> first(1);
    ASSERT_EQ(port->read(first), 1u); // the rest has reached the port's queue too
    port->purge();

    port->setReadTimeout(60s);
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> into(16);
        return port->read(into);
    });
    // A purge before the read begins is forgotten by it; only one during its wait ends it, and
    // without one the read would hold this for a minute.
    while (reader.wait_for(1ms) != std::future_status::ready) {
        port->purge();
    }
    EXPECT_EQ(reader.get(), 0u);

    // A purge with no read waiting does not cut short the next read.
    port->setReadTimeout(100ms);
    const std::vector<std::uint8_t> fresh{1};
    pty.send(fresh);
    std::vector<std::uint8_t> one(1);
    EXPECT_EQ(port->read(one), 1u);
}

TEST(SerialPortTest, AVanishedLineEndsReadsAndWritesAtOnceAndGivesUpItsLock) {
    PtyPair pty;
    const test::TemporaryDirectory locks;
    const auto lockFile =
        locks / ("LCK..pts_" + std::filesystem::path(pty.terminalPath()).filename().string());
    auto port = openOrFail(pty.terminalPath(), locks.path());
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(std::filesystem::exists(lockFile));
    const std::vector<std::uint8_t> last{5, 6};
    pty.send(last);
    pty.closeMaster();

    port->setReadTimeout(60s);
    std::vector<std::uint8_t> into(16);
    const auto start = Clock::now();
    EXPECT_LE(port->read(into), 2u);
    EXPECT_EQ(port->read(into), 0u);
    EXPECT_LT(Clock::now() - start, 30s); // a hang would reach the minute
    const std::vector<std::uint8_t> marker(16, 0xCC);
    EXPECT_FALSE(port->write(marker));
    // The terminal's number is given to the next pseudo-terminal once the port closes; its
    // opener must not find the number locked by us.
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

/// Waits until the other end of `pty` has something to read: the host has begun its write.
bool writeBegun(const PtyPair& pty) {
    pollfd entry{pty.masterFd(), POLLIN, 0};
    return ::poll(&entry, 1, 5000) == 1;
}

// A device that takes no bytes holds up the write as a slow line does: the write must end at a
// cancel, not when the line gives up, and the port must work for the next write.
TEST(SerialPortTest, ACancelEndsAWriteThatTheLineHoldsUp) {
    PtyPair pty;
    auto port = openOrFail(pty.terminalPath(), 0);
    ASSERT_NE(port, nullptr);
    const std::vector<std::uint8_t> payload(64 * 1024, 0x55); // more than the terminal holds
    auto writing = std::async(std::launch::async, [&] { return port->write(payload); });
    ASSERT_TRUE(writeBegun(pty));
    ASSERT_EQ(writing.wait_for(100ms), std::future_status::timeout) << "the line took it all";
    const auto cancelled = Clock::now();
    port->cancel();
    ASSERT_EQ(writing.wait_for(5s), std::future_status::ready);
    // Not a speed test (bench/ measures it): the 64 KiB would take over four minutes.
    EXPECT_LT(Clock::now() - cancelled, 1s);
    EXPECT_FALSE(writing.get());
    EXPECT_FALSE(port->lost());

    (void)pty.receive(payload.size(), 200ms); // whatever got through before the cancel
    port->resume();
    const std::vector<std::uint8_t> marker(16, 0xCF);
    EXPECT_TRUE(port->write(marker));
    EXPECT_EQ(pty.receive(marker.size(), 2s), marker);
}

TEST(SerialPortTest, AWriteThatMakesNoProgressFailsAfterItsStallTime) {
    PtyPair pty;
    const int fd = ::open(pty.terminalPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const int wake = ::eventfd(0, EFD_NONBLOCK);
    const std::atomic<bool> notCancelled{false};
    line::LineWrite write(fd, wake, notCancelled, 2400, 200ms);
    const std::vector<std::uint8_t> payload(64 * 1024, 0x55);
    EXPECT_EQ(write.run(payload), line::LineWrite::Outcome::Stalled);
    ::close(wake);
    ::close(fd);
}

// What a stall means follows from the rate: a healthy line at 2400 bit/s sends a driver's
// hidden 4 KiB in 17 s, without any progress that the host could see.
TEST(SerialPortTest, TheStallTimeOfEveryRateOutlastsAQueueThatTheHostCannotSee) {
    for (const std::int32_t rate : kSpeedTable) {
        SCOPED_TRACE(rate);
        EXPECT_GT(line::writeStall(rate), line::wireTime(4096, rate));
    }
}

} // namespace
} // namespace krn
