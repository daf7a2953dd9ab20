/*
 * Checks the bash completion script by running it under bash for simulated command lines. The
 * offers are compared with what the program itself defines: field names from the settings table,
 * commands and long options from the built krn570ctl's --help output, and rates from the speed
 * table. Port completion is checked against the device nodes present under /dev. Both sides of
 * every comparison are sorted, so the order in which the script offers words does not matter.
 */
#include "HelpText.h"
#include "RunProcess.h"
#include "serial/SpeedTable.h"
#include "settings/ConfigFields.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

namespace krn::test {
namespace {

/// What bash would offer for the last of `words` (the command line so far, program first).
std::vector<std::string> complete(const std::vector<std::string>& words) {
    // Under bash -c, the first argument after the script becomes $0 and the rest become $@. So the
    // completion file is sourced as $0 (exit 9 if that fails), the words form COMP_WORDS, and
    // COMP_CWORD points at the last word.
    const std::string script = R"(source "$0" || exit 9
COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_krn570ctl
printf '%s\n' "${COMPREPLY[@]}")";
    std::vector<std::string> arguments{"-c", script, KRN_SOURCE_DIR "/data/krn570ctl.bash"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const ProcessResult result = runProcess("bash", arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> offered;
    std::istringstream lines(result.out);
    // printf with an empty COMPREPLY still prints one blank line; skipping empty lines turns that
    // into an empty vector.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            offered.push_back(line);
        }
    }
    std::sort(offered.begin(), offered.end());
    return offered;
}

std::vector<std::string> sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
}

std::string ctlHelp(const std::vector<std::string>& arguments) {
    // Only stdout is used; the exit code of the help run is not checked.
    return runProcess(KRN_BUILD_DIR "/src/cli/krn570ctl", arguments).out;
}

TEST(Completion, SetOffersTheFieldNamesWithTheirEqualsSign) {
    std::vector<std::string> ftp, all;
    for (int i = 0; i < kFieldCount; ++i) {
        const std::string name(fieldName(static_cast<Field>(i)));
        all.push_back(name + "=");
        // rfind with position 0 is a prefix test: it is true only for names starting with "Ftp".
        if (name.rfind("Ftp", 0) == 0) {
            ftp.push_back(name + "=");
        }
    }
    EXPECT_EQ(complete({"krn570ctl", "set", "a.krn", "Ftp"}), sorted(ftp));
    EXPECT_EQ(complete({"krn570ctl", "set", "a.krn", ""}), sorted(all));
    // After a finished assignment (bash splits it at "="), the next name.
    EXPECT_EQ(complete({"krn570ctl", "set", "a.krn", "SimPin", "=", "1234", "Fis"}),
              std::vector<std::string>{"FiscalMemoryType="});
    // provision takes them after --set, and its values are no files.
    EXPECT_EQ(complete({"krn570ctl", "provision", "a.krn", "--set", "Sim"}),
              std::vector<std::string>{"SimPin="});
    // A value after "SimPin =" gets no offers at all, not even file names.
    EXPECT_EQ(complete({"krn570ctl", "provision", "a.krn", "--set", "SimPin", "=", ""}),
              std::vector<std::string>{});
}

TEST(Completion, CommandsAndTheirOptionsAreThoseOfTheProgram) {
    const std::string help = ctlHelp({"--help"});
    EXPECT_EQ(complete({"krn570ctl", ""}), sorted(commandNames(help)));
    for (const std::string& command : commandNames(help)) {
        EXPECT_EQ(complete({"krn570ctl", command, "--"}),
                  sorted(longOptions(ctlHelp({command, "--help"}))))
            << command;
    }
    // Before the command: the program's options and those of the device commands.
    const auto early = complete({"krn570ctl", "--"});
    // The early offers need only contain these four; other options may appear as well.
    for (const std::string option : {"--help", "--version", "--port", "--speed"}) {
        EXPECT_NE(std::find(early.begin(), early.end(), option), early.end()) << option;
    }
    EXPECT_EQ(complete({"krn570ctl", "--port", "/dev/null", "con"}),
              std::vector<std::string>{"connect"});
}

TEST(Completion, SpeedOffersTheNineRatesAndPortTheDevices) {
    std::vector<std::string> rates;
    for (const std::int32_t rate : kSpeedTable) {
        rates.push_back(std::to_string(rate));
    }
    EXPECT_EQ(complete({"krn570ctl", "read", "--speed", ""}), sorted(rates));
    // "--speed=11" arrives split at "=", and the prefix 11 must narrow the rates to the single
    // entry 115200.
    EXPECT_EQ(complete({"krn570ctl", "read", "--speed", "=", "11"}),
              std::vector<std::string>{"115200"});

    // Every offer is a device node; a path outside /dev falls back to files.
    for (const std::string& port : complete({"krn570ctl", "connect", "--port", "/dev/tty"})) {
        // If no /dev/tty node exists, the loop checks nothing; each offer must start with the
        // typed prefix and exist.
        EXPECT_EQ(port.rfind("/dev/tty", 0), 0U) << port;
        EXPECT_TRUE(std::filesystem::exists(port)) << port;
    }
    // A prefix outside /dev gets ordinary file-name completion, which here completes to the script
    // file itself.
    EXPECT_EQ(complete({"krn570ctl", "connect", "--port", KRN_SOURCE_DIR "/data/krn570ctl.ba"}),
              std::vector<std::string>{KRN_SOURCE_DIR "/data/krn570ctl.bash"});
}

} // namespace
} // namespace krn::test
