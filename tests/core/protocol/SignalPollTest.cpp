#include "protocol/SignalPoll.h"

#include "DeviceReplies.h"
#include "FakePort.h"

#include <gtest/gtest.h>

namespace krn::test {
namespace {

TEST(SignalLevel, TakesTheCharacterNinePlacesAfterTheTag) {
    struct Case {
        std::string_view reply;
        int level;
    };
    const Case cases[] = {
        {"+CIND: 4,3,0,0", 3},
        {"+CIND: 4,5,0,0", 5},
        {"+CIND: 4,0,0,0", 0},
        {"+CIND: 4,9,0,0", 0},
        {"+CIND: 4,-,0,0", 0},
        {"\r\n+CIND: 4,2,0,0,0,0", 2},      // tag at 2, level at 11
        {"+CIND:4,3,0,0", 0},               // no blank: the position falls on a comma
        {"\r\n\r\n\r\nOK\r\n+CIND: 4,", 0}, // the position lies past the text
        {"+CIND: 4,", 0},
        {"+CIND: 4,4", 4},
        {"OK 4,3,0,0", 0},
        {"", 0},
        {"+CIND: 1,1,0 +CIND: 4,2", 1}, // the first tag counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(signalLevel(c.reply), c.level) << c.reply;
    }
}

TEST(SignalPoll, IgnoresTheEchoAndTakesTheLevelFromTheReply) {
    FakePort port;
    // An echo that already holds a report must not count.
    port.reply(
        join({bytesOf("+CIND: 4,5,0,0\r\n"), bytesOf("\r\n+CIND: 4,3,0,0,0,0\r\n\r\nOK\r\n")}));
    ProtocolTimings timings;
    timings.signalRead = std::chrono::milliseconds{777};
    const SignalReading reading = pollSignal(port, timings);

    EXPECT_EQ(reading.level, 3);
    EXPECT_EQ(reading.reply, "\r\n+CIND: 4,3,0,0,0,0");
    EXPECT_EQ(port.writes(), std::vector<Bytes>{repeat(0xC1, 16)});
    const auto reads = port.reads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].requested, 16u);
    EXPECT_EQ(reads[1].requested, 20u);
    EXPECT_EQ(reads[1].timeout, std::chrono::milliseconds{777});
}

TEST(SignalPoll, PollAfterPollReadsEachReportFromItsStart) {
    // Each report is longer than the 20 bytes a poll takes; the tail that one poll leaves
    // must not be read as the next poll's echo.
    const Bytes report = bytesOf("\r\n+CIND: 4,3,0,0,0,0\r\n\r\nOK\r\n");
    FakePort port;
    for (int poll = 0; poll < 3; ++poll) {
        port.reply(join({repeat(0xC1, 16), report}));
    }
    for (int poll = 0; poll < 3; ++poll) {
        EXPECT_EQ(pollSignal(port, ProtocolTimings{}).level, 3) << "poll " << poll;
    }
    EXPECT_EQ(port.events().front().kind, FakePort::Event::Kind::Purge);
}

TEST(SignalPoll, ReplyEndsAtTheLastByteOrTheFirstZero) {
    struct Case {
        Bytes reply;
        std::string text;
        int level;
    };
    const Case cases[] = {
        {{}, "", 0},
        {bytesOf("+CIND: 1,4"), "+CIND: 1,4", 4},
        {join({bytesOf("+CIND: 1,4"), Bytes{0}, bytesOf("xyz")}), "+CIND: 1,4", 4},
        {join({bytesOf("+CIND: 1,"), Bytes{0}, bytesOf("4")}), "+CIND: 1,", 0},
    };
    for (const Case& c : cases) {
        FakePort port;
        port.reply(join({repeat(0xC1, 16), c.reply}));
        const SignalReading reading = pollSignal(port, ProtocolTimings{});
        EXPECT_EQ(reading.reply, c.text);
        EXPECT_EQ(reading.level, c.level) << c.text;
    }
}

} // namespace
} // namespace krn::test
