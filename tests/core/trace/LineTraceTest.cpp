#include "trace/LineTrace.h"

#include "DeviceReplies.h"
#include "FakePort.h"
#include "PtyPair.h"
#include "TemporaryDirectory.h"
#include "TraceReader.h"
#include "protocol/ConfigImage.h"
#include "protocol/DeviceLink.h"
#include "protocol/ImageTransfer.h"
#include "serial/ObservedPort.h"
#include "serial/SerialPort.h"
#include "serial/SpeedTable.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krn::test {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A trace in a file of its own, as the programs write it.
class TraceFile {
public:
    explicit TraceFile(bool full = false) {
        std::string error;
        auto sink = TraceSink::open((m_dir / "line.trace").string(), error);
        m_trace = std::make_shared<LineTrace>(std::move(sink),
                                              LineTrace::Options{"test", "host", "", full});
        m_told = m_trace;
    }

    /// A port that tells this trace of everything done to it.
    [[nodiscard]] std::unique_ptr<Port> watch(std::unique_ptr<Port> port) const {
        return std::make_unique<ObservedPort>(std::move(port),
                                              std::vector<std::shared_ptr<LineObserver>>{m_trace});
    }
    [[nodiscard]] std::vector<std::shared_ptr<LineObserver>> observers() const { return {m_trace}; }
    /// What is in the file once what was told so far is written, while the trace may still be
    /// written to.
    [[nodiscard]] std::string text() const {
        if (const auto trace = m_told.lock()) {
            trace->waitWritten();
        }
        return readFileBytes(m_dir / "line.trace");
    }
    void end() { m_trace.reset(); }

private:
    TemporaryDirectory m_dir;
    std::shared_ptr<LineTrace> m_trace;
    std::weak_ptr<LineTrace> m_told; // the ports that it watches may keep it after end()
};

Bytes imageOf(const ConfigFields& fields) {
    const image::Image image = image::encodeImage(fields);
    return Bytes(image.begin(), image.end());
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

TEST(LineTrace, AnImageReadIsFoldedUnlessTheFullFormIsAsked) {
    const Bytes echo = echoOf(CommandCode::ImageRead);
    const Bytes image = imageOf(sampleFields());
    const std::string checksum = hex32(image::byteSum(std::span(image).subspan(64)));
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full" : "folded");
        TraceFile trace(full);
        auto fake = std::make_unique<FakePort>();
        fake->reply(join({echo, image, echo}));
        const std::unique_ptr<Port> port = trace.watch(std::move(fake));
        TransferBuffer buffer;
        ASSERT_TRUE(readImage(*port, buffer, instantTimings()).ok);
        trace.end();

        const std::string text = trace.text();
        const TraceReading reading = parseTrace(text);
        EXPECT_EQ(reading.steps,
                  (std::vector<std::string>{"image read: 16384 bytes",
                                            "image checksum " + checksum + " matches"}));
        EXPECT_TRUE(std::ranges::is_sorted(reading.times));
        // The block's first byte has the echo's time-out, the rest one run of reads of what has
        // arrived (a byte each from this port), under 50 ms of silence each.
        EXPECT_THAT(text, HasSubstr("read    1 byte (time-out 50 ms)\n"));
        EXPECT_THAT(text, HasSubstr("= 16383 bytes in 16383 reads, "));
        EXPECT_THAT(text, HasSubstr("sum " + hex32(image::byteSum(std::span(image).subspan(1)))));
        if (full) {
            EXPECT_EQ(reading.read, join({echo, image, echo}));
            EXPECT_THAT(text, Not(HasSubstr("left out")));
            EXPECT_GT(lineCount(text), 16384u / 16);
        } else {
            // First two lines, what was left out, last two lines, the run's sum and count.
            EXPECT_THAT(text, HasSubstr("... 16320 bytes in 1020 lines left out"));
            EXPECT_THAT(text, HasSubstr("          3FE0  "));
            EXPECT_THAT(text, HasSubstr("          3FF0  "));
            EXPECT_LT(lineCount(text), 30u);
        }
    }
}

TEST(LineTrace, EachEventIsInTheFileTheMomentItIsTold) {
    TraceFile trace;
    auto fake = std::make_unique<FakePort>();
    fake->feed(repeat(0xAB, 40));
    const std::unique_ptr<Port> port = trace.watch(std::move(fake));
    port->step("probe attempt 1 of 10");
    EXPECT_THAT(trace.text(), HasSubstr("step    probe attempt 1 of 10\n"));
    port->write(markerOf(CommandCode::Probe));
    EXPECT_THAT(trace.text(), HasSubstr("  FC FC FC FC FC FC FC FC  FC FC FC FC FC FC FC FC  |"));
    // A run of one-byte reads shows each line as soon as it is full.
    std::array<std::uint8_t, 1> byte{};
    for (int i = 0; i < 17; ++i) {
        ASSERT_EQ(port->read(byte), 1u);
    }
    EXPECT_EQ(parseTrace(trace.text()).read, repeat(0xAB, 16));
}

