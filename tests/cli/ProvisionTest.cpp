/*
 * Drives the command-line `provision` command end to end, plus the JSON output of `connect` and
 * `signal`. Each test starts simulated serial devices through the Provision fixture, then runs the
 * tool one of two ways: to completion through `ctl`, or as a long-lived `ChildProcess` station
 * that watches a directory and is read line by line with timeouts. The checks cover exit codes,
 * stdout and stderr text, the CSV log read back by `logLines`, the ledger's row summary, per-port
 * traces and the values each device kept as read by `kept`. The tests depend on row n of the
 * values file carrying SimPin "1111", "2222" and so on in turn, and on rows being handed out in
 * file order.
 */
#include "ChildProcess.h"
#include "ProvisionFixture.h"
#include "RunProcess.h"
#include "SettledLog.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "TraceReader.h"
#include "protocol/ConfigImage.h"
#include "provision/records/CsvReader.h"
#include "settings/SettingsFile.h"

#include <algorithm>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace krn::test {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The trace that --trace FILE gives `port` when a run has several ports or watches for them.
std::filesystem::path traceOf(const std::filesystem::path& file, const std::string& port) {
    // Drops the leading '/' and turns the remaining slashes into '_', so the port must be an
    // absolute path. For example, port "/dev/pts/3" with file "/tmp/t.trace" gives tag "dev_pts_3"
    // and the path "/tmp/t.dev_pts_3.trace".
    std::string tag = port.substr(1);
    std::ranges::replace(tag, '/', '_');
    return file.parent_path() / (file.stem().string() + "." + tag + file.extension().string());
}

// Four rows handed out and one left free means the fixture's values file holds five rows.
TEST_F(Provision, FourDevicesEachGetTheirOwnRowAndTheSharedValues) {
    std::vector<std::string> ports;
    for (const char* name : {"a", "b", "c", "d"}) {
        ports.push_back(device(name).portPath());
    }
    const ProcessResult result = ctl(provision(ports));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out,
                HasSubstr("4 provisioned, 0 failed, 0 not started; rows of " + m_pins.string() +
                          " in " + m_ledger.string() + ": 1 free, 4 done\n"));
    const char* pins[] = {"1111", "2222", "3333", "4444"};
    // User "term, b" holds a comma, so this row also checks that a quoted CSV field reaches the
    // device whole.
    const char* users[] = {"term-a", "term, b", "term-c", "term-d"};
    const auto lines = logLines(m_log);
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Devices were named "a" to "d", so index i maps to the name 'a' + i and to row i + 1.
        const ConfigFields fields = kept(std::string(1, static_cast<char>('a' + i)));
        EXPECT_EQ(fields.text(Field::SimPin), pins[i]);
        EXPECT_EQ(fields.text(Field::FtpUserName), users[i]);
        EXPECT_EQ(fields.text(Field::FtpServer), "ftp.example.com");
        EXPECT_THAT(result.out,
                    HasSubstr(ports[i] + ": provisioned with row " + std::to_string(i + 1) + "\n"));
    }
    // Log lines may come in any order, so each line finds its expected PIN through its own "row"
    // column rather than its position.
    for (const auto& line : lines) {
        EXPECT_EQ(line.at("result"), "ok");
        // Row 2, for example, indexes pins[1] = "2222" and takes character 3, so the logged value
        // must be "***2".
        EXPECT_EQ(line.at("SimPin"), std::string("***") + pins[std::stoi(line.at("row")) - 1][3])
            << "masked but for the last digit";
        EXPECT_FALSE(line.at("device_clock").empty());
    }
}

