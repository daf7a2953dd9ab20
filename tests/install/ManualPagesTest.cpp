/*
 * Keeps the hand-written scdoc manual pages in step with the built programs. Each program is run
 * with --help under the offscreen Qt platform, and every long option, krn570ctl subcommand and
 * krn570sim fault that the help names must appear starred in the matching page. Each built
 * program's --version must print its name and kVersion. Each page's EXIT STATUS section must name
 * exactly the codes of the ExitStatus table, or the three basic codes for the window and the
 * emulated device. The configurator is checked only when its binary exists.
 */
#include "HelpText.h"
#include "RunProcess.h"
#include "Version.h"
#include "util/ExitCode.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace krn::test {
namespace {

// Appends --help to the given arguments. A nonzero exit is recorded as a test failure, but the
// output is still returned so the checks go on.
std::string helpOf(const std::string& program, std::vector<std::string> arguments) {
    arguments.push_back("--help");
    ProcessOptions options;
    options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    const ProcessResult result = runProcess(program, arguments, options);
    EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
    return result.out;
}

std::string ctl() {
    return KRN_BUILD_DIR "/src/cli/krn570ctl";
}

// The manual pages are written by hand; this keeps them from falling behind the programs.
TEST(ManualPages, NameEveryCommandAndOptionThatTheHelpNames) {
    const std::string page = sourceFile("docs/man/krn570ctl.1.scd");
    const std::string help = helpOf(ctl(), {});
    const auto commands = commandNames(help);
    // Requiring at least 12 subcommands keeps a misparsed or empty list from letting the loops
    // below pass with nothing checked.
    ASSERT_GE(commands.size(), 12U) << help;
    for (const std::string& option : longOptions(help)) {
        EXPECT_NE(page.find("*" + option + "*"), std::string::npos) << option;
    }
    for (const std::string& command : commands) {
        // A command must open a line in bold, while an option may appear starred anywhere in the
        // page.
        EXPECT_NE(page.find("\n*" + command + "*"), std::string::npos) << command;
        for (const std::string& option : longOptions(helpOf(ctl(), {command}))) {
            EXPECT_NE(page.find("*" + option + "*"), std::string::npos) << command << " " << option;
        }
    }

    const std::string simPage = sourceFile("docs/man/krn570sim.1.scd");
    const std::string simHelp = helpOf(KRN_BUILD_DIR "/src/sim/krn570sim", {});
    for (const std::string& option : longOptions(simHelp)) {
        EXPECT_NE(simPage.find("*" + option + "*"), std::string::npos) << option;
    }
    // The faults, listed under --fault one a line: "  name[=N]   what it does".
    std::istringstream lines(simHelp.substr(simHelp.find("\n  --fault ") + 1));
    std::string line;
    std::getline(lines, line);
    int faults = 0;
    // The listing skips the --fault line itself and reads the continuation lines indented by 17
    // spaces, stopping at the first line that is less indented.
    while (std::getline(lines, line) && line.rfind("                 ", 0) == 0) {
        std::istringstream words(line);
        std::string fault;
        words >> fault;
        // Cuts off a value suffix, so "image-cut=N" is looked up as *image-cut*.
        fault = fault.substr(0, fault.find('='));
        EXPECT_NE(simPage.find("*" + fault + "*"), std::string::npos) << fault;
        ++faults;
    }
    // At least 10 faults must be found, so a changed indent cannot end the loop early without
    // notice.
    EXPECT_GE(faults, 10) << simHelp;

    const std::filesystem::path gui = KRN_BUILD_DIR "/src/gui/krn570config";
    if (std::filesystem::exists(gui)) {
        const std::string guiPage = sourceFile("docs/man/krn570config.1.scd");
        for (const std::string& option : longOptions(helpOf(gui, {}))) {
            EXPECT_NE(guiPage.find("*" + option + "*"), std::string::npos) << option;
        }
    }
}

TEST(ManualPages, EveryProgramPrintsTheProjectsVersion) {
    for (const char* program : {"krn570ctl", "krn570sim", "krn570config"}) {
        // Maps each program to its build subdirectory under src.
        const std::string dir = std::string(program) == "krn570ctl"   ? "cli"
                                : std::string(program) == "krn570sim" ? "sim"
                                                                      : "gui";
        const std::filesystem::path path =
            std::filesystem::path(KRN_BUILD_DIR) / "src" / dir / program;
        if (!std::filesystem::exists(path)) {
            continue; // the configurator is not built without Qt
        }
        const ProcessResult result = runProcess(path, {"--version"});
        EXPECT_EQ(result.exitCode, 0) << program;
        // The whole output must match, trailing newline included, so any extra text fails.
        EXPECT_EQ(result.out, std::string(program) + " " + kVersion + "\n");
    }
}

// The codes that a page's EXIT STATUS section names ("*0*", "*129*, *130*, *143*").
std::set<int> namedExitStatuses(const std::string& page) {
    const std::size_t begin = page.find("\n# EXIT STATUS\n");
    if (begin == std::string::npos) {
        return {};
    }
    // The section ends at the next top-level heading. If none follows, end is npos and substr
    // takes the rest of the page.
    const std::size_t end = page.find("\n# ", begin + 1);
    const std::string section = page.substr(begin, end - begin);
    std::set<int> named;
    // The first alternative takes a code that opens a line, the second each further code after ",
    // ". For example, "*129*, *130*, *143*" yields 129, 130 and 143.
    const std::regex code(R"(^\*(\d+)\*|, \*(\d+)\*)");
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] != '*') {
            continue; // the meanings, indented
        }
        for (std::sregex_iterator it(line.begin(), line.end(), code), done; it != done; ++it) {
            named.insert(std::stoi((*it)[1].matched ? (*it)[1].str() : (*it)[2].str()));
        }
    }
    return named;
}

// krn570ctl's page names the table's codes, no more and no fewer; the window and the emulated
// device end with the table's success, failure and usage codes, and their pages say so.
TEST(ManualPages, NameTheExitStatusesOfTheTable) {
    std::set<int> table;
    for (const krn::ExitStatus& status : krn::kExitStatuses) {
        // exitStatus turns each table entry's ExitCode into its numeric status.
        table.insert(exitStatus(status.code));
    }
    const std::set<int> ofTheWindowAndTheDevice{
        exitStatus(ExitCode::Success), exitStatus(ExitCode::Failure), exitStatus(ExitCode::Usage)};
    const struct {
        const char* page;
        const std::set<int>& codes;
    } pages[] = {
        {"docs/man/krn570ctl.1.scd", table},
        {"docs/man/krn570config.1.scd", ofTheWindowAndTheDevice},
        {"docs/man/krn570sim.1.scd", ofTheWindowAndTheDevice},
    };
    // The sets are compared as a whole, so a page that names one code too many or too few fails.
    for (const auto& [page, codes] : pages) {
        EXPECT_EQ(namedExitStatuses(sourceFile(page)), codes) << page;
    }
}

} // namespace
} // namespace krn::test
