/*
 * Runs the krn570ctl tool as a child process against devices started through SimProcess, and
 * checks its exit codes, output, error texts and the files it leaves. SimProcess takes the
 * simulator's own options, such as --fault, --clock, --log and --signal. A --fault option makes a
 * device misbehave in one way. The device's exchange log shows whether a port was used at all. The
 * fixture writes settings files with non-default fields and keeps those fields, so that a
 * read-back can be compared with them.
 */
#include "RunProcess.h"
#include "SettledLog.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "UserTerminal.h"
#include "settings/SettingsFile.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace krn::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the built krn570ctl binary with the given arguments; the options can set, for example, its
// working directory.
ProcessResult ctl(const std::vector<std::string>& arguments, const ProcessOptions& options = {}) {
    return runProcess(KRN_BUILD_DIR "/src/cli/krn570ctl", arguments, options);
}

// Counts matches that may overlap, because each search restarts one character past the last match:
// "aaa" holds "aa" twice.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class DeviceCommands : public ::testing::Test {
protected:
    // Settings that differ from the defaults in every text and the index.
    std::filesystem::path settingsFile(const std::string& name) {
        // The texts become "value 0", "value 1" and so on, up to kTextFieldCount, and
        // FiscalMemoryType becomes 4; m_written keeps the fields for later comparison.
        SettingsRecord record = SettingsRecord::newDocument();
        for (int i = 0; i < kTextFieldCount; ++i) {
            record.fields.texts[static_cast<std::size_t>(i)] = "value " + std::to_string(i);
        }
        record.fields.FiscalMemoryType = 4;
        m_written = record.fields;
        const auto path = m_dir / name;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; a failed save still fails the test.
        EXPECT_TRUE(SaveSettingsFile(path, record).ok());
        return path;
    }

    // Reads a settings file back into its fields. When the file cannot be opened, the test fails
    // but the fields are still returned.
    ConfigFields load(const std::filesystem::path& path) {
        SettingsRecord record;
        EXPECT_TRUE(OpenSettingsFile(path, record).ok()) << path;
        return record.fields;
    }

    TemporaryDirectory m_dir;
    ConfigFields m_written;
};