// The write-sum-off fault makes the image write fail after the values were sent. Because the
// device may hold them, its row 3 becomes "spent", not free, and the run exits 1.
TEST_F(Provision, ADeviceThatFailsAfterItsValuesLeftSpendsItsRowAndNoRunGivesItOutAgain) {
    std::vector<std::string> ports{device("a").portPath(), device("b").portPath(),
                                   device("c", {"--fault", "write-sum-off"}).portPath(),
                                   device("d").portPath()};
    const ProcessResult result = ctl(provision(ports));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out,
                HasSubstr("3 provisioned, 1 failed, 0 not started; rows of " + m_pins.string() +
                          " in " + m_ledger.string() + ": 1 free, 3 done, 1 spent\n"));
    EXPECT_THAT(result.err, HasSubstr(ports[2] + ": not provisioned; row 3 is spent: the device "
                                                 "may hold its values\n"));
    EXPECT_EQ(kept("c").text(Field::SimPin), "3333") << "why: the device kept what it was sent";
    const auto lines = logLines(m_log);
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        const bool faulty = line.at("port") == ports[2];
        EXPECT_EQ(line.at("result"), faulty ? "failed" : "ok");
        EXPECT_EQ(line.at("step"), faulty ? "image write" : "");
        EXPECT_EQ(line.at("message"), faulty ? "Error! Repeat the operation" : "");
    }

    // The next run goes on where this one ended; the one after it finds no row.
    const ProcessResult next = ctl(provision({device("e").portPath()}));
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(kept("e").text(Field::SimPin), "5555");
    // Device f gets a log of its own so the test can prove the station never talked to it.
    const std::string last = device("f", {"--log", (m_dir / "f.log").string()}).portPath();
    const ProcessResult none = ctl(provision({last}));
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_THAT(none.err, HasSubstr(last + ": not provisioned: no row of " + m_ledger.string() +
                                    " is free\n"));
    EXPECT_EQ(readFileBytes(m_dir / "f.log"), "") << "a device without a row is not touched";
    // Four lines from the first run and one from e. The refused device f adds no line.
    EXPECT_EQ(logLines(m_log).size(), 5u) << "the log only grows";
}

// One port does not exist, so it fails at "open". The other fails at "connection" because of the
// clock-short fault. Neither sent values, so both rows go back and all five are free.
TEST_F(Provision, ADeviceThatFailsBeforeItsValuesLeftGivesItsRowBack) {
    const std::string absent = (m_dir / "absent").string();
    const std::string clock = device("clock", {"--fault", "clock-short"}).portPath();
    const ProcessResult failed = ctl(provision({absent, clock}));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_THAT(failed.out, HasSubstr("; rows of " + m_pins.string() + " in " + m_ledger.string() +
                                      ": 5 free\n"));
    const auto lines = logLines(m_log);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        const bool open = line.at("port") == absent;
        EXPECT_EQ(line.at("step"), open ? "open" : "connection");
        EXPECT_THAT(failed.err, HasSubstr(line.at("port") + ": not provisioned; row " +
                                          line.at("row") + " is free again\n"));
    }
    // With every row back, the next run starts again at row 1.
    const ProcessResult next = ctl(provision({device("a").portPath()}));
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(kept("a").text(Field::SimPin), "1111");
}

