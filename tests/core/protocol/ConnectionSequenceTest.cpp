/*
 * Checks the connection handshake against a scripted FakePort. The host sends probes until one is
 * echoed, reads the device clock, takes the PC time, sets the clock, and reads it back. Device
 * queues one answer for each host write, in the order the exchange needs them. Each test spoils or
 * times part of that script, then checks the result, the bytes the host wrote, and the step at
 * which it stopped.
 */
#include "protocol/ConnectionSequence.h"

#include "DeviceReplies.h"
#include "FakePort.h"

#include <gtest/gtest.h>

namespace krn::test {
namespace {

using Step = HandshakeResult::Step;

const LocalDateTime kPcTime{2005, 3, 7, 14, 5, 42};
const Bytes kDeviceClock{0x06, 0x03, 0x05, 0x09, 0x15};
// This is kPcTime encoded: 07-03-2005 14:05, with the seconds dropped.
const Bytes kWrittenClock{0x07, 0x03, 0x05, 0x14, 0x05};

Bytes clockReply(const Bytes& record) {
    // A clock read answer is the echo, the five-byte record, and the echo once more as a trailer.
    return join({echoOf(CommandCode::ClockRead), record, echoOf(CommandCode::ClockRead)});
}

// What a device that stores the time answers to each write of the host, in order.
struct Device {
    // One answer per probe attempt; the default passes at the first attempt.
    std::vector<Bytes> probes{echoOf(CommandCode::Probe)};
    Bytes clockRead = clockReply(kDeviceClock);
    Bytes setEcho = echoOf(CommandCode::ClockSet);
    Bytes setTrailer = echoOf(CommandCode::ClockSet);
    Bytes verify = clockReply(kWrittenClock);

