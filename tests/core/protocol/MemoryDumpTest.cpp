/*
 * Tests the memory dump. The host purges the port, sends the dump marker and reads a 16-byte echo.
 * It then reads a block of kDumpBlockSize bytes one byte per read, followed by a 4-byte sum, and
 * writes the block to the file only when every check passes. Two checks guard the block: a 16-bit
 * check stored inside it at kCheckOffset, covering the bytes before it, and the 32-bit sum of the
 * whole block sent after it. A failed transfer leaves an existing file untouched, and a file that
 * cannot be written is reported apart from a failed transfer.
 */
#include "protocol/MemoryDump.h"

#include "DeviceReplies.h"
#include "FakePort.h"
#include "TemporaryDirectory.h"
#include "protocol/ConfigImage.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace krn::test {
namespace {

using std::chrono::milliseconds;
using Kind = FakePort::Event::Kind;

constexpr std::size_t kCheckOffset = 0xDF00;

// Sets the block check: the low 16 bits of the sum of the bytes before it, high byte first.
void withBlockCheck(Bytes& block) {
    // Only the low 16 bits are kept. For example, a sum of 65000 (0xFDE8) stores FD then E8.
    const std::uint32_t sum = image::byteSum(std::span(block).first(kCheckOffset));
    block[kCheckOffset] = static_cast<std::uint8_t>(sum >> 8);
    block[kCheckOffset + 1] = static_cast<std::uint8_t>(sum);
}

// Bytes that vary everywhere, a right block check among them.
Bytes sampleBlock() {
    Bytes block(kDumpBlockSize);
    for (std::size_t i = 0; i < block.size(); ++i) {
        // The added high byte of the index makes bytes 256 apart differ. withBlockCheck then
        // overwrites the two check bytes.
        block[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    withBlockCheck(block);
    return block;
}

Bytes dumpReply(const Bytes& block) {
    return join({echoOf(CommandCode::Dump), block, sumBytes(image::byteSum(block))});
}

class MemoryDump : public ::testing::Test {
protected:
    DumpResult dump(const Bytes& reply) {
        // Stale bytes sit in the port before the dump; the purge must remove them, or they would
        // be read as the echo.
        m_port.feed(bytesOf("left over from before"));
        m_port.reply(reply);
        TransferBuffer buffer;
        return dumpMemory(m_port, buffer, instantTimings(), file());
    }
    [[nodiscard]] std::filesystem::path file() const { return m_dir / "KRN570.dmp"; }

    TemporaryDirectory m_dir;
    FakePort m_port;
};

TEST_F(MemoryDump, PurgesThenWritesTheBlockAsReceived) {
    const Bytes block = sampleBlock();
    ASSERT_EQ(dump(dumpReply(block)), DumpResult::Ok);
    // The file holds exactly the block as received, check bytes included.
    EXPECT_EQ(readFileBytes(file()), std::string(block.begin(), block.end()));

    const auto& events = m_port.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Kind::Purge);
    EXPECT_EQ(m_port.writes(), std::vector<Bytes>{markerOf(CommandCode::Dump)});
    const auto reads = m_port.reads();
    // The waits mirror the image read: 1000 ms for the echo and the first block byte, 50 ms for
    // the rest, and the last read asks for the 4 sum bytes.
    ASSERT_EQ(reads.size(), 1u + kDumpBlockSize + 1);
    EXPECT_EQ(reads[0].timeout, milliseconds{1000});
    EXPECT_EQ(reads[1].timeout, milliseconds{1000});
    EXPECT_EQ(reads[2].timeout, milliseconds{50});
    EXPECT_EQ(reads.back().requested, 4u);
    EXPECT_EQ(reads.back().timeout, milliseconds{50});
    // The closing purge is the caller's, after it has reported the outcome.
    EXPECT_NE(events.back().kind, Kind::Purge);
}

TEST_F(MemoryDump, AZeroBlockPassesBothChecks) {
    const Bytes zeros(kDumpBlockSize, 0);
    // All-zero bytes give a zero check and a zero sum, and the block is still written.
    ASSERT_EQ(dump(dumpReply(zeros)), DumpResult::Ok);
    EXPECT_EQ(readFileBytes(file()), std::string(kDumpBlockSize, '\0'));
}

TEST_F(MemoryDump, ABlockSumOfTwoBytesCountsZerosForTheMissingLowHalf) {
    Bytes block(kDumpBlockSize, 0);
    std::fill_n(block.begin(), 254, std::uint8_t{0xFF});
    block[254] = 230; // the bytes before the check sum to 65000
    // Worked numbers: 254 × 255 = 64770, plus 230 gives 65000. The check bytes FD (253) and E8
    // (232) raise the sum to 65485, and 51 more makes 65536.
    withBlockCheck(block);
    block[kCheckOffset + 2] = 51; // brings the whole block to 0x00010000
    ASSERT_EQ(image::byteSum(block), 0x00010000u);
    // A two-byte sum is taken as the high half with zeros for the low half, so 00 01 stands for
    // 0x00010000 and matches.
    EXPECT_EQ(dump(join({echoOf(CommandCode::Dump), block, Bytes{0x00, 0x01}})), DumpResult::Ok);

    const Bytes sample = sampleBlock();
    const Bytes sum = sumBytes(image::byteSum(sample));
    const Bytes highHalf(sum.begin(), sum.begin() + 2);
    ASSERT_NE(image::byteSum(sample) & 0xFFFF, 0u);
    // The same two-byte reply fails when the true sum's low half is not zero.
    EXPECT_EQ(dump(join({echoOf(CommandCode::Dump), sample, highHalf})),
              DumpResult::TransferFailed);
}

TEST_F(MemoryDump, EveryFailedCheckLeavesAnEarlierDumpAsItWas) {
    const Bytes block = sampleBlock();
    const std::uint32_t sum = image::byteSum(block);
    const Bytes echo = echoOf(CommandCode::Dump);
    Bytes badCheck = block;
    // Only the inner check is broken here; the block sum sent is recomputed to match.
    badCheck[kCheckOffset + 1] ^= 1;
    const Bytes cut(block.begin(), block.begin() + 50000);
    Bytes beyondCheck = block;
    // Here only the outer sum disagrees, because a byte after the check changed while the old sum
    // is sent.
    beyondCheck[kCheckOffset + 100] ^= 1;
    struct Case {
        const char* name;
        Bytes reply;
    };
    const Case cases[] = {
        {"silent device", {}},
        {"echo of fifteen bytes", join({shortEchoOf(CommandCode::Dump), block, sumBytes(sum)})},
        {"block check wrong, block sum right",
         join({echo, badCheck, sumBytes(image::byteSum(badCheck))})},
        {"block sum off by one", join({echo, block, sumBytes(sum + 1)})},
        {"a byte beyond the check differs from the sum", join({echo, beyondCheck, sumBytes(sum)})},
        {"block cut after 50000 bytes", join({echo, cut})},
        {"block cut after 50000 bytes, then the sum", join({echo, cut, sumBytes(sum)})},
    };
    for (const Case& c : cases) {
        // Rewritten every round so that each case starts from the same earlier file.
        writeFileBytes(file(), "earlier dump");
        FakePort port;
        port.reply(c.reply);
        TransferBuffer buffer;
        EXPECT_EQ(dumpMemory(port, buffer, instantTimings(), file()), DumpResult::TransferFailed)
            << c.name;
        EXPECT_EQ(readFileBytes(file()), "earlier dump") << c.name;
        // The purge comes first even when the transfer then fails.
        EXPECT_EQ(port.events().front().kind, Kind::Purge) << c.name;
        EXPECT_EQ(port.writes(), std::vector<Bytes>{markerOf(CommandCode::Dump)}) << c.name;
    }
}

TEST_F(MemoryDump, AFileThatCannotBeWrittenIsReported) {
    // Root may write anywhere, so the failures are made by the shape of the tree.
    writeFileBytes(m_dir / "file", "a file, not a directory");
    std::filesystem::create_directories(m_dir / "directory" / "inside");
    // A path through a regular file cannot be created, and an existing directory cannot be written
    // as a file. Both get a good transfer, so the result must be FileNotWritten and not
    // TransferFailed.
    const std::filesystem::path targets[] = {m_dir / "file" / "KRN570.dmp", m_dir / "directory"};
    for (const auto& target : targets) {
        FakePort port;
        port.reply(dumpReply(sampleBlock()));
        TransferBuffer buffer;
        EXPECT_EQ(dumpMemory(port, buffer, instantTimings(), target), DumpResult::FileNotWritten)
            << target;
    }
    // Neither obstacle is altered by the failed write.
    EXPECT_EQ(readFileBytes(m_dir / "file"), "a file, not a directory");
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "directory" / "inside"));
}

} // namespace
} // namespace krn::test