// Every case must fail before any device or ledger is touched. Exit code 2 marks a misuse of the
// arguments and 3 marks an input or file the run cannot use.
TEST_F(Provision, BadInputStopsTheRunBeforeAnyDeviceIsTouched) {
    const std::string port = device("a", {"--log", (m_dir / "host.log").string()}).portPath();
    writeFileBytes(m_dir / "long.csv", "SimPin\n1\n" + std::string(64, '9') + "\n");
    writeFileBytes(m_dir / "high.csv", "FtpUserName\nterminal-\xFC\n");
    writeFileBytes(m_dir / "twice.csv", "SimPin\n1111\n2222\n1111\n");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string error;
    };
    const std::string base = m_base.string();
    const Case cases[] = {
        {{"provision", base, "--values", (m_dir / "long.csv").string()},
         3,
         "line 3: SimPin is 64 bytes long"},
        {{"provision", base, "--values", (m_dir / "high.csv").string()},
         3,
         "line 2: FtpUserName holds bytes above 127"},
        {{"provision", base, "--values", m_pins.string(), "--set", "SimPin=1"},
         2,
         "SimPin is given both by --set and by"},
        {{"provision", base, "--set", "FtpServer=" + std::string(70, 'f')},
         2,
         "--set: FtpServer is 70 bytes long"},
        {{"provision", base, "--set", "Nonsense=1"}, 2, "unknown field 'Nonsense'"},
        {{"provision", (m_dir / "missing.krn").string()}, 3, "missing.krn"},
        {{"provision", base, "--log", (m_dir / "no" / "log.csv").string()},
         3,
         "cannot be opened for appending"},
        {{"provision", base, "--watch-dir", (m_dir / "absent").string()},
         3,
         "absent: cannot be watched"},
        {{"provision", base, "--log", m_log.string(), "--trace", (m_dir / "no" / "t").string()},
         3,
         "cannot open the trace " + (m_dir / "no" / "t").string()},
        {{"provision", base, "--values", m_dir.path().string()}, 3, "is a directory"},
        {{"provision", base, "--values", (m_dir / "twice.csv").string()},
         3,
         "twice.csv: lines 2 and 4 hold the same SimPin; each row needs a key of its own"},
        {{"provision", base, "--values", m_pins.string(), "--log", m_pins.string()},
         2,
         "--log " + m_pins.string() + " is the file of --values"},
        {{"provision", base, "--values", m_pins.string(), "--log",
          (m_ledger.parent_path() / "." / m_ledger.filename()).string()},
         2,
         "is the file of the ledger"},
        {{"provision", base, "--ledger", "postgresql:///x"}, 2, "--ledger goes with --values"},
        {{"provision", base, "--skip-provisioned", "--port", "/dev/null"},
         2,
         "--skip-provisioned goes with --values"},
        {{"provision", base, "--watch-dir", m_dir.path().string(), "--count", "0"},
         2,
         "--count: 0 is too small: give 1 or more"},
        {{"provision", base, "--watch-dir", m_dir.path().string(), "--count", "1", "--port",
          "/dev/null"},
         2,
         "--count 1 is fewer than the 2 ports named"},
    };
    // Each case gets a working device port appended. A failure then comes from the bad input and
    // not from a missing port, and the device's host.log must stay empty.
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--port", port});
        const ProcessResult result = ctl(arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.error << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.error));
    }
    // Two calls that must be rejected as usage errors with exit 2: no port at all, and --count
    // without a watch directory.
    const std::vector<std::vector<std::string>> usage{
        {"provision", base},
        {"provision", base, "--port", port, "--count", "2"},
    };
    for (const auto& arguments : usage) {
        EXPECT_EQ(ctl(arguments).exitCode, 2) << arguments.back();
    }
    // The error_code overload of file_size returns (uintmax_t)-1 on failure, so this check passes
    // only if host.log exists and is empty.
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(m_dir / "host.log", error), 0u) << "a device was touched";
    EXPECT_FALSE(std::filesystem::exists(m_ledger)) << "nor the ledger";
}