    void script(FakePort& port) const {
        for (const Bytes& probe : probes) {
            port.reply(probe);
        }
        for (const Bytes& reply : {clockRead, setEcho, setTrailer, verify}) {
            port.reply(reply);
        }
    }
};

// The successful exchange as the host writes it; failing cases compare a prefix of this list.
const std::vector<Bytes> kAllWrites{markerOf(CommandCode::Probe), markerOf(CommandCode::ClockRead),
                                    markerOf(CommandCode::ClockSet), kWrittenClock,
                                    markerOf(CommandCode::ClockRead)};

HandshakeResult run(FakePort& port, const ProtocolTimings& timings = instantTimings()) {
    TransferBuffer buffer;
    return runHandshake(port, buffer, timings, [] { return kPcTime; });
}

TEST(Handshake, SynchronizesTheClockWithTheExactExchange) {
    FakePort port;
    Device{}.script(port);
    ProtocolTimings timings = instantTimings();
    // A value no default would give, so the loop below can show that every read waits exactly this
    // long.
    timings.openRead = std::chrono::milliseconds{1234};
    const HandshakeResult result = run(port, timings);

    ASSERT_TRUE(result.ready());
    EXPECT_TRUE(result.synchronized);
    EXPECT_EQ(result.message, " Terminal time: 06-03-2005 09:15\n"
                              "Windows time: 07-03-2005 14:05\n"
                              "\n"
                              "\n"
                              " The time is successfully synchronized");
    EXPECT_EQ(result.deviceClock, "2005-03-06 09:15");
    EXPECT_EQ(port.writes(), kAllWrites);
    // The probe reads byte by byte; every read waits the open's time-out; nothing is purged.
    const auto reads = port.reads();
    // 16 one-byte probe reads, then 3 reads for the clock read (echo, record, trailer), 2 for the
    // set (echo, trailer) and 3 for the verify.
    ASSERT_EQ(reads.size(), 16u + 3 + 2 + 3);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // Only the first 16 reads are checked for size; the others are compared with themselves.
        EXPECT_EQ(reads[i].requested, i < 16 ? 1u : reads[i].requested) << i;
        EXPECT_EQ(reads[i].timeout, std::chrono::milliseconds{1234}) << i;
    }
    for (const auto& event : port.events()) {
        EXPECT_NE(event.kind, FakePort::Event::Kind::Purge);
    }
    EXPECT_EQ(port.pending(), 0u);
}

TEST(Handshake, TakesThePcTimeOnceAfterTheClockRead) {
    FakePort port;
    Device{}.script(port);
    TransferBuffer buffer;
    std::vector<std::size_t> writesWhenAsked;
    const auto clock = [&] {
        writesWhenAsked.push_back(port.writes().size());
        return kPcTime;
    };
    ASSERT_TRUE(runHandshake(port, buffer, instantTimings(), clock).ready());
    // The PC time is asked for once, after the probe and clock read markers and before the clock
    // set marker.
    EXPECT_EQ(writesWhenAsked, std::vector<std::size_t>{2});
}

TEST(Handshake, ADeviceThatKeepsItsClockGetsAWarningButIsReady) {
    FakePort port;
    Device device;
    // The verify gives back the old clock, so the set did not take: the link is ready, but not
    // synchronized.
    device.verify = clockReply(kDeviceClock);
    device.script(port);
    const HandshakeResult result = run(port);
    ASSERT_TRUE(result.ready());
    EXPECT_FALSE(result.synchronized);
    EXPECT_EQ(result.message, " Terminal time: 06-03-2005 09:15\n"
                              "Windows time: 06-03-2005 09:15\n\n\n"
                              "WARNING: Possible problem in clock/calendar!");
}

TEST(Handshake, ProbeCountsOnlyBytesThatArrived) {
    const Bytes fc = echoOf(CommandCode::Probe);
    // Sixteen bytes of a value other than the echo, which fail the probe's sum check.
    const Bytes wrong = repeat(0xFB, 16);
    struct Case {
        const char* name;
        std::vector<Bytes> answers; // one per attempt
        bool ready;
    };
    const Case cases[] = {
        {"mixed bytes with the right sum", {mixedEchoOf(CommandCode::Probe)}, true},
        {"passes at the third attempt", {wrong, repeat(0xFC, 3), fc}, true},
        {"passes at the tenth attempt",
         {wrong, wrong, wrong, wrong, wrong, wrong, wrong, wrong, wrong, fc},
         true},
        {"silent line", std::vector<Bytes>(10), false},
        {"a byte short every time", std::vector<Bytes>(10, repeat(0xFC, 15)), false},
        {"a wrong sum every time", std::vector<Bytes>(10, wrong), false},
    };
    for (const Case& c : cases) {
        FakePort port;
        Device device;
        device.probes = c.answers;
        device.script(port);
        const HandshakeResult result = run(port);
        EXPECT_EQ(result.ready(), c.ready) << c.name;
        // A success uses one probe per answer; a failure sends exactly ten and stops.
        const std::size_t probes = c.ready ? c.answers.size() : 10;
        const auto writes = port.writes();
        ASSERT_GE(writes.size(), probes) << c.name;
        for (std::size_t i = 0; i < probes; ++i) {
            EXPECT_EQ(writes[i], markerOf(CommandCode::Probe)) << c.name << ", attempt " << i;
        }
        // After a passing probe, four more writes follow: clock read marker, clock set marker,
        // record, verify marker.
        EXPECT_EQ(writes.size(), c.ready ? probes + 4 : probes) << c.name;
    }
}

const Bytes kCe = echoOf(CommandCode::ClockRead);
const Bytes kShortCe = shortEchoOf(CommandCode::ClockRead);
// The first four bytes of the device clock, one short of a record.
const Bytes kFourClockBytes(kDeviceClock.begin(), kDeviceClock.end() - 1);

TEST(Handshake, EveryShortOrWrongAnswerEndsItAtItsStep) {
    struct Case {
        const char* name;
        void (*spoil)(Device&);
        Step step;
        // This is a prefix length of kAllWrites, for example 2 for the probe and clock read
        // markers.
        std::size_t writes; // how much of the successful exchange the host sent
    };
    const Case cases[] = {
        {"clock read echo short", [](Device& d) { d.clockRead = kShortCe; }, Step::ClockReadEcho,
         2},
        {"a seventeenth probe byte spoils the clock read echo",
         [](Device& d) { d.probes[0].push_back(0xFC); }, Step::ClockReadEcho, 2},
        {"clock record of four bytes",
         [](Device& d) {
             d.clockRead = join({kCe, kFourClockBytes});
         },
         Step::ClockRecord, 2},
        {"clock read trailer of the set code",
         [](Device& d) {
             // The trailer carries the set code instead of the read code, so the record is read
             // but the read fails at its trailer.
             d.clockRead = join({kCe, kDeviceClock, echoOf(CommandCode::ClockSet)});
         },
         Step::ClockReadTrailer, 2},
        {"clock set echo short", [](Device& d) { d.setEcho = shortEchoOf(CommandCode::ClockSet); },
         Step::ClockSetEcho, 3},
        {"clock set trailer missing", [](Device& d) { d.setTrailer = {}; }, Step::ClockSetTrailer,
         4},
        {"clock set trailer of the read code", [](Device& d) { d.setTrailer = kCe; },
         Step::ClockSetTrailer, 4},
        {"verify echo missing", [](Device& d) { d.verify = {}; }, Step::VerifyEcho, 5},
        {"verify record of four bytes",
         [](Device& d) {
             d.verify = join({kCe, kFourClockBytes});
         },
         Step::VerifyRecord, 5},
        {"verify trailer short",
         [](Device& d) {
             d.verify = join({kCe, kWrittenClock, kShortCe});
         },
         Step::VerifyTrailer, 5},
    };
    for (const Case& c : cases) {
        FakePort port;
        Device device;
        c.spoil(device);
        device.script(port);
        const HandshakeResult result = run(port);
        EXPECT_EQ(result.failedAt, c.step) << c.name;
        EXPECT_TRUE(result.message.empty()) << c.name;
        EXPECT_FALSE(result.synchronized) << c.name;
        // Known once the clock read has passed, even when the handshake failed later.
        EXPECT_EQ(result.deviceClock, c.writes > 2 ? "2005-03-06 09:15" : "") << c.name;
        EXPECT_EQ(port.writes(),
                  std::vector<Bytes>(kAllWrites.begin(), kAllWrites.begin() + c.writes))
            << c.name;
    }
}

// Rates do not rise with the index: 4 gives 28800 and 5 gives 19200.
TEST(Handshake, CaptionShowsTheRateOfTheSpeedIndex) {
    EXPECT_EQ(connectedCaption("COM1", 6), "COM1: 38400");
    EXPECT_EQ(connectedCaption("COM1", 4), "COM1: 28800");
    EXPECT_EQ(connectedCaption("COM1", 5), "COM1: 19200");
    EXPECT_EQ(connectedCaption("/dev/ttyUSB0", 8), "/dev/ttyUSB0: 115200");
}

} // namespace
} // namespace krn::test

