#include "ChildProcess.h"
#include "RunProcess.h"
#include "SettledLog.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace krn::test {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

const std::string kCtl = KRN_BUILD_DIR "/src/cli/krn570ctl";

/// A shell line, so that a test can give the program a closed pipe or a full disk as output.
ProcessResult shell(const std::string& command) {
    return runProcess("bash", {"-c", command});
}

class InterruptedCommands : public ::testing::Test {
protected:
    [[nodiscard]] std::filesystem::path log() const { return m_dir / "host.log"; }
    [[nodiscard]] std::string logArgument() const { return log().string(); }

    TemporaryDirectory m_dir;
};

TEST_F(InterruptedCommands, ASignalMidDumpReleasesTheDeviceWhichAnswersTheNextConnectionAtOnce) {
    struct Case {
        int signal;
        int exitCode;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(c.signal);
        std::filesystem::remove(log());
        // Paced, a dump takes five seconds: long enough to be caught in the middle.
        SimProcess sim({"--baud", "115200", "--log", logArgument()});
        const auto dump = m_dir / "cut.dmp";
        ChildProcess ctl(kCtl, {"dump", "--port", sim.portPath(), dump.string()});
        // The clock lines come before the dump starts.
        for (int line = 0; line < 3; ++line) {
            ASSERT_TRUE(ctl.readLine(10s).has_value());
        }
        std::this_thread::sleep_for(300ms);
        ctl.signal(c.signal);
        EXPECT_EQ(ctl.wait(10s), c.exitCode);
        EXPECT_FALSE(std::filesystem::exists(dump));

        EXPECT_THAT(settledLog(sim.portPath(), log()), EndsWith("release 64\nprobe 16\n"));
        const ProcessResult next = runProcess(kCtl, {"connect", "--port", sim.portPath()});
        EXPECT_EQ(next.exitCode, 0) << next.err;
    }
}

// A Ctrl-C may come in any phase: the probe, a clock exchange, the image. Whatever the device
// still had on its way must not reach the next connection's probe or clock read, at any rate.
// A quiet line is told by silence: a device held up longer than the byte time-out between a
// marker and its answer (an emulator on a machine loaded many times over) answers into the next
// connection all the same, so one round in the campaign may fail; without the wait, a third or
// more did.
TEST_F(InterruptedCommands, AConnectionRightAfterACtrlCInAnyPhaseFindsTheDeviceReady) {
    std::mt19937 random(26);
    std::vector<std::string> failed;
    for (const char* rate : {"2400", "9600", "115200"}) {
        SimProcess sim({"--baud", rate});
        for (int round = 0; round < 6; ++round) {
            const auto after =
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(random));
            ChildProcess ctl(kCtl, {"read", "--port", sim.portPath(), "--speed", std::string(rate),
                                    (m_dir / "cut.krn").string()});
            std::this_thread::sleep_for(after);
            ctl.signal(SIGINT);
            (void)ctl.wait(30s);
            const ProcessResult next = runProcess(
                kCtl, {"connect", "--port", sim.portPath(), "--speed", std::string(rate)});
            if (next.exitCode != 0) {
                failed.push_back(std::string(rate) + " bit/s, Ctrl-C after " +
                                 std::to_string(after.count()) + " ms: " + next.err);
            }
        }
    }
    EXPECT_LE(failed.size(), 1u) << testing::PrintToString(failed);
}

TEST_F(InterruptedCommands, AReaderThatGoesAwayEndsTheCommandAndTheDeviceIsReleased) {
    SimProcess sim({"--log", logArgument()});
    const ProcessResult result =
        shell(kCtl + " signal --port " + sim.portPath() +
              " --count 1000 --interval 20 | head -n 4 >/dev/null;" + " exit ${PIPESTATUS[0]}");
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(settledLog(sim.portPath(), log()), EndsWith("release 64\nprobe 16\n"));
}

// A reader that has stopped reading (a pager left alone) holds the output: a Ctrl-C must still
// end the run, with 130, and release the device.
TEST_F(InterruptedCommands, ACtrlCWhileTheOutputIsHeldUpGivesTheSignalsCode) {
    SimProcess sim({"--log", logArgument()});
    ChildProcess ctl(kCtl,
                     {"signal", "--port", sim.portPath(), "--count", "1000000", "--interval", "0"});
    const std::size_t pipe = ctl.shrinkOutputPipe();
    ASSERT_GT(pipe, 0u);
    ASSERT_TRUE(ctl.readLine(10s).has_value());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Both pages of the pipe in use: the next line waits for a reader that never comes.
    while (ctl.unreadOutput() <= pipe / 2 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(ctl.wait(10ms).has_value()) << "it ended by itself";
    }
    ctl.signal(SIGINT);
    EXPECT_EQ(ctl.wait(10s), 130);
    EXPECT_THAT(settledLog(sim.portPath(), log()), EndsWith("release 64\nprobe 16\n"));
}

TEST_F(InterruptedCommands, AnOutputThatCannotBeWrittenIsAFailure) {
    const auto file = m_dir / "a.krn";
    ASSERT_EQ(runProcess(kCtl, {"new", file.string()}).exitCode, 0);
    const ProcessResult result = shell(kCtl + " show " + file.string() + " >/dev/full");
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.err, HasSubstr("standard output"));
}

TEST_F(InterruptedCommands, ALineThatGoesAwayNamesThePortAndFails) {
    struct Case {
        std::string name;
        std::vector<std::string> simArguments;
        std::vector<std::string> command;
    };
    const Case cases[] = {
        {"mid-dump", {"--fault", "vanish=1000"}, {"dump", (m_dir / "gone.dmp").string()}},
        // The device is killed between two polls; `signal` must not carry on reading zeros.
        {"between polls", {}, {"signal", "--count", "100", "--interval", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(c.simArguments);
        std::string command = kCtl;
        for (const std::string& argument : c.command) {
            command += " " + argument;
        }
        command += " --port " + sim.portPath();
        if (c.command[0] == "signal") {
            command = "( sleep 0.5; kill -9 " + std::to_string(sim.process().pid()) + " ) & " +
                      command + "; status=$?; wait; exit $status";
        }
        const ProcessResult result = shell(command);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_THAT(result.err, HasSubstr("the port " + sim.portPath() + " went away"));
    }
}

} // namespace
} // namespace krn::test
