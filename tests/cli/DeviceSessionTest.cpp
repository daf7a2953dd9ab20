#include "session/ParallelRun.h"
#include "SettledLog.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "serial/SpeedTable.h"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace krn::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// The sessions of krn570ctl in the test's own process, with time-outs that a silent device
// runs out in a fraction of a second instead of forty.
ProtocolTimings shortTimings() {
    ProtocolTimings timings;
    timings.openRead = 200ms;
    timings.probePause = 10ms;
    timings.probeAttempts = 2;
    timings.signalRead = 10s;
    return timings;
}

TEST(DeviceSession, ASilentDeviceIsNotReadyAndTheStepIsNamed) {
    test::SimProcess sim({"--fault", "silent"});
    testing::internal::CaptureStderr();
    const ExitCode result = runOnAllPorts(
        {sim.portPath()}, kDefaultSpeedIndex,
        [](const std::string&) {
            return DeviceJob([](DeviceLink&, PortOutput&) {
                ADD_FAILURE() << "the job of a device that is not ready must not run";
                return ExitCode::Success;
            });
        },
        shortTimings());
    EXPECT_EQ(result, ExitCode::Failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              sim.portPath() + ": Device is not ready! (no answer to the probe)\n");
}

TEST(DeviceSession, AnInterruptionStopsEverySessionAndEachReleasesItsDevice) {
    const test::TemporaryDirectory dir;
    std::vector<std::unique_ptr<test::SimProcess>> sims;
    std::vector<std::string> ports;
    for (const char* name : {"a.log", "b.log"}) {
        // Devices that take the signal query and never answer it: only a stop ends the poll.
        sims.push_back(std::make_unique<test::SimProcess>(
            std::vector<std::string>{"--log", (dir / name).string(), "--fault", "signal-reply="}));
        ports.push_back(sims.back()->portPath());
    }
    std::atomic<int> polling{0};
    testing::internal::CaptureStderr();
    const ExitCode result = runOnAllPorts(
        ports, kDefaultSpeedIndex,
        [&](const std::string&) {
            return DeviceJob([&](DeviceLink& link, PortOutput&) {
                if (++polling == 2) {
                    // As the operator's Ctrl-C, once both are at work: to the process, which
                    // takes it on its watcher thread, not on the session that sends it.
                    ::kill(::getpid(), SIGINT);
                }
                (void)link.pollSignal();
                EXPECT_EQ(link.interruption(), "cancelled");
                return ExitCode::Failure;
            });
        },
        shortTimings());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, ExitCode::Interrupted);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        EXPECT_THAT(errors, HasSubstr(ports[i] + ": interrupted: the device was released\n"));
        EXPECT_THAT(test::settledLog(ports[i], dir / (i == 0 ? "a.log" : "b.log")),
                    EndsWith("release 64\nprobe 16\n"));
    }
}

// An output that failed (a reader gone, a write cut by the signal itself) must not turn the
// operator's Ctrl-C into an ordinary failure, whichever came first.
TEST(Interruption, ASignalsCodeStandsWhateverElseStoppedTheRun) {
    struct Case {
        std::vector<ExitCode> reasons;
        ExitCode exitCode;
    };
    const Case cases[] = {
        {{}, ExitCode::Success},
        {{ExitCode::Failure}, ExitCode::Failure},
        {{ExitCode::Failure, ExitCode::Interrupted}, ExitCode::Interrupted},
        {{ExitCode::Terminated, ExitCode::Failure}, ExitCode::Terminated},
        {{ExitCode::HungUp, ExitCode::Interrupted}, ExitCode::HungUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reasons.size());
        Interruption interruption;
        for (const ExitCode reason : c.reasons) {
            interruption.interrupt(reason);
        }
        EXPECT_EQ(interruption.exitCodeFor(ExitCode::Success), c.exitCode);
    }
}

} // namespace
} // namespace krn::cli
