/*
 * Runs the built krn570ctl binary to check how leniently it reads its command line. Options may
 * come before the command, in both the "--opt value" and the "--opt=value" forms. A mistyped
 * command gets the nearest valid name suggested. The tests also cover the version text, the
 * warnings set gives for values the device cannot keep, and the JSON form of the port list.
 * Serial-port cases talk to a SimProcess port rather than real hardware.
 */
#include "RunProcess.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "Version.h"
#include "settings/SettingsFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace krn::test {
namespace {

using ::testing::HasSubstr;

constexpr int kUsage = 2;

class ForgivingCommandLine : public ::testing::Test {
protected:
    // Same launcher as the file-command tests: the working directory is the temporary one.
    ProcessResult ctl(const std::vector<std::string>& arguments) {
        ProcessOptions options;
        options.workingDirectory = m_dir.path();
        return runProcess(KRN_BUILD_DIR "/src/cli/krn570ctl", arguments, options);
    }

    TemporaryDirectory m_dir;
};

TEST_F(ForgivingCommandLine, OptionsBeforeTheCommandWorkAsAfterIt) {
    SimProcess sim;
    // The port and speed options come before the command name and still apply to connect.
    const ProcessResult connected = ctl({"--port", sim.portPath(), "--speed", "9600", "connect"});
    EXPECT_EQ(connected.exitCode, 0) << connected.err;
    EXPECT_THAT(connected.out, HasSubstr(sim.portPath() + ": connected at 9600 bit/s\n"));

    // The "--port=value" form also works before the command, and the file that read writes must
    // open as a settings file.
    const ProcessResult read = ctl({"--port=" + sim.portPath(), "read", "device.krn"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    SettingsRecord record;
    EXPECT_TRUE(OpenSettingsFile(m_dir / "device.krn", record).ok());

    ASSERT_EQ(ctl({"new", "a.krn"}).exitCode, 0);
    const ProcessResult json = ctl({"--json", "show", "a.krn"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["ApnServer"], "internet");
}

TEST_F(ForgivingCommandLine, AnOptionsValueIsNeverTakenForTheCommand) {
    // "read" is the port here: the command is connect, which cannot open that port.
    const ProcessResult result = ctl({"--port", "read", "connect"});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("read: Unable to open comm port!"));

    // An option that belongs to another command is still refused by the one given.
    EXPECT_EQ(ctl({"--verify", "--port", "/dev/null", "connect"}).exitCode, kUsage);
}

TEST_F(ForgivingCommandLine, AMistypedCommandIsNamedWithTheNearestOne) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"conect", "--port", "/dev/ttyUSB0"},
         "'conect' is not a krn570ctl command. Did you mean "
         "'connect'?"},
        {{"--port", "/dev/ttyUSB0", "wirte", "a.krn"},
         "'wirte' is not a krn570ctl command. Did "
         "you mean 'write'?"},
        {{"Show", "a.krn"}, "Did you mean 'show'?"},
        {{"de", "a.img"}, "Did you mean 'decode'?"},
        {{"port"}, "Did you mean 'ports'?"},
        {{"a.krn"}, "'a.krn' is not a krn570ctl command. The commands are 'new', 'show', "},
        {{"frobnicate"}, "is not a krn570ctl command. The commands are "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const ProcessResult result = ctl(c.arguments);
        EXPECT_EQ(result.exitCode, kUsage);
        EXPECT_THAT(result.err, HasSubstr(c.message));
        // A usage error prints nothing on stdout.
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(ForgivingCommandLine, VersionIsTheProjects) {
    const ProcessResult result = ctl({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string("krn570ctl ") + kVersion + "\n");
}

TEST_F(ForgivingCommandLine, SetWarnsOfWhatTheDeviceCannotKeepAndStillWritesIt) {
    ASSERT_EQ(ctl({"new", "a.krn"}).exitCode, 0);
    // 70 bytes, more than the 63 the device keeps; the 63-byte ApnServer below must give no
    // warning.
    const std::string longServer(70, 's');
    const ProcessResult result =
        ctl({"set", "a.krn", "FtpServer=" + longServer, "FtpPassword=caf\xC3\xA9", "SimPin=1234",
             "FtpServer=" + longServer});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Each field once, in the order named; nothing about a value that fits.
    EXPECT_EQ(result.err,
              "Warning: FtpServer is 70 bytes long; the device keeps only the first 63.\n"
              "Warning: FtpPassword holds bytes above 127, which the device drops: "
              "read back, it ends after its first 3 bytes.\n");
    SettingsRecord record;
    ASSERT_TRUE(OpenSettingsFile(m_dir / "a.krn", record).ok());
    EXPECT_EQ(record.fields.text(Field::FtpServer), longServer);
    EXPECT_EQ(record.fields.text(Field::FtpPassword), "caf\xC3\xA9");

    // A tab counts as a control character. The device drops the value from the first such byte on,
    // so "a\tb" reads back as one byte and "\xE9" reads back empty.
    const ProcessResult tab = ctl({"set", "a.krn", "FtpGetPath=a\tb", "FtpPutPath=\xE9",
                                   "ApnServer=" + std::string(63, 'a')});
    EXPECT_EQ(tab.exitCode, 0);
    EXPECT_EQ(tab.err, "Warning: FtpGetPath holds control characters, which the device drops: "
                       "read back, it ends after its first byte.\n"
                       "Warning: FtpPutPath holds bytes above 127, which the device drops: "
                       "read back, it is empty.\n");
}

TEST_F(ForgivingCommandLine, PortsListsThisMachinesPortsAsJson) {
    const ProcessResult result = ctl({"ports", "--json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto ports = nlohmann::json::parse(result.out);
    ASSERT_TRUE(ports.is_array());
    // The ports found depend on the machine, so only the shape of each entry is checked. An empty
    // array also passes.
    for (const auto& port : ports) {
        EXPECT_TRUE(port["path"].is_string()) << port;
        EXPECT_TRUE(port["byId"].is_array()) << port;
    }
}

} // namespace
} // namespace krn::test
