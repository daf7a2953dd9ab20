/*
 * Runs krn570ctl and the device emulator in separate processes and checks the traces they write.
 * Host and device traces must mirror each other's bytes and match the emulator's log, and a silent
 * device must produce a fixed sequence of probe steps. A killed read must leave only whole lines,
 * and several ports must get one trace each. A trace that cannot be opened and one that cannot be
 * written must end differently. The last tests put a read's standard error on a pseudo-terminal
 * and check the progress percentage and how it is erased. loggedBytes and readOnATerminal reduce a
 * log and a terminal's output to values the tests compare.
 */
#include "ChildProcess.h"
#include "FakePort.h"
#include "session/LineWatch.h"
#include "session/ParallelRun.h"
#include "PtyPair.h"
#include "RunProcess.h"
#include "SettledLog.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "TraceReader.h"
#include "serial/SpeedTable.h"
#include "settings/SettingsFile.h"

#include <algorithm>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

namespace krn::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kCtl = KRN_BUILD_DIR "/src/cli/krn570ctl";

// How many bytes the emulator's log says the host sent: "probe 16", "clock-set 16+5 ...".
std::size_t loggedBytes(const std::string& log) {
    // Each log line starts with a name and a count token of decimal numbers joined by '+', and
    // these are summed; for example "clock-set 16+5 ..." adds 21 to the total.
    std::istringstream lines(log);
    std::string name;
    std::string counts;
    std::size_t total = 0;
    while (lines >> name >> counts) {
        std::istringstream parts(counts);
        for (std::string part; std::getline(parts, part, '+');) {
            total += std::stoul(part);
        }
        // Skipping the rest of the line makes the next extraction start at the following line's
        // name.
        lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return total;
}

// Each test gets its own temporary directory, and path turns a file name inside it into a string
// for command-line arguments.
class Trace : public ::testing::Test {
protected:
    [[nodiscard]] std::string path(const char* name) const { return (m_dir / name).string(); }

    TemporaryDirectory m_dir;
};

TEST_F(Trace, HostAndDeviceTracesHoldTheSameBytesAsTheEmulatorsLog) {
    SettingsRecord record = SettingsRecord::newDocument();
    record.fields.texts[0] = "traced";
    ASSERT_TRUE(SaveSettingsFile(m_dir / "in.krn", record).ok());
    // A read and a verified write are each traced on both sides against a fresh emulator.
    const std::vector<std::vector<std::string>> commands{{"read", path("out.krn")},
                                                         {"write", path("in.krn"), "--verify"}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        // Held in an optional so the emulator can be ended with reset before its trace is read.
        auto sim = std::make_optional<SimProcess>(std::vector<std::string>{
            "--trace", path("device.trace"), "--trace-full", "--log", path("sim.log")});
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(),
                         {"--port", sim->portPath(), "--trace", path("host.trace"), "--trace-full"});
        const ProcessResult result = runProcess(kCtl, arguments);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The settling probe is the last thing the device took and answered.
        const std::string log = settledLog(sim->portPath(), m_dir / "sim.log");
        const Bytes probe(16, 0xFC);
        // The device's trace leaves through a writer thread of its own: it is whole once the
        // device has ended.
        sim.reset();

        const TraceReading host = readTrace(m_dir / "host.trace");
        const TraceReading device = readTrace(m_dir / "device.trace");
        // The settling probe is not in the host trace, so it is added to the host's bytes; the
        // device's written bytes must likewise end with bytes equal to the probe.
        EXPECT_EQ(host.written.size() + probe.size(), loggedBytes(log)) << log;
        EXPECT_EQ(join({host.written, probe}), device.read);
        EXPECT_EQ(join({host.read, probe}), device.written);
        // Timestamps in either trace never go backwards.
        EXPECT_TRUE(std::ranges::is_sorted(host.times));
        EXPECT_TRUE(std::ranges::is_sorted(device.times));
        EXPECT_THAT(host.steps, Contains(StartsWith("image checksum ")));
        EXPECT_THAT(host.steps, Contains("release"));
        EXPECT_THAT(device.steps, Contains("release 64"));
        // Removing the log means the next pass's settledLog sees only that pass's log.
        std::filesystem::remove(m_dir / "sim.log");
    }
}

