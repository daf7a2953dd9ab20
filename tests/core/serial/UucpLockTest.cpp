/*
 * Checks that UucpLock names its lock file after the device a path resolves to and writes the
 * current PID into it in the HDB format. It also checks that acquiring refuses while a live
 * process holds the lock, reporting that process's PID and program, and that it takes over stale,
 * empty or unreadable locks. Release must remove only a file that still names this process. Each
 * test works on a pseudo-terminal and a temporary lock directory; the last runs acquire as an
 * ordinary user in a child process.
 */
#include "serial/UucpLock.h"

#include "PtyPair.h"
#include "SleepingProcess.h"
#include "TemporaryDirectory.h"
#include "Unprivileged.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace krn {
namespace {

namespace fs = std::filesystem;

/// A lock file's content in the HDB format.
std::string hdb(pid_t pid) {
    char content[16];
    // The PID is right-aligned in ten characters and followed by a newline: PID 4321 becomes six
    // blanks, "4321" and "\n", eleven bytes that fit the buffer with its terminator.
    std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(pid));
    return content;
}

/// The lock file name of a pseudo-terminal such as /dev/pts/4.
std::string lockNameOf(const test::PtyPair& pty) {
    // For /dev/pts/4 the file name is "4", giving "LCK..pts_4".
    return "LCK..pts_" + fs::path(pty.terminalPath()).filename().string();
}

TEST(UucpLockTest, NamesTheLockAfterTheDeviceThatThePathResolvesTo) {
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"/dev/ttyUSB0", "LCK..ttyUSB0"},
             {"/dev/ttyS0", "LCK..ttyS0"},
             {"/dev/pts/4", "LCK..pts_4"},
             {"/home/me/port", "LCK..port"},
         }) {
        EXPECT_EQ(UucpLock::fileName(path), name);
    }
    // An alias, as /dev/serial/by-id/... is, locks the device it stands for.
    test::PtyPair pty;
    const test::TemporaryDirectory dir;
    // The alias lives in the lock directory itself, and the lock must still be named after the
    // pseudo-terminal, not "LCK..alias".
    fs::create_symlink(pty.terminalPath(), dir / "alias");
    UucpLock lock;
    UucpLock::Holder holder;
    ASSERT_TRUE(lock.acquire((dir / "alias").string(), dir.path(), holder));
    EXPECT_EQ(lock.path(), dir / lockNameOf(pty));
    EXPECT_EQ(test::readFileBytes(lock.path()), hdb(::getpid()));
}

TEST(UucpLockTest, ALiveHolderRefusesAndAStaleLockIsTakenOver) {
    test::SleepingProcess sleeper;
    test::SleepingProcess ended;
    ended.end(); // reaped: its PID names no process now
    struct Case {
        std::string what;
        std::string content;
        std::optional<pid_t> holder; // nothing: the lock is stale and becomes ours
        std::string program = {};
    };
    // The unpadded case expects the reader to accept a bare PID. The case of this process expects
    // even our own PID to count as a live holder.
    const std::vector<Case> cases{
        {"another program", hdb(sleeper.pid()), sleeper.pid(), "sleep"},
        {"without padding", std::to_string(sleeper.pid()) + "\n", sleeper.pid()},
        {"this process", hdb(::getpid()), ::getpid()},
        {"an ended process", hdb(ended.pid()), std::nullopt},
        {"no PID", "garbage\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    test::PtyPair pty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps one case's takeover from leaving a lock for the
        // next.
        const test::TemporaryDirectory dir;
        const fs::path file = dir / lockNameOf(pty);
        test::writeFileBytes(file, c.content);
        UucpLock lock;
        UucpLock::Holder holder;
        if (c.holder) {
            EXPECT_FALSE(lock.acquire(pty.terminalPath(), dir.path(), holder));
            EXPECT_EQ(holder.pid, *c.holder);
            // Every refusal must name a program, though only the case of the sleeping process
            // knows which one.
            EXPECT_FALSE(holder.program.empty());
            if (!c.program.empty()) {
                EXPECT_EQ(holder.program, c.program);
            }
            // A refused acquire leaves the path empty, so a later release has nothing of ours to
            // remove.
            EXPECT_TRUE(lock.path().empty());
            EXPECT_EQ(test::readFileBytes(file), c.content); // the holder's lock stands
        } else {
            EXPECT_TRUE(lock.acquire(pty.terminalPath(), dir.path(), holder));
            EXPECT_EQ(lock.path(), file);
            EXPECT_EQ(test::readFileBytes(file), hdb(::getpid()));
        }
    }
}

TEST(UucpLockTest, ReleaseRemovesTheLockOnlyWhileItIsStillOurs) {
    test::PtyPair pty;
    const test::TemporaryDirectory dir;
    const fs::path file = dir / lockNameOf(pty);
    UucpLock::Holder holder;
    {
        UucpLock lock;
        ASSERT_TRUE(lock.acquire(pty.terminalPath(), dir.path(), holder));
        ASSERT_TRUE(fs::exists(file));
    }
    // Leaving the scope destroys the lock, which must delete its file.
    EXPECT_FALSE(fs::exists(file));
    // Another program broke our lock as stale and took the port: its lock is not ours to remove.
    test::SleepingProcess other;
    UucpLock lock;
    ASSERT_TRUE(lock.acquire(pty.terminalPath(), dir.path(), holder));
    // Overwriting the file stands for another program that broke our lock and wrote its own PID.
    test::writeFileBytes(file, hdb(other.pid()));
    lock.release();
    EXPECT_EQ(test::readFileBytes(file), hdb(other.pid()));
}

TEST(UucpLockTest, ADirectoryWithoutRoomForOurLockStillHonoursALiveOne) {
    test::PtyPair pty;
    test::SleepingProcess holder;
    const test::TemporaryDirectory dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path empty = dir / "empty";
    const fs::path held = dir / "held";
    fs::create_directory(empty);
    fs::create_directory(held);
    // The lock is written before the directory is made read-only, so the child can read it but not
    // replace it.
    test::writeFileBytes(held / lockNameOf(pty), hdb(holder.pid()));
    for (const fs::path& locks : {empty, held}) {
        ::chmod(locks.c_str(), 0555);
    }
    struct Case {
        fs::path directory;
        std::string outcome;
    };
    for (const Case& c : {Case{dir / "missing", "free"}, Case{empty, "free"},
                          Case{held, "held by " + std::to_string(holder.pid())}}) {
        SCOPED_TRACE(c.directory);
        const std::string outcome = test::runUnprivileged([&] {
            UucpLock lock;
            UucpLock::Holder found;
            if (!lock.acquire(pty.terminalPath(), c.directory, found)) {
                return "held by " + std::to_string(found.pid);
            }
            // "free" means acquire succeeded without creating a lock file; a path here would show
            // that one was written where none should be.
            return lock.path().empty() ? std::string("free") : "locked " + lock.path().string();
        });
        EXPECT_EQ(outcome, c.outcome);
    }
    // Write permission is restored for removal.
    for (const fs::path& locks : {empty, held}) {
        ::chmod(locks.c_str(), 0755); // so that the directory can be cleaned up
    }
}

} // namespace
} // namespace krn
