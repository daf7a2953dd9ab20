// The device operations over a real pseudo-terminal against the emulated device.

#include "DeviceReplies.h"
#include "SettledLog.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "protocol/ConfigImage.h"
#include "protocol/ConnectionSequence.h"
#include "protocol/ImageTransfer.h"
#include "protocol/MemoryDump.h"
#include "protocol/SignalPoll.h"
#include "serial/SerialPort.h"
#include "serial/SpeedTable.h"

#include <gtest/gtest.h>
#include <memory>

namespace krn::test {
namespace {

using namespace std::chrono_literals;
using Step = HandshakeResult::Step;

// The host clock given to the handshake. start sets the emulated device's clock a day earlier, so
// there is a difference to synchronise.
const LocalDateTime kPcTime{2005, 3, 7, 14, 5, 0};

// Waits short enough for a device that never answers.
ProtocolTimings silentDeviceTimings() {
    // Only the open read and the probe pause are shortened. With ten probes, a silent device costs
    // about ten of each.
    ProtocolTimings timings;
    timings.openRead = 200ms;
    timings.probePause = 10ms;
    return timings;
}

class OperationsOverLine : public ::testing::Test {
protected:
    void start(std::vector<std::string> arguments = {}) {
        // The test's own arguments come first, then the fixed device clock and the log path. The
        // port is opened only after the emulated device is running, at the default speed.
        arguments.insert(arguments.end(), {"--clock", "2005-03-06 09:15", "--log", log().string()});
        m_sim = std::make_unique<SimProcess>(arguments);
        OpenFailure failure;
        m_port = SerialPort::open(m_sim->portPath(), kDefaultSpeedIndex, failure);
        ASSERT_TRUE(m_port) << failure.reason;
    }

    HandshakeResult connect(const ProtocolTimings& timings = {}) {
        return runHandshake(*m_port, m_buffer, timings, [] { return kPcTime; });
    }

    void connected() {
        const HandshakeResult result = connect();
        ASSERT_TRUE(result.ready()) << static_cast<int>(result.failedAt);
        // The purge keeps any leftover handshake bytes out of the next operation.
        m_port->purge();
    }

    // What the device logged of the host's bytes, the port closed first.
    std::string hostLog() {
        // The port is closed before the log is read.
        m_port.reset();
        return settledLog(m_sim->portPath(), log());
    }

    [[nodiscard]] std::filesystem::path log() const { return m_dir / "host.log"; }
    [[nodiscard]] std::filesystem::path dumpFile() const { return m_dir / "KRN570.dmp"; }