TEST_F(Trace, ASilentDeviceShowsEachProbeAttemptAndItsTimeOut) {
    SimProcess sim({"--fault", "silent"});
    // Short timings with two attempts make the whole trace predictable enough to match event by
    // event.
    ProtocolTimings timings;
    timings.openRead = 200ms;
    timings.probePause = 10ms;
    timings.probeAttempts = 2;
    std::string error;
    // The watch holds the trace for the one port; if it cannot be opened it comes back empty and
    // error says why.
    const auto watch =
        cli::LineWatch::open({path("silent.trace"), false, true}, {sim.portPath()}, error);
    ASSERT_TRUE(watch) << error;
    // runOnAllPorts runs in this process, so its standard error is captured here instead of
    // through a child.
    testing::internal::CaptureStderr();
    const krn::ExitCode result = cli::runOnAllPorts(
        {sim.portPath()}, kDefaultSpeedIndex, [](const std::string&) { return cli::DeviceJob(); },
        timings, cli::PortOutput::Style::Lines, *watch);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, krn::ExitCode::Failure);
    watch->reportTraceErrors(); // as the command does, once its traces are written

    const std::string& port = sim.portPath();
    EXPECT_THAT(errors,
                HasSubstr(port + ": probe attempt 1 of 2\n" + port + ": probe attempt 2 of 2\n" +
                          port + ": not ready: no answer to the probe\n"));
    const auto written = StartsWith("write 16 bytes in ");
    const auto timedOut = StartsWith("read 0 of 1 byte (time-out 200 ms): timed out after ");
    // The connection first waits for the line to be quiet: one silence of the byte time-out.
    EXPECT_THAT(readTrace(m_dir / "silent.trace").events,
                ElementsAre(StartsWith("open " + port + ": "),
                            StartsWith("step waiting for the line to fall silent, at most "),
                            StartsWith("read 0 bytes (time-out 50 ms): timed out after "),
                            StartsWith("step the line is quiet: 0 bytes thrown away in "),
                            "step probe attempt 1 of 2", written,
                            timedOut, "pause 10 ms", "step probe attempt 2 of 2", written, timedOut,
                            "pause 10 ms", "step not ready: no answer to the probe", "close "));
}

TEST_F(Trace, AReadKilledHalfwayLeavesATraceUpToThatPoint) {
    // Paced, the image takes over four seconds.
    SimProcess sim({"--baud", "38400"});
    ChildProcess ctl(
        kCtl, {"read", path("cut.krn"), "--port", sim.portPath(), "--trace", path("cut.trace")});
    // Once the block has gone on for a second, the trace says how far it has come.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The trace is polled every 20 ms for a progress line, with a 20-second limit, and the tool is
    // then killed so it gets no chance to close or flush anything.
    while (readFileBytes(m_dir / "cut.trace").find("bytes so far") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    ctl.signal(SIGKILL);
    // A death by signal is reported as 128 plus the signal number, here 137.
    EXPECT_EQ(ctl.wait(5s), 128 + SIGKILL);

    const std::string text = readFileBytes(m_dir / "cut.trace");
    const TraceReading reading = parseTrace(text);
    // Even cut off mid-block, every line in the file is complete, the last step is the start of
    // the image read, and no close was recorded.
    EXPECT_TRUE(reading.everyLineEnded) << text;
    EXPECT_THAT(text, HasSubstr("bytes so far"));
    EXPECT_THAT(reading.steps, Contains("the clock keeps the time set"));
    EXPECT_EQ(reading.steps.back(), "image read: 16384 bytes");
    EXPECT_THAT(reading.events, Not(Contains(StartsWith("close"))));
    EXPECT_TRUE(std::ranges::is_sorted(reading.times));
}

TEST_F(Trace, SeveralPortsGetATraceEachNamedAfterThePort) {
    SimProcess first;
    SimProcess second;
    const ProcessResult result =
        runProcess(kCtl, {"connect", "--port", first.portPath(), "--port", second.portPath(),
                          "--trace", path("rack.trace")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const SimProcess* sim : {&first, &second}) {
        // The trace name gets the port path without its leading slash and with its other slashes
        // turned into underscores, so /dev/pts/3 gives rack.dev_pts_3.trace.
        std::string tag = sim->portPath().substr(1);
        std::ranges::replace(tag, '/', '_');
        const TraceReading reading = readTrace(m_dir / ("rack." + tag + ".trace"));
        ASSERT_FALSE(reading.events.empty()) << tag;
        EXPECT_THAT(reading.events.front(), StartsWith("open " + sim->portPath() + ": "));
    }
    // On standard error, which they share, every line names its port.
    const ProcessResult shared = runProcess(
        kCtl, {"connect", "--port", first.portPath(), "--port", second.portPath(), "--trace", "-"});
    ASSERT_EQ(shared.exitCode, 0) << shared.err;
    std::istringstream lines(shared.err);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(line.starts_with(first.portPath() + ": ") ||
                    line.starts_with(second.portPath() + ": "))
            << line;
    }
    // The lower bound keeps an almost empty standard error from passing the prefix check on every
    // line.
    EXPECT_GT(count, 40u);
}

TEST_F(Trace, ATraceThatCannotBeOpenedStopsTheCommandOneThatCannotBeWrittenDoesNot) {
    SimProcess sim({"--log", path("sim.log")});
    const ProcessResult result = runProcess(
        kCtl, {"connect", "--port", sim.portPath(), "--trace", path("no/such/dir/t.trace")});
    // Exit code 3 comes before any port is touched: the emulator's log must exist and still be
    // empty.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_THAT(result.err, HasSubstr("cannot open the trace " + path("no/such/dir/t.trace")));
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(m_dir / "sim.log", error), 0u) << "a port was used";

    // A trace that fills the disk halfway leaves the device's work done, and says so.
    const ProcessResult full =
        runProcess(kCtl, {"connect", "--port", sim.portPath(), "--trace", "/dev/full"});
    EXPECT_EQ(full.exitCode, 0) << full.err;
    EXPECT_THAT(full.err, HasSubstr("the trace is incomplete: /dev/full: No space left on device"));
}

