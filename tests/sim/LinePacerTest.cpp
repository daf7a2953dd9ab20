#include "LinePacer.h"

#include <gtest/gtest.h>
#include <thread>

namespace krn::sim {
namespace {

using namespace std::chrono_literals;
using Clock = LinePacer::Clock;

constexpr std::int32_t kRate = 115200;
constexpr std::size_t kBlock = 57344;

// Bookings are made back to back, as if handing bytes over took no time: the times that the
// pacer gives are then its arithmetic alone. A busy machine can only make them later, so only
// lower bounds are asserted against the clock, less what each chunk's wire time loses to
// rounding to the nanosecond.
constexpr auto kRounding = 1ms;

TEST(LinePacerTest, AnAnswerRunsAheadOfTheLineByTheLeadAndNoFurther) {
    LinePacer pacer(kRate);
    const std::size_t chunk = pacer.chunkSize();
    const auto before = Clock::now();
    std::size_t booked = 0;
    Clock::time_point handOver;
    while (booked < kBlock) {
        handOver = pacer.bookSend(chunk, booked > 0);
        booked += chunk;
        if (pacer.wireTime(booked) <= LinePacer::kLead) {
            EXPECT_LE(handOver, Clock::now()) << booked; // the first lead's worth goes at once
        }
    }
    // The last byte reaches the host no earlier than the block's wire time less the lead.
    EXPECT_GE(handOver - before, pacer.wireTime(booked) - LinePacer::kLead - kRounding);
}

TEST(LinePacerTest, AfterAPauseTheLeadIsFilledAgainAtOnce) {
    LinePacer pacer(kRate);
    const std::size_t chunk = pacer.chunkSize();
    std::size_t booked = 0;
    while (pacer.wireTime(booked) < 50ms) {
        (void)pacer.bookSend(chunk, booked > 0);
        booked += chunk;
    }
    std::this_thread::sleep_for(LinePacer::kLead + 100ms); // the host has read everything
    const auto resumed = Clock::now();
    std::size_t since = 0;
    while (pacer.wireTime(since + chunk) <= LinePacer::kLead) {
        EXPECT_LE(pacer.bookSend(chunk, true), Clock::now()) << since;
        since += chunk;
    }
    // Beyond the lead, bytes wait for the line again.
    const std::size_t more = 10 * chunk;
    Clock::time_point handOver;
    for (std::size_t i = 0; i < more; i += chunk) {
        handOver = pacer.bookSend(chunk, true);
    }
    EXPECT_GE(handOver - resumed, pacer.wireTime(since + more) - LinePacer::kLead - kRounding);
}

} // namespace
} // namespace krn::sim
