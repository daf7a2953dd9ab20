#include "RawHost.h"
#include "RunProcess.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace krn {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(SimProgramTest, LinksItsTerminalAndCleansUpOnEitherSignal) {
    const test::TemporaryDirectory dir;
    const auto link = dir / "krn570";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        test::SimProcess sim({"--link", link.string()});
        ASSERT_EQ(std::filesystem::read_symlink(link), sim.portPath());
        test::RawHost host(link.string());
        host.marker(0xFC);
        EXPECT_EQ(host.read(16), Bytes(16, 0xFC));
        sim.process().signal(signal);
        EXPECT_EQ(sim.process().wait(5s), 0);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
}

TEST(SimProgramTest, EndsPromptlyInTheMiddleOfASlowTransfer) {
    // A dump at 2400 bit/s takes four minutes.
    test::SimProcess sim({"--baud", "2400"});
    test::RawHost host(sim.portPath());
    host.marker(0xC9);
    EXPECT_EQ(host.read(16), Bytes(16, 0xC9));
    sim.process().signal(SIGTERM);
    EXPECT_EQ(sim.process().wait(5s), 0);
}

TEST(SimProgramTest, NoByteOfAnAnswerTheHostCutShortReachesTheNextHost) {
    // On a loaded machine the device can be held up in the middle of a paced dump for as long
    // as a host takes to give up, release it and close, and the next host to open; stopping
    // the device's process does the same at will. The next host's open has emptied its queue
    // already: only the device can keep the rest of the cut answer from reaching it.
    test::SimProcess sim({"--baud", "115200"});
    {
        test::RawHost host(sim.portPath());
        host.marker(0xC9);
        ASSERT_EQ(host.read(16), Bytes(16, 0xC9));
        ASSERT_EQ(host.read(1000).size(), 1000u);
        sim.process().signal(SIGSTOP);
        int status = 0;
        ASSERT_EQ(::waitpid(sim.process().pid(), &status, WUNTRACED), sim.process().pid());
        host.port().purge();
        host.marker(0xCF, 64);
    }
    test::RawHost next(sim.portPath());
    sim.process().signal(SIGCONT);
    next.marker(0xFC);
    EXPECT_EQ(next.read(16), Bytes(16, 0xFC));
    EXPECT_TRUE(next.read(1, 100ms).empty());
}

TEST(SimProgramTest, RefusesBadOptionsWithAReason) {
    const test::TemporaryDirectory dir;
    test::writeFileBytes(dir / "short.img", "not an image");
    test::writeFileBytes(dir / "taken", "a file, not a link");
    // Refused by its size before a byte is read: reading it whole would take 3 GiB of memory.
    test::writeFileBytes(dir / "huge.img", "");
    std::filesystem::resize_file(dir / "huge.img", 3ull << 30);
    // Without a writer, an open that waits would hold the device before its terminal exists.
    ASSERT_EQ(::mkfifo((dir / "fifo.img").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{
             {{"--fault", "no-such-fault"}, 2, "no-such-fault"},
             {{"--fault", "image-cut"}, 2, "=N"},
             {{"--fault", "dump-cut=many"}, 2, "many"},
             {{"--fault", "silent=1"}, 2, "no value"},
             {{"--clock", "2005-13-01 10:00"}, 2, "YYYY-MM-DD"},
             {{"--signal", "12"}, 2, "12"},
             {{"--image", (dir / "short.img").string()}, 1, "12 bytes"},
             {{"--image", dir.path().string()}, 1, "a directory, not an image file"},
             {{"--image", (dir / "huge.img").string()}, 1, "holds 3221225472 bytes"},
             {{"--image", (dir / "fifo.img").string()}, 1, "a FIFO, not an image file"},
             {{"--link", (dir / "taken").string()}, 1, "taken"},
         }) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const auto result = test::runProcess(test::SimProcess::programPath(), c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    }
    EXPECT_EQ(test::readFileBytes(dir / "taken"), "a file, not a link");
    EXPECT_EQ(std::filesystem::status(dir / "fifo.img").type(), std::filesystem::file_type::fifo);
    rusage children{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 50 * 1024) << "kB at most in any of the runs";
}

TEST(SimProgramTest, HelpNamesEveryFault) {
    const auto result = test::runProcess(test::SimProcess::programPath(), {"--help"});
    EXPECT_EQ(result.exitCode, 0);
    for (const char* name : {"silent",         "probe-mixed",
                             "clock-short",    "clock-ignore-set",
                             "image-cut=N",    "image-bad-checksum",
                             "image-erased",   "trailer-mixed",
                             "write-sum-off",  "dump-cut=N",
                             "dump-bad-check", "dump-zero",
                             "dump-sum-short", "signal-reply=TEXT",
                             "vanish=N",       "pause=N",
                             "deaf",           "--link",
                             "--image",        "--baud",
                             "--log",          "--signal",
                             "--clock"}) {
        EXPECT_NE(result.out.find(name), std::string::npos) << name;
    }
}

TEST(SimProgramTest, PacedLineTakesAtLeastTheWireTime) {
    // 2400 bit/s: the 16-byte marker in and its 16-byte echo out are 133 ms on the wire.
    test::SimProcess sim({"--baud", "2400"});
    test::RawHost host(sim.portPath());
    const auto start = std::chrono::steady_clock::now();
    host.marker(0xFC);
    EXPECT_EQ(host.read(16), Bytes(16, 0xFC));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 130ms);
}

TEST(SimProgramTest, PacedImageWriteTakesThePayloadWholeAndAnswersItsSum) {
    // The terminal lets the host's write return while kilobytes of the payload are still
    // queued; the paced line must still take all of it and answer. Whether the answer comes
    // within the host's 1000 ms on a loaded machine is a matter of timing, measured by the
    // benchmark, so the wait here is generous.
    test::SimProcess sim({"--baud", "38400"});
    test::RawHost host(sim.portPath());
    const Bytes payload(16320, 0x5A);
    host.marker(0xCB);
    EXPECT_EQ(host.read(16), Bytes(16, 0xCB));
    host.send(payload);
    const Bytes answer = host.read(20, 10000ms);
    ASSERT_EQ(answer.size(), 20u);
    EXPECT_EQ(test::msbFirst(answer, 0), test::byteTotal(payload));
}

} // namespace
} // namespace krn
