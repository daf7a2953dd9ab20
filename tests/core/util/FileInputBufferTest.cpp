/*
 * Checks a stream buffer that reads a raw descriptor through std::istream: tellg and seekg report
 * positions in the file rather than in the buffer that has read ahead, and a failed read ends the
 * input while error() keeps its errno.
 */
#include "util/FileInputBuffer.h"

#include "TemporaryDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <istream>
#include <unistd.h>

namespace krn {
namespace {

/// 10000 bytes, more than the buffer holds, each telling its own position.
std::string numberedBytes() {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) {
        // The pattern repeats every 251 bytes, so a misplaced read shows up as a wrong value; for
        // example byte 4999 holds 4999 % 251 = 230.
        bytes += static_cast<char>(i % 251);
    }
    return bytes;
}

TEST(FileInputBuffer, PositionsAccountForWhatIsBuffered) {
    test::TemporaryDirectory dir;
    const std::string bytes = numberedBytes();
    test::writeFileBytes(dir / "f", bytes);
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileInputBuffer buffer{fd};
    std::istream in{&buffer};

    std::string head(5000, '\0');
    ASSERT_TRUE(in.read(head.data(), 5000));
    EXPECT_EQ(head, bytes.substr(0, 5000));
    // Reports 5000 even though the buffer may already hold bytes past that point.
    EXPECT_EQ(in.tellg(), 5000);
    ASSERT_TRUE(in.seekg(0, std::ios::end));
    EXPECT_EQ(in.tellg(), 10000);
    ASSERT_TRUE(in.seekg(4999));
    EXPECT_EQ(in.get(), static_cast<unsigned char>(bytes[4999]));
    // After the get at 4999 the position is 5000, so moving back 2 lands on 4998.
    ASSERT_TRUE(in.seekg(-2, std::ios::cur));
    EXPECT_EQ(in.get(), static_cast<unsigned char>(bytes[4998]));

    std::string rest(5001, '\0');
    // The get at 4998 leaves the position at 4999, so 5001 bytes reach exactly the end at 10000.
    EXPECT_TRUE(in.read(rest.data(), 5001));
    EXPECT_EQ(rest, bytes.substr(4999));
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_EQ(buffer.error(), 0);
    ::close(fd);
}

TEST(FileInputBuffer, AFailedReadEndsTheInputAndKeepsItsError) {
    test::TemporaryDirectory dir;
    // Opening a directory succeeds; it is the read() that fails, with EISDIR.
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FileInputBuffer buffer{fd};
    std::istream in{&buffer};
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_EQ(buffer.error(), EISDIR);
    ::close(fd);
}

} // namespace
} // namespace krn
