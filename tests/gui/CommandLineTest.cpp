/*
 * Checks how the command line is read: which request results (run, help, version or error), which
 * file and trace path it carries, and the texts for help, version and errors, named after the
 * program as typed. A last test runs the built program in a child process with no usable display
 * to show that help and version answer anyway, and that an unknown option exits with code 2.
 */
#include "app/CommandLine.h"

#include "RunProcess.h"
#include "Version.h"

#include <gtest/gtest.h>

namespace krn::gui {
namespace {

using Request = CommandLine::Request;

TEST(CommandLine, ReadsTheFileTraceHelpVersionAndErrors) {
    struct Case {
        QStringList arguments;
        Request request;
        QString file;
        QString trace{};
    };
    // At most one file is taken: a second file or an unknown option is an error, "--" lets a file
    // begin with a dash, and --trace takes its value as the next argument or after "=", but fails
    // with none.
    const Case cases[] = {
        {{}, Request::Run, {}},
        {{"a.krn"}, Request::Run, "a.krn"},
        {{"--", "-dash.krn"}, Request::Run, "-dash.krn"},
        {{"--help"}, Request::Help, {}},
        {{"-h", "a.krn"}, Request::Help, {}},
        {{"-v"}, Request::Version, {}},
        // The first reading sees Qt's options, which it does not know; help still answers.
        {{"-platform", "offscreen", "--version"}, Request::Version, {}},
        {{"-style", "fusion", "--help"}, Request::Help, {}},
        {{"--bogus", "a.krn"}, Request::Error, {}},
        {{"a.krn", "b.krn"}, Request::Error, {}},
        {{"--trace", "line.trace", "a.krn"}, Request::Run, "a.krn", "line.trace"},
        {{"a.krn", "--trace=-"}, Request::Run, "a.krn", "-"},
        {{"--trace"}, Request::Error, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The program path is put first, as it would be in the process's argument list, so the
        // cases list only what follows it.
        const CommandLine line =
            CommandLine::parse(QStringList{"/usr/bin/krn570config"} + c.arguments);
        EXPECT_EQ(line.request, c.request);
        EXPECT_EQ(line.file, c.file);
        EXPECT_EQ(line.trace, c.trace);
    }
}

TEST(CommandLine, TextsNameTheProgramAsTyped) {
    // Only the last part of the path names the program: "/opt/x/krn570config" gives "krn570config"
    // in the usage line.
    const CommandLine help = CommandLine::parse({"/opt/x/krn570config", "--help"});
    EXPECT_TRUE(help.text.startsWith("Usage: krn570config [options] [file]\n"))
        << help.text.toStdString();
    EXPECT_TRUE(help.text.contains("--version"));
    EXPECT_EQ(CommandLine::parse({"krn570config", "--version"}).text,
              QStringLiteral("krn570config %1\n").arg(kVersion));
    const CommandLine error = CommandLine::parse({"krn570config", "--bogus"});
    EXPECT_TRUE(error.text.startsWith("krn570config: Unknown option 'bogus'.\n"))
        << error.text.toStdString();
}

// Help and version must not need a display: a platform that does not exist would abort the
// program the moment it made its QApplication.
TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay) {
    krn::test::ProcessOptions options;
    // A platform that does not exist and empty display variables leave no display to connect to.
    options.environment = {
        {"QT_QPA_PLATFORM", "no-such-platform"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    const auto version =
        krn::test::runProcess(KRN_BUILD_DIR "/src/gui/krn570config", {"--version"}, options);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, std::string("krn570config ") + kVersion + "\n");
    const auto help = krn::test::runProcess(KRN_BUILD_DIR "/src/gui/krn570config", {"-h"}, options);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("[file]"), std::string::npos) << help.out;

    // The error case runs with the offscreen platform; it must exit with code 2 and name the
    // option on standard error.
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    const auto wrong =
        krn::test::runProcess(KRN_BUILD_DIR "/src/gui/krn570config", {"--bogus"}, options);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("Unknown option 'bogus'"), std::string::npos) << wrong.err;
}

} // namespace
} // namespace krn::gui
