/*
 * Starts the emulated device with one --fault option at a time and checks, byte by byte through
 * RawHost, how each fault changes its answers. The faults cover silence and mixed echoes whose
 * bytes still sum to 16 times the code. They also cover short or ignored clock records; cut, badly
 * checked or erased images; an off-by-one write sum; cut or broken dumps; custom signal replies;
 * and a device that hangs up mid-transfer. Reads that should find nothing use kQuiet, so a missing
 * part shows up as a short result.
 */
#include "DumpBlock.h"
#include "RawHost.h"
#include "SimProcess.h"
#include "protocol/ConfigImage.h"
#include "protocol/MemoryDump.h"
#include "settings/ConfigFields.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace krn {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::byteTotal;
using test::msbFirst;
using test::RawHost;
using test::SimProcess;

constexpr std::size_t kBlockSize = kDumpBlockSize;
constexpr std::size_t kBlockCheck = sim::kBlockCheckOffset;
// Long enough for any answer that is coming; the faults below end in silence.
constexpr auto kQuiet = 300ms;

// A plain echo is exactly 16 bytes, every one equal to the code.
bool isRunOf(const Bytes& bytes, std::uint8_t code) {
    return bytes.size() == 16 &&
           std::all_of(bytes.begin(), bytes.end(), [&](auto b) { return b == code; });
}

/// 16 bytes that are not all the code but sum to 16 times it.
bool isMixedRunOf(const Bytes& bytes, std::uint8_t code) {
    // A mixed run must differ from the plain echo yet keep its byte total. For 0xFC (252), the 16
    // bytes must total 4032.
    return bytes.size() == 16 && !isRunOf(bytes, code) && byteTotal(bytes) == 16u * code;
}

TEST(SimFaultTest, SilentDeviceAnswersNothing) {
    SimProcess sim({"--fault", "silent"});
    RawHost host(sim.portPath());
    // Every code gets the same check: nothing arrives within kQuiet.
    for (const std::uint8_t code : {0xFC, 0xCE, 0xCC, 0xC9, 0xC1}) {
        host.marker(code);
        EXPECT_TRUE(host.read(1, kQuiet).empty()) << int(code);
    }
}

TEST(SimFaultTest, MixedEchoesAndTrailersKeepTheirSums) {
    {
        SimProcess sim({"--fault", "probe-mixed"});
        RawHost host(sim.portPath());
        host.marker(0xFC);
        EXPECT_TRUE(isMixedRunOf(host.read(16), 0xFC));
        host.marker(0xCE); // only the probe answer is mixed
        EXPECT_TRUE(isRunOf(host.read(16), 0xCE));
    }
    SimProcess sim({"--fault", "trailer-mixed"});
    RawHost host(sim.portPath());
    host.marker(0xCE);
    EXPECT_TRUE(isMixedRunOf(host.read(16), 0xCE));
    // The five record bytes lie between the two mixed echoes.
    EXPECT_EQ(host.read(5).size(), 5u);
    EXPECT_TRUE(isMixedRunOf(host.read(16), 0xCE));
    host.marker(0xCC);
    EXPECT_TRUE(isMixedRunOf(host.read(16), 0xCC));
    EXPECT_EQ(host.read(image::kImageSize, 5s).size(), image::kImageSize);
    EXPECT_TRUE(isMixedRunOf(host.read(16), 0xCC));
}

TEST(SimFaultTest, ClockFaults) {
    {
        SimProcess sim({"--fault", "clock-short"});
        RawHost host(sim.portPath());
        host.marker(0xCE);
        EXPECT_TRUE(isRunOf(host.read(16), 0xCE));
        // clock-short sends only 4 of the 5 record bytes, and no trailer follows.
        EXPECT_EQ(host.read(5, kQuiet).size(), 4u);
        EXPECT_TRUE(host.read(1, kQuiet).empty());
    }
    SimProcess sim({"--fault", "clock-ignore-set", "--clock", "2005-03-06 09:15"});
    RawHost host(sim.portPath());
    host.marker(0xCD);
    EXPECT_TRUE(isRunOf(host.read(16), 0xCD));
    host.send({0x07, 0x03, 0x05, 0x14, 0x05});
    EXPECT_TRUE(isRunOf(host.read(16), 0xCD));
    host.marker(0xCE);
    const Bytes answer = host.read(37);
    ASSERT_EQ(answer.size(), 37u);
    // The record is still the --clock time, because the set was echoed but not applied.
    EXPECT_EQ(Bytes(answer.begin() + 16, answer.begin() + 21),
              (Bytes{0x06, 0x03, 0x05, 0x09, 0x15}));
}

TEST(SimFaultTest, ImageReadFaults) {
    struct Case {
        std::string fault;
        std::size_t bytes;    // image bytes sent
        bool trailer;         // a trailer follows
        bool checksumMatches; // of a whole image
        bool erased;
    };
    // image-cut=10000 stops after 10000 image bytes with no trailer. The other two send a whole
    // image and a trailer, but the checksum fails; image-erased also fills every byte with 0xFF.
    for (const Case& c : std::vector<Case>{
             {"image-cut=10000", 10000, false, false, false},
             {"image-bad-checksum", image::kImageSize, true, false, false},
             {"image-erased", image::kImageSize, true, false, true},
         }) {
        SCOPED_TRACE(c.fault);
        SimProcess sim({"--fault", c.fault});
        RawHost host(sim.portPath());
        host.marker(0xCC);
        EXPECT_TRUE(isRunOf(host.read(16), 0xCC));
        // readUntilQuiet gathers up to kImageSize bytes and stops at kQuiet of silence, so a cut
        // image comes back short without a long wait.
        const Bytes image = host.readUntilQuiet(image::kImageSize, kQuiet);
        ASSERT_EQ(image.size(), c.bytes);
        EXPECT_EQ(isRunOf(host.read(16, kQuiet), 0xCC), c.trailer);
        // Only a whole image is checked, because the fixed-size span needs exactly kImageSize
        // bytes.
        if (c.bytes == image::kImageSize) {
            EXPECT_EQ(
                image::checksumMatches(std::span<const std::uint8_t, image::kImageSize>(image)),
                c.checksumMatches);
            EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF) == image::kImageSize, c.erased);
        }
    }
}

