/*
 * Checks that TerminalText::escaped rewrites bytes a terminal would act on as backslash escapes,
 * while printable ASCII and well-formed UTF-8 pass through. These bytes include control
 * characters, C1 controls in raw or UTF-8 form, and malformed UTF-8. It also checks that
 * krn570ctl's show and diff commands write a text field holding an escape byte unchanged through a
 * pipe but escaped when standard output is a pseudo-terminal.
 */
#include "files/TerminalText.h"

#include "PtyPair.h"
#include "RunProcess.h"
#include "TemporaryDirectory.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

namespace krn::cli {
namespace {

using namespace std::chrono_literals;

TEST(TerminalText, EscapesWhatATerminalWouldObey) {
    // Each pair is the input bytes and the exact text expected back; the explicit length of 8
    // keeps the embedded NUL inside the string instead of ending it there.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, 1+1=2 ~", "plain text, 1+1=2 ~"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"}, // sets the window title
        {"a\tb\r\nc", "a\\tb\\r\\nc"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
        {"\x9b"
         "2J",
         "\\x9b2J"}, // C1 CSI as a Latin-1 byte
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"}, // the same, encoded in UTF-8
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1"},
        {"caf\xe9", "caf\\xe9"},             // Latin-1, not UTF-8
        {"\xc0\xaf", "\\xc0\\xaf"},          // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"\xe2\x82", "\\xe2\\x82"},          // cut short
        {"\\x1b", "\\x1b"},                  // a backslash stays as it is
    };
    for (const auto& [bytes, shown] : cases) {
        // Streaming the expected text names the failing case in the report.
        EXPECT_EQ(TerminalText::escaped(bytes), shown) << shown;
    }
}

TEST(TerminalText, ShowAndDiffEscapeOnATerminalOnly) {
    const test::TemporaryDirectory dir;
    SettingsRecord hostile = SettingsRecord::newDocument();
    hostile.fields.text(Field::FtpServer) = "ftp\x1b[2J";
    ASSERT_TRUE(SaveSettingsFile(dir / "hostile.krn", hostile).ok());
    SettingsRecord plain = SettingsRecord::newDocument();
    ASSERT_TRUE(SaveSettingsFile(dir / "plain.krn", plain).ok());
    // KRN_BUILD_DIR is pasted onto the literal at compile time, so the tool under test is the one
    // from this build.
    const std::string ctl = KRN_BUILD_DIR "/src/cli/krn570ctl";
    const std::string files = (dir / "hostile.krn").string() + " " + (dir / "plain.krn").string();

    // Through a pipe, the bytes as they are.
    auto piped = test::runProcess(ctl, {"show", (dir / "hostile.krn").string()});
    // The raw escape byte must still be there, so a pipe gets the field's bytes untouched.
    EXPECT_NE(piped.out.find("FtpServer: ftp\x1b[2J\n"), std::string::npos) << piped.out;
    piped = test::runProcess(
        ctl, {"diff", (dir / "hostile.krn").string(), (dir / "plain.krn").string()});
    // Diff quotes the value and follows it with its column separator.
    EXPECT_NE(piped.out.find("\"ftp\x1b[2J\" | "), std::string::npos) << piped.out;

    // To a terminal, escaped.
    test::PtyPair pty;
    // The shell moves its own standard output to the terminal side with exec, so both commands
    // write to the pty; the tool's path arrives as $0, and the closing echo END marks where the
    // output stops.
    const std::string toTerminal = "exec >" + pty.terminalPath() + " && \"$0\" show " +
                                   (dir / "hostile.krn").string() + "; \"$0\" diff " + files +
                                   "; echo END";
    const auto run = test::runProcess("/bin/sh", {"-c", toTerminal, ctl});
    std::string shown;
    // The loop reads until END has arrived; an empty receive fails the test instead of waiting
    // forever on output that never comes.
    while (shown.find("END") == std::string::npos) {
        const auto got = pty.receive(1, 5s);
        ASSERT_FALSE(got.empty()) << shown;
        shown.append(got.begin(), got.end());
    }
    EXPECT_EQ(run.err, "");
    EXPECT_NE(shown.find("FtpServer: ftp\\x1b[2J"), std::string::npos) << shown;
    EXPECT_NE(shown.find("FtpServer: \"ftp\\x1b[2J\" | "), std::string::npos) << shown;
    // No escape byte at all may reach the terminal, from either command.
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

} // namespace
} // namespace krn::cli
