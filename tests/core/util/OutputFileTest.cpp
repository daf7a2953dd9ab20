/*
 * Checks on POSIX that writeOutput writes special files in place and keeps their node type:
 * terminals, FIFOs, sockets, and descriptors named through /dev/fd or a link into /proc/self/fd. A
 * regular file, by contrast, is still replaced by a new inode. Readers run as async tasks so that
 * writes which block until someone reads a pipe or a socket can finish, and each result is bounded
 * by a timed wait. typeOf uses lstat, so a link is seen as the link itself.
 */
#include "util/OutputFile.h"

#include "PtyPair.h"
#include "TemporaryDirectory.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace krn {
namespace {

using namespace std::chrono_literals;
using test::readFileBytes;
using test::writeFileBytes;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

mode_t typeOf(const std::filesystem::path& path) {
    struct stat node {};
    EXPECT_EQ(::lstat(path.c_str(), &node), 0) << path;
    return node.st_mode & S_IFMT;
}

/// Everything a descriptor yields until its writer closes it.
std::string readToEnd(int fd) {
    std::string all;
    char chunk[4096];
    ssize_t n = 0;
    // Stops at 0, when the writer has closed, or at -1 on an error, returning whatever arrived
    // before.
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        all.append(chunk, static_cast<std::size_t>(n));
    }
    return all;
}

TEST(OutputFile, TerminalIsWrittenInPlace) {
    // A terminal is a character device that a test may own; /dev/null and its kin behave alike.
    test::PtyPair pty;
    ASSERT_TRUE(writeOutput(pty.terminalPath(), bytesOf("to the line")).ok());
    // 11 is the length of "to the line".
    const auto got = pty.receive(11, 2s);
    EXPECT_EQ(std::string(got.begin(), got.end()), "to the line");
    EXPECT_EQ(typeOf(pty.terminalPath()), S_IFCHR);
}

TEST(OutputFile, FifoStaysAFifoAndItsReaderGetsTheBytes) {
    test::TemporaryDirectory dir;
    const auto fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader opens the FIFO on its own thread, because opening a FIFO for reading blocks until
    // a writer opens it, and the write blocks until there is a reader.
    auto reader = std::async(std::launch::async, [&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        std::string got = readToEnd(fd);
        ::close(fd);
        return got;
    });
    const std::string payload(100000, 'f'); // more than a pipe holds at once
    ASSERT_TRUE(writeOutput(fifo, bytesOf(payload)).ok());
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), payload);
    EXPECT_EQ(typeOf(fifo), S_IFIFO);
}

TEST(OutputFile, SocketTakesAConnection) {
    test::TemporaryDirectory dir;
    const auto path = dir / "out.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than sun_path holds; the address was zeroed, so the path stays
    // terminated.
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    auto reader = std::async(std::launch::async, [&] {
        // Waits for writeOutput to connect, then reads until writeOutput closes its end.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string got = readToEnd(fd);
        ::close(fd);
        return got;
    });
    ASSERT_TRUE(writeOutput(path, bytesOf("over the socket")).ok());
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "over the socket");
    EXPECT_EQ(typeOf(path), S_IFSOCK);
    ::close(listener);
}

TEST(OutputFile, OwnDescriptorIsWrittenAsTheShellRedirectedIt) {
    // "2>>log" style: an appending descriptor to a regular file, named through /dev/fd and
    // through a link to /proc/self/fd, keeps what the file held and stays the same file.
    test::TemporaryDirectory dir;
    const auto log = dir / "log";
    writeFileBytes(log, "kept|");
    // O_APPEND, as ">>" opens it, so every write lands after what the file already holds.
    const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const std::string number = std::to_string(fd);
    std::filesystem::create_symlink("/proc/self/fd/" + number, dir / "link");
    // The link resolves to a /proc/self/fd name and counts as a descriptor; the log's own path
    // does not.
    EXPECT_TRUE(namesOpenDescriptor(dir / "link"));
    EXPECT_FALSE(namesOpenDescriptor(log));
    ASSERT_TRUE(writeOutput("/dev/fd/" + number, bytesOf("one|")).ok());
    ASSERT_TRUE(writeOutput(dir / "link", bytesOf("two")).ok());
    ::close(fd);
    // Both writes were appended in order after the kept bytes, rather than replacing the file.
    EXPECT_EQ(readFileBytes(log), "kept|one|two");
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    // The same inode shows the file was written through the descriptor, not renamed over.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(typeOf(dir / "link"), S_IFLNK);
}

TEST(OutputFile, RegularFileIsStillReplacedWhole) {
    test::TemporaryDirectory dir;
    const auto target = dir / "a.img";
    writeFileBytes(target, "a longer old content");
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ASSERT_TRUE(writeOutput(target, bytesOf("new")).ok());
    EXPECT_EQ(readFileBytes(target), "new");
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // renamed over, not truncated in place
}

} // namespace
} // namespace krn