    TemporaryDirectory m_dir;
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<SerialPort> m_port;
    TransferBuffer m_buffer;
};

TEST_F(OperationsOverLine, EveryOperationMovesExactlyTheExchangeBytes) {
    start();
    const HandshakeResult handshake = connect();
    ASSERT_TRUE(handshake.ready());
    // The message gives the device's time, then the host time from kPcTime.
    EXPECT_EQ(handshake.message, " Terminal time: 06-03-2005 09:15\n"
                                 "Windows time: 07-03-2005 14:05\n\n\n"
                                 " The time is successfully synchronized");
    m_port->purge();

    // The read that follows the write must return the settings just written, which shows the
    // device kept the image.
    ASSERT_TRUE(writeImage(*m_port, m_buffer, {}, sampleFields()));
    const ImageReadResult read = readImage(*m_port, m_buffer, {});
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(read.checksumMatched);
    EXPECT_EQ(read.fields, sampleFields());

    ASSERT_EQ(dumpMemory(*m_port, m_buffer, {}, dumpFile()), DumpResult::Ok);
    m_port->purge();
    EXPECT_EQ(std::filesystem::file_size(dumpFile()), kDumpBlockSize);

    const SignalReading signal = pollSignal(*m_port, {});
    // The level is the second number after "+CIND: ", here 3.
    EXPECT_EQ(signal.level, 3);
    EXPECT_EQ(signal.reply, "\r\n+CIND: 4,3,0,0,0,0");
    m_port->purge();
    releaseDevice(*m_port, m_buffer);

    const auto payload = image::encodeImage(sampleFields());
    const std::uint32_t sum = image::byteSum(std::span(payload).subspan(image::kPayloadOffset));
    // The device logs each exchange with its byte counts. The clock set carries 07 03 05 14 05,
    // which is kPcTime's day, month, two-digit year, hour and minute. The image write's 16320
    // payload bytes are logged with their sum, computed here over the encoded image from
    // kPayloadOffset on.
    EXPECT_EQ(hostLog(), "probe 16\nclock-read 16\nclock-set 16+5 07 03 05 14 05\nclock-read 16\n"
                         "image-write 16+16320 sum " +
                             std::to_string(sum) +
                             "\nimage-read 16\ndump 16\nsignal 16\nrelease 64\nprobe 16\n");
}

TEST_F(OperationsOverLine, HandshakeFaults) {
    struct Case {
        const char* fault;
        Step failedAt;
        bool synchronized;
    };
    // The mixed probe and mixed trailer still lead to a synchronised handshake. "clock-short"
    // fails at the clock record. "clock-ignore-set" fails no step but is not synchronised either.
    const Case cases[] = {
        {"silent", Step::Probe, false},          {"probe-mixed", Step::None, true},
        {"trailer-mixed", Step::None, true},     {"clock-short", Step::ClockRecord, false},
        {"clock-ignore-set", Step::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case starts a fresh device with a fresh log.
        std::filesystem::remove(log());
        start({"--fault", c.fault});
        const HandshakeResult result = connect(silentDeviceTimings());
        EXPECT_EQ(result.failedAt, c.failedAt);
        EXPECT_EQ(result.synchronized, c.synchronized);
        if (c.failedAt == Step::None && !c.synchronized) {
            // When no step failed but the clock was not synchronised, both times in the message
            // read 06-03-2005 09:15 and the warning follows.
            EXPECT_EQ(result.message, " Terminal time: 06-03-2005 09:15\n"
                                      "Windows time: 06-03-2005 09:15\n\n\n"
                                      "WARNING: Possible problem in clock/calendar!");
        }
    }
}

TEST_F(OperationsOverLine, ASilentDeviceIsProbedTenTimes) {
    start({"--fault", "silent"});
    EXPECT_EQ(connect(silentDeviceTimings()).failedAt, Step::Probe);
    std::string expected;
    // Ten probe markers of 16 bytes each, and nothing after them.
    for (int i = 0; i < 10; ++i) {
        expected += "probe 16\n";
    }
    m_sim.reset(); // the log is complete once the device has ended
    EXPECT_EQ(readFileBytes(log()), expected);
}

TEST_F(OperationsOverLine, TransferFaults) {
    struct Case {
        const char* fault;
        bool readOk;
        bool checksumMatched;
        bool writeOk;
        DumpResult dump;
    };
    // Each fault should touch only its own operation. For example, a cut image fails only the
    // read, while the write and the dump in the same case still succeed.
    const Case cases[] = {
        {"trailer-mixed", true, true, true, DumpResult::Ok},
        {"image-cut=10000", false, false, true, DumpResult::Ok},
        {"image-bad-checksum", true, false, true, DumpResult::Ok},
        {"image-erased", true, false, true, DumpResult::Ok},
        {"write-sum-off", true, true, false, DumpResult::Ok},
        {"dump-cut=50000", true, true, true, DumpResult::TransferFailed},
        {"dump-bad-check", true, true, true, DumpResult::TransferFailed},
        {"dump-zero", true, true, true, DumpResult::Ok},
        {"dump-sum-short", true, true, true, DumpResult::TransferFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        start({"--fault", c.fault});
        connected();
        const ImageReadResult read = readImage(*m_port, m_buffer, {});
        EXPECT_EQ(read.ok, c.readOk);
        EXPECT_EQ(read.checksumMatched, c.checksumMatched);
        // A read with a wrong checksum must not hand back partly decoded settings.
        if (read.ok && !read.checksumMatched) {
            EXPECT_EQ(read.fields, ConfigFields{});
        }
        m_port->purge();
        EXPECT_EQ(writeImage(*m_port, m_buffer, {}, sampleFields()), c.writeOk);
        // An earlier file is put in place before each dump, so a failed dump can be seen to leave
        // it as it was.
        writeFileBytes(dumpFile(), "earlier dump");
        EXPECT_EQ(dumpMemory(*m_port, m_buffer, {}, dumpFile()), c.dump);
        const std::string dump = readFileBytes(dumpFile());
        if (c.dump != DumpResult::Ok) {
            EXPECT_EQ(dump, "earlier dump");
        } else if (std::string(c.fault) == "dump-zero") {
            EXPECT_EQ(dump, std::string(kDumpBlockSize, '\0'));
        }
        m_port->purge();
    }
}

TEST_F(OperationsOverLine, SignalReplyPositionRule) {
    struct Case {
        const char* reply;
        int level;
    };
    // A level of 9 comes back as 0, as does a reply without the "+CIND: " text.
    const Case cases[] = {
        {"+CIND: 4,3,0,0", 3},
        {"+CIND: 4,9,0,0", 0},
        {"\\r\\n+CIND: 1,5,0", 5},
        {"\\r\\n\\r\\n\\r\\n\\r\\n+CIND: 4,", 0}, // the level would lie past the text
        {"OK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        start({"--fault", std::string("signal-reply=") + c.reply});
        connected();
        // A reply shorter than a poll reads ends only at the read's time-out.
        ProtocolTimings timings;
        timings.signalRead = 300ms;
        EXPECT_EQ(pollSignal(*m_port, timings).level, c.level);
    }
}

TEST_F(OperationsOverLine, ADeviceThatVanishesMidTransferEndsItWithAnError) {
    using Operation = bool (*)(Port&, TransferBuffer&, const std::filesystem::path&);
    const std::pair<const char*, Operation> operations[] = {
        {"read", [](Port& port, TransferBuffer& buffer,
                    const std::filesystem::path&) { return readImage(port, buffer, {}).ok; }},
        {"write",
         [](Port& port, TransferBuffer& buffer, const std::filesystem::path&) {
             return writeImage(port, buffer, {}, sampleFields());
         }},
        {"dump",
         [](Port& port, TransferBuffer& buffer, const std::filesystem::path& file) {
             return dumpMemory(port, buffer, {}, file) == DumpResult::Ok;
         }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // The emulated device is started with a fault that makes it disappear partway through a
        // transfer.
        start({"--fault", "vanish=5000"});
        connected();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE(operation(*m_port, m_buffer, dumpFile()));
        // The longest wait any step may add is the 1000 ms of an echo or a first byte.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
        // After the failure, a fresh handshake does not succeed either. The device is released and
        // the port closed before the next case restarts it.
        EXPECT_FALSE(connect(silentDeviceTimings()).ready());
        releaseDevice(*m_port, m_buffer);
        m_port.reset();
    }
    // No dump file is ever written, so a cut-off dump leaves no partial block on disk.
    EXPECT_FALSE(std::filesystem::exists(dumpFile()));
}

} // namespace
} // namespace krn::test
