/*
 * Tests the marker helpers: a 16-byte marker sent in one write, the 64-byte release, and the echo
 * check used after markers and for trailers. The echo check makes exactly one 16-byte read. It
 * accepts any reply whose first 16 bytes sum to the expected echo sum, whatever the single bytes
 * are. A longer reply is accepted on its first 16 bytes, while a short or wrong-sum reply is
 * refused. Every case runs for each code that gets an echo.
 */
#include "protocol/Marker.h"

#include "DeviceReplies.h"
#include "FakePort.h"
#include "protocol/ConnectionSequence.h"

#include <gtest/gtest.h>
#include <numeric>

namespace krn::test {
namespace {

// The probe is absent because shortEchoOf cannot build a 15-byte reply with the probe's sum.
constexpr CommandCode kCodesWithEcho[] = {CommandCode::ClockRead, CommandCode::ClockSet,
                                          CommandCode::ImageRead, CommandCode::ImageWrite,
                                          CommandCode::Dump};

TEST(Marker, SendsSixteenBytesOfTheCodeInOneWrite) {
    FakePort port;
    TransferBuffer buffer;
    sendMarker(port, buffer.bytes(), CommandCode::ImageRead);
    EXPECT_EQ(port.writes(), std::vector<Bytes>{repeat(0xCC, 16)});
}

TEST(Marker, ReleaseSendsSixtyFourBytesAndReadsNothing) {
    FakePort port;
    port.feed(repeat(0xCF, 64));
    TransferBuffer buffer;
    releaseDevice(port, buffer);
    EXPECT_EQ(port.writes(), std::vector<Bytes>{repeat(0xCF, 64)});
    // The release only writes: the fed bytes stay unread, so it never waits on the device.
    EXPECT_TRUE(port.reads().empty());
}

struct EchoCase {
    const char* name;
    Bytes (*make)(CommandCode);
    bool accepted;
};

Bytes wrongSum(CommandCode code) {
    Bytes bytes = echoOf(code);
    // Flipping the low bit moves the sum by exactly one while the count stays 16.
    bytes[3] ^= 1;
    return bytes;
}
Bytes seventeen(CommandCode code) {
    return join({echoOf(code), {codeByte(code)}});
}
Bytes nothing(CommandCode) {
    return {};
}
Bytes otherCode(CommandCode code) {
    // Dump's echo for every code but Dump, which gets ClockRead's, so the reply always belongs to
    // another code.
    return echoOf(code == CommandCode::Dump ? CommandCode::ClockRead : CommandCode::Dump);
}

const EchoCase kEchoCases[] = {
    {"the code sixteen times", echoOf, true},
    {"mixed bytes with the right sum", mixedEchoOf, true},
    {"seventeen bytes, the first sixteen right", seventeen, true},
    {"fifteen bytes with the right sum", shortEchoOf, false},
    {"sixteen bytes, sum off by one", wrongSum, false},
    {"another code's echo", otherCode, false},
    {"nothing", nothing, false},
};

TEST(Marker, EchoAndTrailerAreJudgedByCountAndSum) {
    for (const CommandCode code : kCodesWithEcho) {
        for (const EchoCase& c : kEchoCases) {
            const Bytes echo = c.make(code);
            // The 15-byte case must carry the full sum; otherwise its refusal could come from the
            // sum and not the count.
            if (c.make == shortEchoOf) {
                ASSERT_EQ(std::accumulate(echo.begin(), echo.end(), 0u), echoSum(code));
            }
            FakePort port;
            port.feed(echo);
            TransferBuffer buffer;
            EXPECT_EQ(readEcho(port, buffer.bytes(), code), c.accepted)
                << c.name << ", code " << int{codeByte(code)};
            // Even the seventeen-byte reply is taken with a single 16-byte read.
            ASSERT_EQ(port.reads().size(), 1u);
            EXPECT_EQ(port.reads()[0].requested, 16u);
        }
    }
}

} // namespace
} // namespace krn::test
