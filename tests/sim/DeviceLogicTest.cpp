/*
 * Unit-tests three parts of the emulated device without starting it. MarkerDetector is fed one
 * byte at a time and must report a command only for a long enough unbroken run of a known code.
 * DeviceClock must parse "YYYY-MM-DD HH:MM" dates, reject invalid ones, and give its time as a
 * packed BCD record. FaultPlan must parse fault values and decode the escapes of a signal reply.
 */
#include "DeviceClock.h"
#include "FaultPlan.h"
#include "MarkerDetector.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace krn::sim {
namespace {

/// The commands found in a stream of bytes.
std::vector<CommandCode> commandsIn(const std::vector<std::uint8_t>& bytes) {
    MarkerDetector detector;
    std::vector<CommandCode> found;
    for (const std::uint8_t byte : bytes) {
        // push returns a command only on the byte that completes a marker; every other byte yields
        // nothing.
        if (const auto command = detector.push(byte)) {
            found.push_back(*command);
        }
    }
    return found;
}

std::vector<std::uint8_t> run(std::uint8_t code, std::size_t count) {
    return std::vector<std::uint8_t>(count, code);
}

// Takes a by value so that it can append to it and return the joined bytes.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DeviceLogicTest, MarkersAreRunsOfAKnownCodeAndNothingElse) {
    using C = CommandCode;
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::vector<CommandCode> commands;
    };
    // From the cases: 16 bytes of a known code make one marker, 15 make none, and 32 make two. A
    // foreign byte resets the run, so two halves of 8 give nothing. An unknown code gives nothing,
    // and the release code needs a run of 64.
    for (const Case& c : std::vector<Case>{
             {"one marker", run(0xCC, 16), {C::ImageRead}},
             {"15 bytes", run(0xCC, 15), {}},
             {"noise before", run(0x00, 3) + run(0xFC, 2) + run(0xCE, 16), {C::ClockRead}},
             {"broken run", run(0xCC, 8) + run(0x01, 1) + run(0xCC, 8), {}},
             {"two in a row", run(0xFC, 32), {C::Probe, C::Probe}},
             {"unknown code", run(0xCA, 16), {}},
             {"release needs 64", run(0xCF, 63), {}},
             {"release", run(0xCF, 64), {C::Release}},
             {"every other",
              run(0xC9, 16) + run(0xC1, 16) + run(0xCD, 16) + run(0xCB, 16),
              {C::Dump, C::Signal, C::ClockSet, C::ImageWrite}},
         }) {
        EXPECT_EQ(commandsIn(c.bytes), c.commands) << c.name;
    }
}

TEST(DeviceLogicTest, ClockRecordIsPackedBcdAndRunsFromTheSetTime) {
    DeviceClock clock(*DeviceClock::parse("2005-03-06 09:15"));
    // The record is day, month, two-digit year, hour and minute, each in BCD, so 2005-03-06 09:15
    // gives 06 03 05 09 15.
    EXPECT_EQ(clock.record(), (DeviceClock::Record{0x06, 0x03, 0x05, 0x09, 0x15}));
    const DeviceClock::Record set{0x31, 0x12, 0x99, 0x23, 0x59};
    clock.set(set);
    EXPECT_EQ(clock.record(), set);
    EXPECT_TRUE(DeviceClock::parse("2008-02-29 00:00"));
    // These are rejected: a missing time, the year 1999, a separator other than a space, hour 24,
    // February 29 outside a leap year, and April 31.
    for (const char* bad : {"2005-03-06", "1999-01-01 00:00", "2005-02-30x10:00",
                            "2005-03-06 24:00", "2005-02-29 10:00", "2005-04-31 10:00"}) {
        EXPECT_FALSE(DeviceClock::parse(bad)) << bad;
    }
}

TEST(DeviceLogicTest, FaultValuesAndEscapes) {
    FaultPlan plan;
    // add's result tests false for an accepted fault, as the has and count checks below confirm.
    // Both "=10000" and "=0" are kept as counts.
    EXPECT_FALSE(plan.add("image-cut=10000"));
    EXPECT_FALSE(plan.add("vanish=0"));
    EXPECT_FALSE(plan.add("signal-reply=\\r\\n+CIND: \\x34,1\\\\"));
    EXPECT_TRUE(plan.has(Fault::ImageCut));
    EXPECT_FALSE(plan.has(Fault::DumpCut));
    EXPECT_EQ(plan.count(Fault::ImageCut), 10000u);
    EXPECT_EQ(plan.count(Fault::Vanish), 0u);
    EXPECT_EQ(plan.signalReply(), "\r\n+CIND: 4,1\\");
    // unescape turns \0 into a NUL byte, keeps an invalid \x escape as the letters after the
    // backslash, and keeps a lone trailing backslash. The expected string is built with length 7
    // so that the NUL is not lost.
    EXPECT_EQ(unescape("a\\0b\\xZZ\\"), std::string("a\0bxZZ\\", 7));
}

} // namespace
} // namespace krn::sim