namespace krn::test {
namespace {

// The clock set is the short exchange that a stop must not cut: its marker, its record and both
// echoes lie inside it, nothing else does; once the link is stopped it does not begin at all.
TEST(Handshake, TheClockSetIsOneShortExchangeThatAStopCannotCut) {
    // Both the running and the stopped case go through the same ShortExchange, whose first
    // callback decides whether the clock set may begin.
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped before" : "at work");
        FakePort port;
        Device{}.script(port);
        std::size_t writesAtBegin = 0;
        std::size_t readsAtEnd = 0;
        std::vector<Bytes> inside;
        const ShortExchange exchange{[&] {
                                         // The write count at the start marks where the exchange's
                                         // own writes begin.
                                         writesAtBegin = port.writes().size();
                                         return !stopped;
                                     },
                                     [&] {
                                         const auto writes = port.writes();
                                         inside.assign(writes.begin() + writesAtBegin,
                                                       writes.end());
                                         readsAtEnd = port.reads().size();
                                     }};
        TransferBuffer buffer;
        const HandshakeResult result = runHandshake(
            port, buffer, instantTimings(), [] { return kPcTime; }, exchange);
        if (stopped) {
            EXPECT_FALSE(result.ready());
            EXPECT_TRUE(inside.empty());
            // Once the first callback refuses, the host writes nothing more.
            EXPECT_EQ(port.writes().size(), writesAtBegin) << "something left after the stop";
            continue;
        }
        ASSERT_TRUE(result.ready()) << result.reason;
        // Only the set marker and its record fall inside; the verify's clock read marker comes
        // after the exchange has ended.
        EXPECT_EQ(inside, (std::vector<Bytes>{markerOf(CommandCode::ClockSet), kWrittenClock}));
        // The end callback runs after the set's echo and trailer are read, so some reads have
        // already happened.
        EXPECT_GT(readsAtEnd, 0u);
    }
}

} // namespace
} // namespace krn::test
