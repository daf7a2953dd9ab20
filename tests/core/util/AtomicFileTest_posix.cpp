/*
 * Checks writeFileAtomically on POSIX: it creates and replaces whole files and keeps the replaced
 * file's mode and any symbolic link. A failed write must keep the old content and leave no
 * temporary, and each failure is reported as a status with its errno. entryCount of the directory
 * shows that no temporary remains. The last test shows that a save removes temporaries left by
 * processes that have ended, and only those.
 */
#include "util/AtomicFile.h"

#include "TemporaryDirectory.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krn {
namespace {

using test::readFileBytes;
using test::writeFileBytes;
using Status = WriteOutcome::Status;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    // Views the characters as bytes without copying, so the span is valid only while the text
    // lives; each call here uses it within the same full expression.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::size_t entryCount(const std::filesystem::path& directory) {
    // Counts every entry, hidden ones included, so a leftover temporary raises the count.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                                  std::filesystem::directory_iterator()));
}

TEST(AtomicFile, CreatesAndReplacesWholeFiles) {
    test::TemporaryDirectory dir;
    const auto target = dir / "a.krn";
    ASSERT_TRUE(writeFileAtomically(target, bytesOf(std::string(1000, 'x'))).ok());
    EXPECT_EQ(readFileBytes(target), std::string(1000, 'x'));

    // A shorter content leaves no tail of the old one.
    ASSERT_TRUE(writeFileAtomically(target, bytesOf("short")).ok());
    EXPECT_EQ(readFileBytes(target), "short");
    // An empty span gives a zero-length file.
    ASSERT_TRUE(writeFileAtomically(target, {}).ok());
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
    // After three replacements only a.krn remains.
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(AtomicFile, KeepsTheModeOfTheFileItReplaces) {
    test::TemporaryDirectory dir;
    const auto target = dir / "a.krn";
    writeFileBytes(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(target, bytesOf("new")).ok());
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Only the permission bits are compared: the replacement carries the old file's mode, not a
    // default one.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(AtomicFile, WritesThroughASymbolicLink) {
    test::TemporaryDirectory dir;
    writeFileBytes(dir / "real.krn", "old");
    std::filesystem::create_symlink(dir / "real.krn", dir / "link.krn");
    ASSERT_TRUE(writeFileAtomically(dir / "link.krn", bytesOf("new")).ok());
    // The link is still a link and its target holds the new content, so the link was not replaced
    // by a regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.krn"));
    EXPECT_EQ(readFileBytes(dir / "real.krn"), "new");
}

TEST(AtomicFile, MissingDirectoryCannotBeCreated) {
    test::TemporaryDirectory dir;
    const WriteOutcome outcome = writeFileAtomically(dir / "none" / "a.krn", bytesOf("x"));
    EXPECT_EQ(outcome.status, Status::CannotCreate);
    EXPECT_EQ(outcome.error, ENOENT);
}

TEST(AtomicFile, TargetThatIsADirectoryStaysIntact) {
    test::TemporaryDirectory dir;
    std::filesystem::create_directory(dir / "sub");
    writeFileBytes(dir / "sub" / "keep", "k");
    EXPECT_FALSE(writeFileAtomically(dir / "sub", bytesOf("x")).ok());
    // The directory and its content survive the failed write, and no temporary is left beside it.
    EXPECT_EQ(readFileBytes(dir / "sub" / "keep"), "k");
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    test::TemporaryDirectory dir;
    const auto target = dir / "a.krn";
    writeFileBytes(target, "the old content");
    // A file size limit makes write() fail part way, as a full disk does.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const WriteOutcome outcome = writeFileAtomically(target, bytesOf(std::string(10000, 'n')));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(outcome.status, Status::DiskFull);
    EXPECT_EQ(outcome.error, EFBIG);
    // The old content survives, and the count shows that the partly written temporary is gone.
    EXPECT_EQ(readFileBytes(target), "the old content");
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

TEST(AtomicFile, UnwritableTargetOrDirectoryIsAccessDenied) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes everywhere";
    }
    test::TemporaryDirectory dir;
    const auto target = dir / "a.krn";
    writeFileBytes(target, "old");
    ::chmod(target.c_str(), 0444);
    // The directory is still writable here, so the refusal comes from the target's own mode.
    EXPECT_EQ(writeFileAtomically(target, bytesOf("new")).status, Status::AccessDenied);
    EXPECT_EQ(readFileBytes(target), "old");

    ::chmod(dir.path().c_str(), 0555);
    EXPECT_EQ(writeFileAtomically(dir / "b.krn", bytesOf("new")).status, Status::AccessDenied);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(entryCount(dir.path()), 1u);
}

/// The id of a process that has ended and been reaped.
pid_t endedProcess() {
    // The child exits at once, and waitpid reaps it, so its pid belongs to a process that has
    // ended.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(AtomicFile, SaveRemovesTheTemporariesOfEndedProcessesOnly) {
    test::TemporaryDirectory dir;
    const std::string dead = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getpid());
    // Temporaries are named .<target>.tmp-<pid>-<n>-<n>. Both stale names belong to the ended
    // process, and one is for another target, so the removal is not limited to the file being
    // saved.
    const std::vector<std::string> stale{".a.krn.tmp-" + dead + "-0-123456",
                                         ".other.img.tmp-" + dead + "-7-1"};
    std::vector<std::string> kept{".b.krn.tmp-" + alive +
                                      "-0-1", // a save in progress in this process
                                  ".c.krn.tmp-" + dead + "-x-1",   // not our pattern
                                  "d.krn.tmp-" + dead + "-0-1",    // not hidden: a user's file
                                  ".e.krn.tmp-" + dead + "-0-1-2", // one part too many
                                  "notes.txt"};
    for (const auto& name : stale) {
        writeFileBytes(dir / name, "left by a killed save");
    }
    for (const auto& name : kept) {
        writeFileBytes(dir / name, "keep");
    }
    // As root, the test adds a matching temporary of the ended process whose owner is changed to
    // uid and gid 65534, and that file must survive.
    if (::geteuid() == 0) {
        // Root saving into a shared directory: another user's file is never ours to remove.
        kept.push_back(".f.krn.tmp-" + dead + "-0-1");
        writeFileBytes(dir / kept.back(), "keep");
        ASSERT_EQ(::chown((dir / kept.back()).c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(writeFileAtomically(dir / "a.krn", bytesOf("saved")).ok());
    for (const auto& name : stale) {
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_EQ(readFileBytes(dir / name), "keep") << name;
    }
    // The kept files plus the saved a.krn, so the save left no temporary of its own.
    EXPECT_EQ(entryCount(dir.path()), kept.size() + 1);
}

} // namespace
} // namespace krn