TEST_F(DeviceCommands, ConnectPrintsTheClockLinesAndTheSpeed) {
    SimProcess sim;
    const ProcessResult result = ctl({"connect", "--port", sim.portPath(), "--speed", "115200"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string& port = sim.portPath();
    // Every output line starts with the port path; the two spaces after the colon in some lines
    // are part of the expected text.
    EXPECT_THAT(result.out, HasSubstr(port + ":  Terminal time: "));
    EXPECT_THAT(result.out, HasSubstr(port + ": Windows time: "));
    EXPECT_THAT(result.out, HasSubstr(port + ":  The time is successfully synchronized\n"));
    EXPECT_THAT(result.out, HasSubstr(port + ": connected at 115200 bit/s\n"));
}

TEST_F(DeviceCommands, AClockThatDoesNotTakeTheSetIsAWarningNotAFailure) {
    SimProcess sim({"--fault", "clock-ignore-set", "--clock", "2005-03-06 09:15"});
    const ProcessResult result = ctl({"connect", "--port", sim.portPath()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string& port = sim.portPath();
    // The three lines must come together and in this order, in the DD-MM-YYYY form, with times
    // taken from the --clock start given to the device, and the exit code must still be 0.
    EXPECT_THAT(result.out, HasSubstr(port + ":  Terminal time: 06-03-2005 09:15\n" + port +
                                      ": Windows time: 06-03-2005 09:15\n" + port +
                                      ": WARNING: Possible problem in clock/calendar!\n"));
}

TEST_F(DeviceCommands, WriteThenReadBringsTheSettingsBack) {
    SimProcess sim;
    const auto written = settingsFile("written.krn");
    // --verify makes the write read the settings back; a separate read afterwards must then return
    // exactly the fields the fixture wrote.
    const ProcessResult write =
        ctl({"write", "--port", sim.portPath(), written.string(), "--verify"});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    EXPECT_THAT(write.out, HasSubstr(sim.portPath() + ": settings written and verified\n"));

    const auto read = m_dir / "read.krn";
    const ProcessResult result = ctl({"read", "--port", sim.portPath(), read.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(load(read), m_written);
}

TEST_F(DeviceCommands, AnImageWithAWrongChecksumLeavesTheFileAsItWasUnlessTold) {
    SimProcess sim({"--fault", "image-bad-checksum"});
    const auto good = settingsFile("good.krn");
    const std::string before = readFileBytes(good);
    // The same device serves several reads. A bad checksum must leave an existing file unchanged
    // byte for byte and must not create a missing one, with exit code 1 each time.
    ProcessResult result = ctl({"read", "--port", sim.portPath(), good.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(": the device's settings fail their checksum: " +
                                      good.string() + " was not written"));
    EXPECT_EQ(readFileBytes(good), before);
    const auto absent = m_dir / "absent.krn";
    EXPECT_EQ(ctl({"read", "--port", sim.portPath(), absent.string()}).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(absent));
    // An erased device is named as such (its checksum does not match either).
    SimProcess erased({"--fault", "image-erased"});
    result = ctl({"read", "--port", erased.portPath(), good.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr(": the device holds no settings: " + good.string()));
    EXPECT_EQ(readFileBytes(good), before);

    // On request: the empty settings that such an image decodes to.
    result = ctl({"read", "--port", sim.portPath(), "--accept-bad-checksum", good.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Reading is allowed, but the checksum is still mentioned on standard error.
    EXPECT_THAT(result.err, HasSubstr("checksum"));
    EXPECT_EQ(load(good), ConfigFields{});

    // The device took the settings, but what comes back is not them: verify says which differ.
    const ProcessResult verify =
        ctl({"write", "--port", sim.portPath(), settingsFile("w.krn").string(), "--verify"});
    // Read back through the bad checksum, the image again gives empty settings, so the fields
    // written differ. The checks fix the first names listed and the last.
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_THAT(verify.err, HasSubstr(": read back differs: ApnPassword, ApnServer"));
    EXPECT_THAT(verify.err, HasSubstr("SimPin, FiscalMemoryType\n"));
}

TEST_F(DeviceCommands, DeviceFailuresPrintTheSystemTexts) {
    const auto settings = settingsFile("settings.krn");
    struct Case {
        std::vector<std::string> simArguments;
        std::vector<std::string> command; // the port is added
        std::string text;
    };
    // Each case names one fault, the command it breaks, and the exact single error line the tool
    // must print, with exit code 1.
    const Case cases[] = {
        {{"--fault", "clock-short"}, {"connect"}, "Device is not ready! (a short clock record)"},
        {{"--fault", "write-sum-off"}, {"write", settings.string()}, "Error! Repeat the operation"},
        {{"--fault", "image-cut=10000"},
         {"read", (m_dir / "cut.krn").string()},
         "Error! Repeat the operation"},
        {{"--fault", "dump-bad-check"},
         {"dump", (m_dir / "bad.dmp").string()},
         "Error! Repeat the operation"},
        {{"--fault", "dump-cut=50000"},
         {"dump", (m_dir / "bad.dmp").string()},
         "Error! Repeat the operation"},
        {{"--fault", "dump-sum-short"},
         {"dump", (m_dir / "bad.dmp").string()},
         "Error! Repeat the operation"},
    };
    for (const Case& c : cases) {
        // The log is removed before each device starts, so the log read afterwards holds only this
        // case's exchanges.
        std::filesystem::remove(m_dir / "host.log");
        std::vector<std::string> simArguments = c.simArguments;
        simArguments.insert(simArguments.end(), {"--log", (m_dir / "host.log").string()});
        SimProcess sim(simArguments);
        std::vector<std::string> arguments = c.command;
        arguments.insert(arguments.end(), {"--port", sim.portPath()});
        const ProcessResult result = ctl(arguments);
        EXPECT_EQ(result.exitCode, 1) << c.command[0];
        EXPECT_EQ(result.err, sim.portPath() + ": " + c.text + "\n") << c.command[0];
        // A device that is not ready is left without the release; one that failed a transfer
        // is still connected and gets it.
        const std::string log = settledLog(sim.portPath(), m_dir / "host.log");
        const std::string release = "release 64\nprobe 16\n";
        EXPECT_EQ(log.ends_with(release), !c.text.starts_with("Device is not ready!")) << log;
    }
    // No failed read or dump may leave a partial file behind; the three dump cases share bad.dmp.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "cut.krn"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "bad.dmp"));
}

TEST_F(DeviceCommands, APortThatCannotBeOpenedSaysWhy) {
    const std::string absent = (m_dir / "no-such-port").string();
    struct Case {
        std::string port;
        std::string text;
        std::string reason;
    };
    // /dev/null opens but fails the terminal ioctl, so the two cases separate a failed open from a
    // failed set-up. Both must give the system's reason in parentheses.
    const Case cases[] = {
        {absent, "Unable to open comm port!", "No such file or directory"},
        {"/dev/null", "Open Comm Port: UNSUCCESS", "ioctl"}, // opens, but is no terminal
    };
    for (const Case& c : cases) {
        const ProcessResult result = ctl({"connect", "--port", c.port});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, HasSubstr(c.port + ": " + c.text + " ("));
        EXPECT_THAT(result.err, HasSubstr(c.reason));
    }
}

TEST_F(DeviceCommands, ConnectGivesTheTerminalBackWithTheSettingsItHad) {
    SimProcess sim;
    const UserTerminal user(sim.portPath());
    const std::string before = user.settings();
    const ProcessResult result = ctl({"connect", "--port", sim.portPath(), "--speed", "115200"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The terminal settings seen through UserTerminal before connect must equal those seen after
    // it.
    EXPECT_EQ(user.settings(), before);
}

TEST_F(DeviceCommands, AThreadThatCannotStartIsAFailureNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit below leaves";
#endif
    // A stack larger than the address space may hold: no thread can start, the program can.
    SimProcess sim;
    // The shell limits the stack to about 4 GB and virtual memory to about 400 MB, then execs the
    // tool with the rest as its arguments, $0 being the tool's path. The tool must end with code 1
    // and this exact message, not by a signal.
    const ProcessResult result = runProcess(
        "/bin/sh", {"-c", "ulimit -s 4000000 && ulimit -v 400000 && exec \"$0\" \"$@\"",
                    KRN_BUILD_DIR "/src/cli/krn570ctl", "connect", "--port", sim.portPath()});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.err, sim.portPath() + ": cannot start its thread: Resource temporarily "
                                           "unavailable\n");
}

TEST_F(DeviceCommands, DumpWritesKrn570DmpInTheCurrentDirectory) {
    SimProcess sim;
    ProcessOptions options;
    options.workingDirectory = m_dir.path();
    // With no file named, dump writes KRN570.dmp into the working directory, here the test's
    // folder; it must be exactly 57344 bytes.
    const ProcessResult result = ctl({"dump", "--port", sim.portPath()}, options);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(std::filesystem::file_size(m_dir / "KRN570.dmp"), 57344u);
}

// Said before the transfer, which takes minutes at a slow rate, and before the port is opened.
TEST_F(DeviceCommands, ADumpOrSettingsFileThatCannotBeWrittenIsAFileErrorBeforeTheTransfer) {
    SimProcess sim({"--log", (m_dir / "host.log").string()});
    // A directory named KRN570.dmp is in the way of the default dump file.
    std::filesystem::create_directories(m_dir / "KRN570.dmp" / "in-the-way");
    ProcessOptions options;
    options.workingDirectory = m_dir.path();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"dump", "--port", sim.portPath()}, "KRN570.dmp: cannot be written: it is a folder\n"},
        {{"read", "--port", sim.portPath(), "no-such-folder/x.krn"},
         "no-such-folder/x.krn: cannot be written: No such file or directory\n"},
    };
    for (const auto& [arguments, message] : cases) {
        const ProcessResult result = ctl(arguments, options);
        // Both file errors must end with exit code 3 and exactly this one line.
        EXPECT_EQ(result.exitCode, 3) << result.err;
        EXPECT_EQ(result.err, message);
    }
    std::error_code error;
    // The error_code overload of file_size does not throw and returns (uintmax_t)-1 on failure, so
    // this passes only for a log that exists and is empty.
    EXPECT_EQ(std::filesystem::file_size(m_dir / "host.log", error), 0u) << "a port was used";
}

TEST_F(DeviceCommands, SignalPrintsOneLinePerPoll) {
    SimProcess sim({"--signal", "4"});
    // Three polls with no wait between them; each line must carry the level 4 given to the device.
    const ProcessResult result =
        ctl({"signal", "--port", sim.portPath(), "--count", "3", "--interval", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(countOf(result.out, sim.portPath() + ": signal 4 \""), 3u) << result.out;
}

TEST_F(DeviceCommands, UsageAndFileErrorsComeBeforeAnyPortIsOpened) {
    SimProcess sim({"--log", (m_dir / "host.log").string()});
    const std::string port = sim.portPath();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const std::string fifo = (m_dir / "settings.fifo").string();
    // A FIFO as the settings path must be refused without being read.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string alias = (m_dir / "alias0").string();
    // alias0 is a second name for the same terminal, used to check that naming one device twice is
    // refused.
    std::filesystem::create_symlink(port, alias);
    const std::string base = settingsFile("base.krn").string();
    // A text the device would keep only the first 63 bytes of, while it says "written".
    const std::string tooLong = settingsFile("long.krn").string();
    // set needs no port and accepts the 70-byte text; the refusal must come from write.
    ASSERT_EQ(ctl({"set", tooLong, "FtpServer=" + std::string(70, 'f')}).exitCode, 0);
    const std::string rates = "give one of 2400, 4800, 9600, 14400, 19200, 28800, 38400, "
                              "57600, 115200\n";
    // Usage errors must end with 2 and file errors with 3; each message is looked for as a part of
    // standard error.
    const Case cases[] = {
        {{"connect"}, 2, "--port is required"},
        {{"connect", "--port", port, "--speed", "12345"},
         2,
         "--speed: '12345' is not a line speed: " + rates},
        {{"connect", "--port", port, "--speed", "abc"},
         2,
         "--speed: 'abc' is not a line speed: " + rates},
        {{"read", "--port", port}, 2, "FILE is required"},
        {{"signal", "--port", port, "--count", "0"},
         2,
         "--count: 0 is too small: give 1 or more\n"},
        {{"signal", "--port", port, "--count", "2147483648"},
         2,
         "--count: 2147483648 is too large: give at most 2147483647\n"},
        {{"signal", "--port", port, "--interval", "soon"},
         2,
         "--interval: 'soon' is not a whole number\n"},
        {{"write", "--port", port, (m_dir / "missing.krn").string()}, 3, "was not found.\n"},
        {{"write", "--port", port, fifo},
         3,
         fifo + ": Failed to open document. (a FIFO, not a settings file)\n"},
        {{"write", "--port", port, tooLong},
         3,
         tooLong + ": FtpServer is 70 bytes long; the device keeps only the first 63. Nothing "
                   "was written.\n"},
        // Two sessions on one device would fail on each other's lock, one of them halfway.
        {{"connect", "--port", port, "--port", alias},
         2,
         port + " and " + alias + " are the same device; name each device once\n"},
        {{"provision", base, "--port", alias, "--port", port},
         2,
         alias + " and " + port + " are the same device"},
        // Nobody reads the FIFO: the open must not wait for a reader before the device.
        {{"connect", "--port", port, "--trace", fifo}, 3, "nobody reads the FIFO"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = ctl(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.back() << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
    }
    std::error_code error;
    // As above, the log must exist and be empty: none of these cases may reach the device.
    EXPECT_EQ(std::filesystem::file_size(m_dir / "host.log", error), 0u) << "a port was used";
}

TEST_F(DeviceCommands, EightDevicesAtOnceEachGetTheirLineAndOneFailureFailsTheRun) {
    // Eight devices in one write run. Only the one at index 5 rejects the write, so the run ends
    // with 1, while each other port reports success exactly once.
    const auto settings = settingsFile("rack.krn");
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::string> arguments{"write", settings.string(), "--verify"};
    for (int i = 0; i < 8; ++i) {
        sims.push_back(i == 5 ? std::make_unique<SimProcess>(
                                    std::vector<std::string>{"--fault", "write-sum-off"})
                              : std::make_unique<SimProcess>());
        arguments.insert(arguments.end(), {"--port", sims.back()->portPath()});
    }
    const ProcessResult result = ctl(arguments);
    EXPECT_EQ(result.exitCode, 1);
    for (int i = 0; i < 8; ++i) {
        const std::string& port = sims[static_cast<std::size_t>(i)]->portPath();
        if (i == 5) {
            // Standard error must hold only the failing port's line; the other seven print nothing
            // there.
            EXPECT_EQ(result.err, port + ": Error! Repeat the operation\n");
            EXPECT_THAT(result.out, Not(HasSubstr(port + ": settings written")));
        } else {
            EXPECT_EQ(countOf(result.out, port + ": settings written and verified\n"), 1u) << port;
        }
    }
}

TEST_F(DeviceCommands, ReadFromSeveralDevicesNamesAFilePerPort) {
    SimProcess first;
    SimProcess second;
    const ProcessResult result = ctl({"read", (m_dir / "rack.krn").string(), "--port",
                                      first.portPath(), "--port", second.portPath()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const SimProcess* sim : {&first, &second}) {
        // The per-port file name holds the port path without its leading slash, with slashes
        // turned into underscores: /dev/pts/3 gives rack.dev_pts_3.krn.
        std::string tag = sim->portPath().substr(1);
        std::ranges::replace(tag, '/', '_');
        // Each device was started without --image, and each file must hold the default settings.
        EXPECT_EQ(load(m_dir / ("rack." + tag + ".krn")), ConfigFields::defaults()) << tag;
    }
}

// Names as depots have them in Eastern and Western Europe: every file of a run in such a folder,
// under such names (the Windows build runs the same under Wine, tests/windows/under-wine).
TEST_F(DeviceCommands, FoldersAndFilesNamedInCyrillicAndAccentedLettersAreReadWrittenAndTraced) {
    const std::filesystem::path folder = m_dir / "Депо café";
    std::filesystem::create_directories(folder);
    SimProcess sim;
    const std::string settings = (folder / "настройки é.krn").string();
    const std::string trace = (folder / "трасса ü.trace").string();
    // The trace, written to a file under a non-ASCII path, must record the image checksum.
    ProcessResult result = ctl({"read", "--port", sim.portPath(), "--trace", trace, settings});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(load(settings), ConfigFields::defaults());
    EXPECT_THAT(readFileBytes(trace), HasSubstr("image checksum "));

    ProcessOptions inFolder;
    inFolder.workingDirectory = folder;
    // dump writes its default file into the current folder, whose name here is not ASCII.
    result = ctl({"dump", "--port", sim.portPath()}, inFolder);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(std::filesystem::file_size(folder / "KRN570.dmp"), 57344u);

    const std::filesystem::path values = folder / "значения é.csv";
    const std::filesystem::path log = folder / "журнал ü.csv";
    // The values file holds a header line naming SimPin and one line of values.
    writeFileBytes(values, "SimPin\n1111\n");
    result = ctl({"provision", settings, "--port", sim.portPath(), "--values", values.string(),
                  "--ledger", (folder / "реестр.ledger").string(), "--log", log.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The provision log, also under a non-ASCII name, must show the device's outcome as ok.
    EXPECT_THAT(readFileBytes(log), HasSubstr(",ok,"));
}

} // namespace
} // namespace krn::test