// --json puts one object per device on stdout. --log-secrets keeps SimPin unmasked in both the
// JSON and the log.
TEST_F(Provision, JsonTellsEachDeviceAsTheLogDoesAndALogThatFailsStopsTheRun) {
    const std::string port = device("a").portPath();
    const ProcessResult result = ctl(provision({port}, {"--json", "--log-secrets"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object["port"], port);
    EXPECT_EQ(object["result"], "ok");
    EXPECT_EQ(object["row"], 1);
    EXPECT_EQ(object["values"]["SimPin"], "1111");
    EXPECT_EQ(object["values"]["FtpServer"], "ftp.example.com");
    // The device clock reported in JSON must be the very value written to the log.
    EXPECT_EQ(object["deviceClock"], logLines(m_log).at(0).at("device_clock"));
    EXPECT_EQ(logLines(m_log).at(0).at("SimPin"), "1111");
    EXPECT_THAT(result.err, HasSubstr("1 provisioned, 0 failed"))
        << "the summary keeps out of JSON";

    // A device whose record cannot be kept is not reported as done.
    m_log = "/dev/full";
    const ProcessResult full = ctl(provision({port}));
    EXPECT_EQ(full.exitCode, 3);
    EXPECT_THAT(full.err, HasSubstr("/dev/full: cannot be written (No space left on device)"));
}

// A station that watches a directory provisions each new entry in turn. An entry present before it
// started is ignored, and a port that reappears counts as a new device and takes the next row.
TEST_F(Provision, WatchProvisionsEachPortThatAppearsOnceAndAReturningPortAgain) {
    const auto watched = m_dir / "ports";
    std::filesystem::create_directory(watched);
    // The device is linked into the watched directory before the station starts, so it must be
    // left alone.
    device("there", {"--link", (watched / "there").string()}); // plugged in before the start
    ChildProcess station(kCtl, provision({}, {"--watch-dir", watched.string()}));
    // "(no line)" is a sentinel for a 10 s timeout or the end of output. The loops below stop on
    // it instead of blocking.
    const auto next = [&] { return station.readLine(10s).value_or("(no line)"); };
    ASSERT_THAT(next(), HasSubstr("watching " + watched.string() + " for new serial ports"));

    // Each line that names the device's link says what became of it.
    const auto provisioned = [&](const std::string& link) {
        // Skips progress lines for other ports until this link reports a result, or gives up at
        // the sentinel.
        for (std::string line = next(); line != "(no line)"; line = next()) {
            if (line.starts_with(link + ": provisioned")) {
                return line;
            }
        }
        return std::string("(not provisioned)");
    };
    const auto first = (watched / "first").string();
    const auto second = (watched / "second").string();
    device("first", {"--link", first});
    EXPECT_EQ(provisioned(first), first + ": provisioned with row 1");
    device("second", {"--link", second});
    EXPECT_EQ(provisioned(second), second + ": provisioned with row 2");

    // Unplugged and plugged in again: a new device, and its line says so.
    m_sims.pop_back();
    device("second-again", {"--link", second});
    std::string line = next();
    while (line != "(no line)" && !line.starts_with(second + ": a new device")) {
        line = next();
    }
    EXPECT_EQ(line, second + ": a new device: the one before it on this port was provisioned "
                             "with row 2");
    EXPECT_EQ(provisioned(second), second + ": provisioned with row 3");

    // The station exits 0 here because no device failed.
    station.signal(SIGINT); // while it waits: the end of the day, not a failure
    EXPECT_EQ(station.wait(10s), 0);
    EXPECT_EQ(kept("first").text(Field::SimPin), "1111");
    EXPECT_EQ(kept("second").text(Field::SimPin), "2222");
    EXPECT_EQ(kept("second-again").text(Field::SimPin), "3333");
    EXPECT_NE(kept("there").text(Field::SimPin), "1111")
        << "a port present at the start is left alone";
    EXPECT_EQ(logLines(m_log).size(), 3u);
}

// A device named on the command line and plugged into a watched directory under another name
// is one device: a second session on it would fail on the first one's lock.
TEST_F(Provision, AWatchedNameOfADeviceAtWorkStartsNothing) {
    // The slow baud rate keeps "named" at work long enough for the alias0 symlink to be seen while
    // its session is still running.
    const auto watched = m_dir / "ports";
    std::filesystem::create_directory(watched);
    // Paced, its provisioning takes seconds: its second name settles meanwhile.
    const SimProcess& named = device("named", {"--baud", "57600"});
    ChildProcess station(kCtl, provision({named.portPath()}, {"--watch-dir", watched.string()}));
    const auto next = [&] { return station.readLine(20s).value_or("(no line)"); };
    ASSERT_THAT(next(), HasSubstr("watching"));
    std::filesystem::create_symlink(named.portPath(), watched / "alias0");
    // Until "named" reports its result, no line may mention alias0. Reading the alias as a new
    // device would start a second session on the same port.
    std::string line = next();
    while (line != "(no line)" && !line.starts_with(named.portPath() + ": provisioned")) {
        EXPECT_THAT(line, Not(HasSubstr("alias0")));
        line = next();
    }
    EXPECT_EQ(line, named.portPath() + ": provisioned with row 1");
    station.signal(SIGINT);
    EXPECT_EQ(station.wait(10s), 0);
    // Only one log line, so the alias never counted as a device.
    EXPECT_EQ(logLines(m_log).size(), 1u);
}

TEST_F(Provision, WatchEndsAfterCountDevices) {
    const auto watched = m_dir / "ports";
    std::filesystem::create_directory(watched);
    // With --count 1 the station ends by itself after one device and exits 0, so no SIGINT is
    // needed.
    ChildProcess station(kCtl, provision({}, {"--watch-dir", watched.string(), "--count", "1"}));
    ASSERT_THAT(station.readLine(10s).value_or(""), HasSubstr("watching"));
    device("first", {"--link", (watched / "first").string()});
    EXPECT_EQ(station.wait(20s), 0);
    EXPECT_EQ(kept("first").text(Field::SimPin), "1111");
}

TEST_F(Provision, APortThatAppearsWhileNoRowIsFreeWaitsForOne) {
    // The values file is cut to a single row, so only one device can hold a row at any moment.
    writeFileBytes(m_pins, "SimPin\n1111\n");
    const auto watched = m_dir / "ports";
    std::filesystem::create_directory(watched);
    ChildProcess station(kCtl, provision({}, {"--watch-dir", watched.string()}));
    ASSERT_THAT(station.readLine(10s).value_or(""), HasSubstr("watching"));
    // Plugged in at the same moment: the faulty one is told first and takes the only row; the
    // other waits for it, and gets it when the first gives it back (it failed before its
    // values left).
    const std::string faulty = device("faulty", {"--fault", "clock-short"}).portPath();
    const std::string good = device("good").portPath();
    std::filesystem::create_symlink(faulty, watched / "faulty");
    std::filesystem::create_symlink(good, watched / "good");
    // The station ends without a signal. The exit code is 1 because the faulty device failed.
    EXPECT_EQ(station.wait(20s), 1) << "one device failed";
    const auto lines = logLines(m_log);
    ASSERT_EQ(lines.size(), 2u);
    // The log order shows the faulty device was served first, and good then got row 1 once it came
    // back.
    EXPECT_EQ(lines[0].at("port"), (watched / "faulty").string());
    EXPECT_EQ(lines[0].at("result"), "failed");
    EXPECT_EQ(lines[0].at("step"), "connection");
    EXPECT_EQ(lines[1].at("port"), (watched / "good").string());
    EXPECT_EQ(lines[1].at("row"), "1");
    EXPECT_EQ(kept("good").text(Field::SimPin), "1111");
}

// SIGINT during a session stops the run with exit 130, and the interrupted device is still logged
// as a failure at "connection".
TEST_F(Provision, CtrlCWhileADeviceIsAtWorkStopsItAndTheRunSaysSo) {
    const auto watched = m_dir / "ports";
    std::filesystem::create_directory(watched);
    ChildProcess station(kCtl, provision({}, {"--watch-dir", watched.string()}));
    ASSERT_THAT(station.readLine(10s).value_or(""), HasSubstr("watching"));
    // A device that never answers keeps the station probing for ten seconds.
    const auto hostLog = m_dir / "host.log";
    device("silent", {"--fault", "silent", "--log", hostLog.string(), "--link",
                      (watched / "silent").string()});
    // Polls the silent device's host log until the station has sent a probe. This puts the signal
    // inside a session and not while the station waits idle. It gives up after 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (readFileBytes(hostLog).find("probe") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    station.signal(SIGINT);
    EXPECT_EQ(station.wait(10s), 130);
    const auto lines = logLines(m_log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("result"), "failed");
    EXPECT_EQ(lines[0].at("step"), "connection");
}

// With two ports, --trace FILE splits into one file per port named by traceOf. --verbose adds
// step-by-step progress lines on stderr.
TEST_F(Provision, NamedPortsAreTracedAndToldStepByStepAsByTheOtherCommands) {
    const std::vector<std::string> ports{device("a").portPath(), device("b").portPath()};
    const auto trace = m_dir / "t.trace";
    const ProcessResult result = ctl(provision(ports, {"--trace", trace.string(), "--verbose"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& port : ports) {
        SCOPED_TRACE(port);
        EXPECT_THAT(result.err, HasSubstr(port + ": probe attempt 1 of "));
        const TraceReading reading = readTrace(traceOf(trace, port));
        ASSERT_FALSE(reading.events.empty());
        EXPECT_THAT(reading.events.front(), StartsWith("open " + port + ": "));
        EXPECT_THAT(reading.steps, Contains(StartsWith("image write: ")));
        // The image read back is checked for 16384 bytes, and each session's trace must end with
        // "release".
        EXPECT_THAT(reading.steps, Contains(StartsWith("image read: 16384 bytes")));
        EXPECT_EQ(reading.steps.back(), "release");
    }
}

// A watched port keeps one trace file across every device plugged into it. A trace that cannot be
// opened fails only that device, before it is touched.
TEST_F(Provision, AWatchedPortIsTracedFromItsStartAndKeepsItsTraceWhenPluggedInAgain) {
    const auto watched = m_dir / "ports";
    const auto trace = m_dir / "t.trace";
    std::filesystem::create_directory(watched);
    const auto blocked = (watched / "blocked").string();
    const auto port = (watched / "port").string();
    // Where the trace of one port would go, something that is no file: its device must fail
    // untouched, and the station go on.
    std::filesystem::create_directory(traceOf(trace, blocked));
    ChildProcess station(
        kCtl, provision({}, {"--watch-dir", watched.string(), "--trace", trace.string()}));
    ASSERT_THAT(station.readLine(10s).value_or(""), HasSubstr("watching"));
    const auto hostLog = m_dir / "blocked.log";
    device("blocked", {"--link", blocked, "--log", hostLog.string()});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits up to 10 s for blocked's failure to reach the log, so its row is back before "first"
    // appears.
    while (logLines(m_log).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    const auto provisioned = [&] {
        // Reads with a 10 s timeout and stops on the first empty optional.
        for (auto line = station.readLine(10s); line; line = station.readLine(10s)) {
            if (line->starts_with(port + ": provisioned")) {
                return *line;
            }
        }
        return std::string("(not provisioned)");
    };
    device("first", {"--link", port});
    EXPECT_EQ(provisioned(), port + ": provisioned with row 1") << "the row came back";
    m_sims.pop_back(); // unplugged, and the next device plugged into the same socket
    device("second", {"--link", port});
    EXPECT_EQ(provisioned(), port + ": provisioned with row 2");
    station.signal(SIGINT);
    // Exit 1 even after SIGINT, because the blocked device failed.
    EXPECT_EQ(station.wait(10s), 1) << "one device failed";

    const auto lines = logLines(m_log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].at("port"), blocked);
    EXPECT_EQ(lines[0].at("result"), "failed");
    EXPECT_EQ(lines[0].at("step"), "trace");
    EXPECT_THAT(lines[0].at("message"),
                HasSubstr("cannot open the trace " + traceOf(trace, blocked).string() +
                          ": Is a directory"));
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(hostLog, error), 0u) << "the device was touched";

    // Both devices on the port are in its one trace, the first one's lines kept.
    const TraceReading reading = readTrace(traceOf(trace, port));
    std::vector<std::string> opens;
    std::ranges::copy_if(reading.events, std::back_inserter(opens),
                         [](const std::string& event) { return event.starts_with("open "); });
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_THAT(opens, Each(StartsWith("open " + port + ": ")));
    EXPECT_EQ(std::ranges::count(reading.steps, "release"), 2);
}

// `connect --json` prints one JSON object per line, one for each port as it ends. The objects are
// keyed by port because their order is not fixed.
TEST(DeviceCommandsJson, OneObjectAPortAsItEnds) {
    SimProcess good;
    const TemporaryDirectory dir;
    const std::string absent = (dir / "absent").string();
    const ProcessResult result = ctl(
        {"connect", "--json", "--port", good.portPath(), "--port", absent, "--speed", "115200"});
    EXPECT_EQ(result.exitCode, 1);
    std::istringstream lines(result.out);
    std::map<std::string, nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);) {
        const auto object = nlohmann::json::parse(line);
        objects[object["port"]] = object;
    }
    ASSERT_EQ(objects.size(), 2u) << result.out;
    EXPECT_EQ(objects[good.portPath()]["result"], "ok");
    EXPECT_EQ(objects[good.portPath()]["speed"], 115200);
    EXPECT_EQ(objects[good.portPath()]["clockSynchronized"], true);
    EXPECT_EQ(objects[absent]["result"], "failed");
    EXPECT_EQ(objects[absent]["step"], "open");
    EXPECT_THAT(objects[absent]["message"].get<std::string>(),
                HasSubstr("Unable to open comm port! ("));
    // The absent port failed at "open" before any clock was read, so deviceClock is null rather
    // than missing or empty.
    EXPECT_TRUE(objects[absent]["deviceClock"].is_null());

    // `signal --count 2 --interval 0` takes two readings at once. Its JSON lists both levels in
    // one array.
    const ProcessResult signal =
        ctl({"signal", "--json", "--port", good.portPath(), "--count", "2", "--interval", "0"});
    ASSERT_EQ(signal.exitCode, 0) << signal.err;
    EXPECT_EQ(nlohmann::json::parse(signal.out)["levels"], nlohmann::json::array({3, 3}));
}

} // namespace
} // namespace krn::test