// What a read shows on a terminal that the shell made its standard error, as a user's shell
// does, read as it comes (a terminal that nobody reads would hold the program up).
struct TerminalRun {
    // Stays empty if the child has not ended by the deadline.
    std::optional<int> exitCode;
    std::string shown;
};

TerminalRun readOnATerminal(const std::string& settingsFile, const SimProcess& sim) {
    PtyPair terminal;
    // exec makes bash become the tool, so waiting on the child waits on the tool itself; only its
    // standard error goes to the terminal.
    ChildProcess ctl("/bin/bash", {"-c", "exec " + kCtl + " read " + settingsFile + " --port " +
                                             sim.portPath() + " 2>" + terminal.terminalPath()});
    TerminalRun run;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Reading in 50 ms slices while polling the child without blocking keeps the terminal drained,
    // and one last read after the exit picks up what was left.
    while (!run.exitCode && std::chrono::steady_clock::now() < deadline) {
        const Bytes shown = terminal.receive(4096, 50ms);
        run.shown.append(shown.begin(), shown.end());
        run.exitCode = ctl.wait(0ms);
    }
    const Bytes rest = terminal.receive(1 << 16, 100ms);
    run.shown.append(rest.begin(), rest.end());
    return run;
}

TEST_F(Trace, ATerminalShowsAPercentageLineThatGoesWhenTheTransferEnds) {
    SimProcess sim({"--baud", "115200"});
    const TerminalRun run = readOnATerminal(path("t.krn"), sim);
    EXPECT_EQ(run.exitCode, 0);
    // A midway progress line for the port must have been shown.
    EXPECT_THAT(run.shown, HasSubstr(sim.portPath() + ": image read: 16384 bytes, 50%"));
    EXPECT_THAT(run.shown, Not(HasSubstr("probe attempt"))) << "steps only with --verbose";
    // The output must end by returning the cursor and erasing the line, so the percentage is gone.
    EXPECT_TRUE(run.shown.ends_with("\r\x1b[K")) << run.shown;
}

TEST_F(Trace, ATransferWhoseLineWentAwayLeavesNoPercentageBehind) {
    // No release follows a line that went away, so no later step takes the percentage off.
    SimProcess sim({"--baud", "115200", "--fault", "vanish=8000"});
    const TerminalRun run = readOnATerminal(path("t.krn"), sim);
    // A line that goes away mid-transfer makes the read exit with 1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.shown, HasSubstr("%"));
    // What the terminal shows last, after the last time the line was erased.
    const std::string last = run.shown.substr(run.shown.rfind("\x1b[K") + 3);
    EXPECT_THAT(last, Not(HasSubstr("%"))) << run.shown;
    EXPECT_THAT(last, HasSubstr("went away"));
}

} // namespace
} // namespace krn::test
