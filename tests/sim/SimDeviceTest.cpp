/*
 * Runs the emulated device as a separate process and talks to its terminal byte by byte through
 * RawHost. Each marker code must be answered the way the device does: a 16-byte echo, then any
 * payload, such as the BCD clock, the signal reply, a dump block with its checks, or the config
 * image. The test also checks the command log the device writes. It checks that an image written
 * with 0xCB is kept in the --image file across a restart. Finally, it checks that hosts are served
 * one after another, with stray bytes logged as noise.
 */
#include "DumpBlock.h"
#include "RawHost.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "protocol/ConfigImage.h"
#include "protocol/MemoryDump.h"
#include "serial/SerialPort.h"
#include "settings/ConfigFields.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace krn {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::byteTotal;
using test::msbFirst;
using test::SimProcess;
using Host = test::RawHost;

constexpr std::size_t kBlockSize = kDumpBlockSize;
constexpr std::size_t kBlockCheck = sim::kBlockCheckOffset;

TEST(SimDeviceTest, AnswersEveryMarkerAsTheDevice) {
    const test::TemporaryDirectory dir;
    SimProcess sim({"--clock", "2005-03-06 09:15", "--log", (dir / "host.log").string()});
    Host host(sim.portPath());

    host.marker(0xFC);
    // Asking for 17 bytes, one more than the echo, makes any extra byte show up before the 300 ms
    // timeout.
    EXPECT_EQ(host.read(17, 300ms), Bytes(16, 0xFC)) << "the probe answer is its echo alone";

    host.marker(0xCE);
    EXPECT_EQ(host.read(16), Bytes(16, 0xCE));
    // The clock record comes from --clock in BCD, and the echo is sent again after it as a
    // trailer.
    EXPECT_EQ(host.read(5), (Bytes{0x06, 0x03, 0x05, 0x09, 0x15}));
    EXPECT_EQ(host.read(16), Bytes(16, 0xCE));

    host.marker(0xCD);
    EXPECT_EQ(host.read(16), Bytes(16, 0xCD));
    // Clock-set takes five record bytes after its echo and answers with a second echo.
    host.send({0x07, 0x03, 0x05, 0x14, 0x05});
    EXPECT_EQ(host.read(16), Bytes(16, 0xCD));
    host.marker(0xCE);
    const Bytes clock = host.read(37);
    ASSERT_EQ(clock.size(), 37u);
    // The 37 bytes are the echo (16), the record (5) and the trailing echo (16). Offsets 16 to 21
    // pick the record, which must be the one just set.
    EXPECT_EQ(Bytes(clock.begin() + 16, clock.begin() + 21), (Bytes{0x07, 0x03, 0x05, 0x14, 0x05}));

    host.marker(0xC1);
    EXPECT_EQ(host.read(16), Bytes(16, 0xC1));
    const Bytes reply = host.read(20);
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "\r\n+CIND: 4,3,0,0,0,0");

    host.marker(0xCF, 64);
    // The signal reply is longer than the 20 bytes read above, and the two short reads drain what
    // is left of it. The release marker itself gets no answer.
    EXPECT_EQ(host.read(1, 200ms).size() + host.read(100, 200ms).size(), 8u)
        << "only the rest of the indicator report, nothing for the release";

    // Purging drops anything still queued, so the dump answer starts clean.
    host.port().purge();
    host.marker(0xC9);
    EXPECT_EQ(host.read(16), Bytes(16, 0xC9));
    const Bytes block = host.read(kBlockSize + 4, 5s);
    ASSERT_EQ(block.size(), kBlockSize + 4);
    const Bytes data(block.begin(), block.begin() + kBlockSize);
    // Two bytes at kBlockCheck hold, most significant first, the low 16 bits of the sum of the
    // bytes before them. The four bytes after the block hold the sum of the whole block.
    EXPECT_EQ(msbFirst(block, kBlockCheck, 2),
              byteTotal(Bytes(data.begin(), data.begin() + kBlockCheck)) & 0xFFFF);
    EXPECT_EQ(msbFirst(block, kBlockSize), byteTotal(data));
    EXPECT_TRUE(host.read(1, 100ms).empty()) << "no trailer after the block sum";

    // The log has one line per command with its marker length. Clock-set also lists the five bytes
    // it took, in hex.
    EXPECT_EQ(test::readFileBytes(dir / "host.log"),
              "probe 16\nclock-read 16\nclock-set 16+5 07 03 05 14 05\nclock-read 16\n"
              "signal 16\nrelease 64\ndump 16\n");
}