// The ways a read of a real line ends short, each said in words a person can act on.
TEST(LineTrace, AShortReadSaysHowItEnded) {
    struct Case {
        const char* name;
        void (*before)(Port&, PtyPair&);
        const char* said;
    };
    const Case cases[] = {
        {"silence", [](Port&, PtyPair&) {},
         "read    0 of 16 bytes (time-out 30 ms): timed out after "},
        {"a few bytes",
         [](Port&, PtyPair& pty) {
             pty.send(Bytes{1, 2, 3});
         },
         "read    3 of 16 bytes (time-out 30 ms): timed out after "},
        {"cancel", [](Port& port, PtyPair&) { port.cancel(); },
         "read    0 of 16 bytes (time-out 30 ms): cancelled after "},
        {"unplugged", [](Port&, PtyPair& pty) { pty.closeMaster(); },
         "read    0 of 16 bytes (time-out 30 ms): the line went away after "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPair pty;
        TraceFile trace;
        OpenFailure failure;
        const std::unique_ptr<Port> port =
            trace.watch(SerialPort::open(pty.terminalPath(), kDefaultSpeedIndex, failure));
        port->setReadTimeout(30ms);
        c.before(*port, pty);
        std::array<std::uint8_t, 16> into{};
        (void)port->read(into);
        EXPECT_THAT(trace.text(), HasSubstr(c.said));
    }
}

TEST(LineTrace, AnOpenShowsTheLineInForceAndEveryOpenAndCloseIsThere) {
    PtyPair pty;
    TraceFile trace;
    OpenFailure failure;
    {
        const auto link = DeviceLink::open(pty.terminalPath(), 6, failure, {}, trace.observers());
        ASSERT_NE(link, nullptr);
        const auto refused =
            DeviceLink::open(pty.terminalPath(), 6, failure, {}, trace.observers());
        EXPECT_EQ(refused, nullptr);
    }
    const TraceReading reading = parseTrace(trace.text());
    ASSERT_EQ(reading.events.size(), 3u);
    EXPECT_EQ(reading.events[0], "open " + pty.terminalPath() +
                                     ": 38400 bit/s, 8 data bits, no parity, 1 stop bit, raw, no "
                                     "flow control, no modem lines");
    EXPECT_THAT(reading.events[1], AllOf(StartsWith("open " + pty.terminalPath() + " failed: "),
                                         HasSubstr("Unable to open comm port!")));
    EXPECT_EQ(reading.events[2], "close ");
}

// A trace holds the SIM PIN: an old trace that others could read is replaced, not written over.
TEST(TraceSink, AnExistingFileIsReplacedByANewOneOnlyItsOwnerMayRead) {
    const TemporaryDirectory dir;
    const auto path = dir / "line.trace";
    writeFileBytes(path, "the old trace");
    ::chmod(path.c_str(), 0644);
    std::filesystem::create_hard_link(path, dir / "kept");
    std::string error;
    {
        const auto sink = TraceSink::open(path.string(), error);
        ASSERT_NE(sink, nullptr) << error;
        sink->write("new\n");
    }
    EXPECT_EQ(readFileBytes(path), "new\n");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(readFileBytes(dir / "kept"), "the old trace"); // another file, left alone
}

// A reader that does not read must hold up neither the writer nor the end of the run.
TEST(TraceSink, AReaderThatDoesNotReadGetsATraceCutAndNobodyWaits) {
    const TemporaryDirectory dir;
    const auto fifo = dir / "trace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(TraceSink::open(fifo.string(), error), nullptr); // nobody reads it yet
    EXPECT_THAT(error, HasSubstr("nobody reads the FIFO"));

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto sink = TraceSink::open(fifo.string(), error);
    ASSERT_NE(sink, nullptr) << error;
    const std::string line(100, 'x');
    for (std::size_t sent = 0; sent < 4 * TraceSink::kQueueLimit; sent += line.size()) {
        sink->write(line + "\n"); // a write that waited for the reader would never end
    }
    EXPECT_THAT(sink->error(), HasSubstr("could not keep up"));
    const auto closing = std::chrono::steady_clock::now();
    sink.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 10s);
    ::close(reader);
}

} // namespace
} // namespace krn::test