TEST(SimFaultTest, WriteSumOffByOne) {
    SimProcess sim({"--fault", "write-sum-off"});
    RawHost host(sim.portPath());
    const image::Image image = image::encodeImage(ConfigFields::defaults());
    const Bytes payload(image.begin() + image::kPayloadOffset, image.end());
    host.marker(0xCB);
    EXPECT_TRUE(isRunOf(host.read(16), 0xCB));
    host.send(payload);
    const Bytes answer = host.read(20);
    ASSERT_EQ(answer.size(), 20u);
    // The device answers one more than the payload's true total.
    EXPECT_EQ(msbFirst(answer, 0), byteTotal(payload) + 1);
    EXPECT_TRUE(isRunOf(Bytes(answer.begin() + 4, answer.end()), 0xCB));
}

TEST(SimFaultTest, DumpFaults) {
    struct Case {
        std::string fault;
        std::size_t blockBytes;
        std::size_t sumBytes;
        bool checkRight;
        bool zero;
    };
    // dump-cut=50000 ends after 50000 block bytes, with no sum. dump-bad-check spoils the in-block
    // check. dump-zero sends a block whose total is zero, while its check still matches.
    // dump-sum-short sends only 2 of the 4 sum bytes.
    for (const Case& c : std::vector<Case>{
             {"dump-cut=50000", 50000, 0, false, false},
             {"dump-bad-check", kBlockSize, 4, false, false},
             {"dump-zero", kBlockSize, 4, true, true},
             {"dump-sum-short", kBlockSize, 2, true, false},
         }) {
        SCOPED_TRACE(c.fault);
        SimProcess sim({"--fault", c.fault});
        RawHost host(sim.portPath());
        host.marker(0xC9);
        EXPECT_TRUE(isRunOf(host.read(16), 0xC9));
        const Bytes block = host.readUntilQuiet(kBlockSize, kQuiet);
        ASSERT_EQ(block.size(), c.blockBytes);
        // The bytes received must equal the top bytes of the true total. With 2 bytes the shift is
        // 16, so a total of 0x00012345 expects 0x0001; with all 4 bytes the shift is 0.
        const Bytes sum = host.read(4, kQuiet);
        ASSERT_EQ(sum.size(), c.sumBytes);
        if (c.blockBytes < kBlockSize) {
            continue;
        }
        const std::uint32_t before = byteTotal(Bytes(block.begin(), block.begin() + kBlockCheck));
        EXPECT_EQ(msbFirst(block, kBlockCheck, 2) == (before & 0xFFFF), c.checkRight);
        // The block sum always matches what was sent, so only the block check can tell.
        EXPECT_EQ(msbFirst(sum, 0, c.sumBytes), byteTotal(block) >> (8 * (4 - c.sumBytes)));
        EXPECT_EQ(byteTotal(block) == 0, c.zero);
    }
}

TEST(SimFaultTest, SignalReplyAndLevel) {
    struct Case {
        std::vector<std::string> args;
        std::string reply; // what the host's 20-byte read gets
    };
    for (const Case& c : std::vector<Case>{
             {{"--signal", "5"}, "\r\n+CIND: 4,5,0,0,0,0"},
             {{"--fault", "signal-reply=\\r\\nERROR\\r\\n"}, "\r\nERROR\r\n"},
             {{"--fault", "signal-reply=xx+CIND: 4,\\x33"}, "xx+CIND: 4,3"},
         }) {
        SCOPED_TRACE(c.reply);
        SimProcess sim(c.args);
        RawHost host(sim.portPath());
        host.marker(0xC1);
        EXPECT_TRUE(isRunOf(host.read(16), 0xC1));
        const Bytes reply = host.read(20, kQuiet);
        EXPECT_EQ(std::string(reply.begin(), reply.end()), c.reply);
    }
}

TEST(SimFaultTest, AVanishingDeviceHangsUpMidTransferAndEnds) {
    const image::Image image = image::encodeImage(ConfigFields::defaults());
    const Bytes payload(image.begin() + image::kPayloadOffset, image.end());
    struct Case {
        std::uint8_t code;
        std::size_t expected; // bytes the host gets after the echo
    };
    // vanish=1000 hangs up after 1000 answer bytes, so both reads stop there. The write command
    // answers only after the payload, so it gets nothing at all.
    for (const Case& c : std::vector<Case>{{0xCC, 1000}, {0xC9, 1000}, {0xCB, 0}}) {
        SCOPED_TRACE(int(c.code));
        SimProcess sim({"--fault", "vanish=1000"});
        RawHost host(sim.portPath());
        host.marker(c.code);
        EXPECT_TRUE(isRunOf(host.read(16), c.code));
        if (c.code == 0xCB) {
            host.port().write(payload); // may fail: the line is going away
        }
        // Reads end at the hang-up, long before this minute.
        EXPECT_EQ(host.read(kBlockSize, 60s).size(), c.expected);
        EXPECT_EQ(host.read(1, 60s).size(), 0u);
        // After the hang-up the device's process ends by itself with status 0.
        EXPECT_EQ(sim.process().wait(5s), 0);
    }
}

} // namespace
} // namespace krn