// Reads an image-read answer: echo, kImageSize bytes within 5 s, then the trailing echo. The image
// is returned even if short, so callers check its size.
Bytes readImage(Host& host) {
    host.marker(0xCC);
    EXPECT_EQ(host.read(16), Bytes(16, 0xCC));
    Bytes image = host.read(image::kImageSize, 5s);
    EXPECT_EQ(host.read(16), Bytes(16, 0xCC));
    return image;
}

TEST(SimDeviceTest, WrittenSettingsAreReadBackAndSurviveARestart) {
    const test::TemporaryDirectory dir;
    const std::string imageFile = (dir / "device.img").string();
    ConfigFields fields = ConfigFields::defaults();
    fields.text(Field::FtpServer) = "ftp.example.org";
    fields.FiscalMemoryType = 4;
    const image::Image written = image::encodeImage(fields);
    // Only the bytes from kPayloadOffset on are sent with the write command. The read-back after
    // the restart must still equal the whole encoded image.
    const Bytes payload(written.begin() + image::kPayloadOffset, written.end());
    {
        // Ending this scope stops the first process before the restart reads the file.
        SimProcess sim({"--image", imageFile});
        Host host(sim.portPath());
        const Bytes fresh = readImage(host);
        ASSERT_EQ(fresh.size(), image::kImageSize);
        EXPECT_EQ(image::decode(std::span<const std::uint8_t, image::kImageSize>(fresh)),
                  ConfigFields::defaults());

        host.marker(0xCB);
        EXPECT_EQ(host.read(16), Bytes(16, 0xCB));
        host.send(payload);
        const Bytes answer = host.read(20);
        ASSERT_EQ(answer.size(), 20u);
        // The answer is the payload's byte total as four bytes, most significant first, followed
        // by the echo.
        EXPECT_EQ(msbFirst(answer, 0), byteTotal(payload));
        EXPECT_EQ(Bytes(answer.begin() + 4, answer.end()), Bytes(16, 0xCB));
    }
    SimProcess restarted({"--image", imageFile});
    Host host(restarted.portPath());
    const Bytes back = readImage(host);
    EXPECT_EQ(back, Bytes(written.begin(), written.end()));
}

/// The log once it reads `expected`, or what it holds after a few seconds.
std::string awaitLog(const std::filesystem::path& log, const std::string& expected) {
    // Polls the file every 10 ms for up to 5 s, because the device writes the log on its own
    // schedule.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::string text = test::readFileBytes(log);
    while (text != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        text = test::readFileBytes(log);
    }
    return text;
}

TEST(SimDeviceTest, ServesOneHostAfterAnotherAndLogsNoise) {
    const test::TemporaryDirectory dir;
    SimProcess sim({"--log", (dir / "host.log").string()});
    std::string expected;
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        Host host(sim.portPath());
        if (session == 0) {
            // The run holds the probe and release codes, but each is far too short to be a marker,
            // so the device logs all six bytes as noise.
            host.send({0x00, 0xFC, 0xFC, 0x55, 0xCF, 0xCF}); // no marker: no answer
            expected += "noise 6\n";
        }
        host.marker(0xFC);
        EXPECT_EQ(host.read(16), Bytes(16, 0xFC));
        EXPECT_TRUE(host.read(1, 100ms).empty());
        // The second session sends 65 release bytes. The one beyond 64 shows up as noise.
        host.marker(0xCF, session == 0 ? 64 : 65);
        expected += "probe 16\nrelease 64\n";
        if (session == 1) {
            // A byte after the release counts as noise once the line has been quiet a moment.
            expected += "noise 1\n";
        }
        // A terminal queues what the host wrote until the device reads it, and the next open
        // purges that queue; a real line would have carried the release before the close.
        EXPECT_EQ(awaitLog(dir / "host.log", expected), expected);
    }
}

} // namespace
} // namespace krn
