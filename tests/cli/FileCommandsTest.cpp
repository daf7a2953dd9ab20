/*
 * Runs the built krn570ctl binary against files in a fresh temporary directory and checks its file
 * commands: new, show, set, encode, decode and diff, plus help and usage handling. Fixture files
 * are written and read back through the settings core (SaveSettingsFile, OpenSettingsFile,
 * StoreSettings, encodeImage), so each expectation is the core's own output rather than a
 * hand-written byte string. Each test checks the exit code, the exact stderr or stdout text, and
 * whether the file on disk changed.
 */
#include "RunProcess.h"
#include "TemporaryDirectory.h"
#include "protocol/ConfigImage.h"
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace krn {
namespace {

using test::readFileBytes;
using test::writeFileBytes;
using namespace std::string_literals;

// Exit codes the tests expect from the tool: 0 when a command succeeds, 1 when diff finds
// differences, 2 for a usage error and 3 for a file error.
constexpr int kSuccess = 0, kDiffer = 1, kUsage = 2, kFileError = 3;

class FileCommands : public testing::Test {
protected:
    // Starts the tool with the temporary directory as its working directory, so relative names
    // such as "a.krn" resolve inside it. Error texts then echo the name as it was typed, while
    // names built with path() come back absolute.
    test::ProcessResult ctl(const std::vector<std::string>& arguments) {
        test::ProcessOptions options;
        options.workingDirectory = m_dir.path();
        return test::runProcess(KRN_BUILD_DIR "/src/cli/krn570ctl", arguments, options);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    /// Writes a settings file through the core, for contents no command line can carry.
    void save(const std::string& name, const ConfigFields& fields) {
        SettingsRecord record{"", fields};
        // A fatal assertion here returns only from this helper. The calling test keeps running,
        // but gtest still marks it as failed.
        ASSERT_TRUE(SaveSettingsFile(m_dir / name, record).ok());
    }

    ConfigFields opened(const std::string& name) {
        SettingsRecord record;
        // EXPECT rather than ASSERT: a failure is reported with the file name, and the caller then
        // compares whatever record.fields holds.
        EXPECT_TRUE(OpenSettingsFile(m_dir / name, record).ok()) << name;
        return record.fields;
    }

    test::TemporaryDirectory m_dir;
};

// The exact bytes that "new" must produce, serialized from the core's new-document record.
std::string newDocumentFile() {
    std::ostringstream out;
    SettingsRecord record = SettingsRecord::newDocument();
    StoreSettings(out, record);
    return out.str();
}

TEST_F(FileCommands, NewWritesTheDefaultsAndKeepsAnExistingFile) {
    auto result = ctl({"new", "a.krn"});
    EXPECT_EQ(result.exitCode, kSuccess) << result.err;
    EXPECT_EQ(readFileBytes(m_dir / "a.krn"), newDocumentFile());

    // Without --force, an existing file must be refused with a hint that names the option, and it
    // must keep its bytes.
    writeFileBytes(m_dir / "a.krn", "precious");
    result = ctl({"new", "a.krn"});
    EXPECT_EQ(result.exitCode, kFileError);
    EXPECT_NE(result.err.find("--force"), std::string::npos) << result.err;
    EXPECT_EQ(readFileBytes(m_dir / "a.krn"), "precious");

    EXPECT_EQ(ctl({"new", "--force", "a.krn"}).exitCode, kSuccess);
    EXPECT_EQ(readFileBytes(m_dir / "a.krn"), newDocumentFile());

    // A file in a directory that does not exist is reported as "not found", using the relative
    // name as given.
    result = ctl({"new", "missing/a.krn"});
    EXPECT_EQ(result.exitCode, kFileError);
    EXPECT_EQ(result.err, "missing/a.krn was not found.\n");
}

TEST_F(FileCommands, ShowPrintsTheFourteenValuesInOrder) {
    ConfigFields fields = ConfigFields::defaults();
    // A byte above 127 in FtpServer must be printed raw, and a negative FiscalMemoryType must
    // print with its sign.
    fields.text(Field::FtpServer) = "ftp \xE9";
    fields.FiscalMemoryType = -1;
    save("a.krn", fields);
    const auto result = ctl({"show", "a.krn"});
    EXPECT_EQ(result.exitCode, kSuccess) << result.err;
    EXPECT_EQ(result.out, "ApnPassword: vmlt\n"
                          "ApnServer: internet\n"
                          "ApnUserId: agynzw\n"
                          "PdpContext: +CGDCONT=1,\"IP\",\"internet\"\n"
                          "FtpGetPath: \n"
                          "FtpPutPath: \n"
                          "FtpPassword: \n"
                          "FtpServer: ftp \xE9\n"
                          "FtpType: I\n"
                          "FtpUserName: \n"
                          "IspPassword: \n"
                          "IspUserId: \n"
                          "SimPin: 9274\n"
                          "FiscalMemoryType: -1\n");
}

TEST_F(FileCommands, ShowJsonKeepsEveryByte) {
    ConfigFields fields = ConfigFields::defaults();
    std::string everyByte;
    // All 256 byte values, including NUL and the bytes above 127, go into one text field so the
    // JSON output must carry each of them.
    for (int b = 0; b < 256; ++b) {
        everyByte += static_cast<char>(b);
    }
    fields.text(Field::IspPassword) = everyByte;
    fields.FiscalMemoryType = 7;
    save("a.krn", fields);
    const auto result = ctl({"show", "--json", "a.krn"});
    ASSERT_EQ(result.exitCode, kSuccess) << result.err;
    // ordered_json keeps the keys in the order the tool printed them, which the loop below checks
    // against fieldName().
    const auto json = nlohmann::ordered_json::parse(result.out);

    ConfigFields back;
    int position = 0;
    for (const auto& [name, value] : json.items()) {
        ASSERT_EQ(name, fieldName(static_cast<Field>(position++)));
        // FiscalMemoryType is the only integer field here, so any integer value is stored there.
        if (value.is_number_integer()) {
            back.FiscalMemoryType = value.get<std::int32_t>();
            continue;
        }
        // Each character is the byte of its code point.
        const std::string utf8 = value.get<std::string>();
        // position was already advanced when the name was checked, so position - 1 is the field
        // this value belongs to.
        std::string& text = back.text(static_cast<Field>(position - 1));
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            const auto c = static_cast<std::uint8_t>(utf8[i]);
            // Code points up to 0xFF take one UTF-8 byte below 0x80, or two bytes otherwise. For
            // 0xE9, sent as C3 A9: (0xC3 & 0x03) << 6 = 0xC0, and 0xC0 | (0xA9 & 0x3F) = 0xE9.
            text += c < 0x80 ? static_cast<char>(c)
                             : static_cast<char>((c & 0x03) << 6 | (utf8[++i] & 0x3F));
        }
    }
    // Every field must appear exactly once, and in order.
    EXPECT_EQ(position, kFieldCount);
    EXPECT_EQ(back, fields);
}

TEST_F(FileCommands, SetChangesOnlyTheNamedFields) {
    save("a.krn", ConfigFields::defaults());
    // "PdpContext=AT+X=1" checks that only the first '=' splits name from value. "SimPin=" checks
    // that a text field may be set empty.
    const auto result = ctl({"set", "a.krn", "FtpServer=ftp.example.com", "PdpContext=AT+X=1",
                             "FiscalMemoryType=-1", "SimPin="});
    EXPECT_EQ(result.exitCode, kSuccess) << result.err;
    ConfigFields expected = ConfigFields::defaults();
    expected.text(Field::FtpServer) = "ftp.example.com";
    expected.text(Field::PdpContext) = "AT+X=1";
    expected.text(Field::SimPin) = "";
    expected.FiscalMemoryType = -1;
    EXPECT_EQ(opened("a.krn"), expected);
}

TEST_F(FileCommands, SetRefusesBadAssignmentsAndChangesNothing) {
    // Field names are case-sensitive. FiscalMemoryType must be a whole number that fits in 32
    // bits: 2147483648 is one above the int32 maximum.
    const std::pair<std::string, std::string> cases[] = {
        // assignment -> part of the message
        {"Nonsense=1", "unknown field 'Nonsense'"},
        {"apnserver=x", "unknown field 'apnserver'"},
        {"FtpType", "NAME=VALUE"},
        {"FiscalMemoryType=two", "FiscalMemoryType"},
        {"FiscalMemoryType=", "FiscalMemoryType"},
        {"FiscalMemoryType=2147483648", "FiscalMemoryType"},
        {"FiscalMemoryType=1.5", "FiscalMemoryType"},
    };
    save("a.krn", ConfigFields::defaults());
    const std::string before = readFileBytes(m_dir / "a.krn");
    for (const auto& [assignment, message] : cases) {
        // The valid assignment in front must not be saved either.
        const auto result = ctl({"set", "a.krn", "FtpServer=changed", assignment});
        EXPECT_EQ(result.exitCode, kUsage) << assignment;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_EQ(readFileBytes(m_dir / "a.krn"), before) << assignment;
    }
}

TEST_F(FileCommands, FileErrorsUseTheSystemsTexts) {
    writeFileBytes(m_dir / "foreign.krn", "\x05hello and more");
    // The first 50 bytes of a valid file stand for a truncated one. It is reported differently
    // from foreign or empty content.
    writeFileBytes(m_dir / "short.krn", newDocumentFile().substr(0, 50));
    writeFileBytes(m_dir / "empty.krn", "");
    const std::pair<std::string, std::string> cases[] = {
        {"missing.krn", path("missing.krn") + " was not found.\n"},
        {"foreign.krn", path("foreign.krn") + ": Unknown file type!\n"},
        {"short.krn", path("short.krn") + ": Unexpected file format.\n"},
        {"empty.krn", path("empty.krn") + ": Unknown file type!\n"},
    };
    for (const auto& [name, message] : cases) {
        const std::string before = readFileBytes(m_dir / name);
        // Every command that reads a settings file must give the same message for the same bad
        // input.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"show", path(name)},
              std::vector<std::string>{"set", path(name), "SimPin=1"},
              std::vector<std::string>{"encode", path(name), path("out.img")},
              std::vector<std::string>{"diff", path(name), path(name)}}) {
            const auto result = ctl(command);
            EXPECT_EQ(result.exitCode, kFileError) << command[0] << " " << name;
            // Only the start of stderr is compared, so a command may add more detail after the
            // shared text.
            EXPECT_EQ(result.err.substr(0, message.size()), message) << command[0];
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(readFileBytes(m_dir / name), before) << name;
        // A failed encode must not leave a partial image behind.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "out.img"));
    }
}

TEST_F(FileCommands, AFileThatCannotBeOpenedSaysWhyBesideTheSystemsText) {
    // A FIFO with no writer would block an ordinary open for reading, so the tool has to notice it
    // without waiting.
    ASSERT_EQ(::mkfifo((m_dir / "pipe.krn").c_str(), 0600), 0); // no writer: must not wait
    // The link points to itself, so opening it fails with the system's symbolic-link loop error.
    std::filesystem::create_symlink("loop.krn", m_dir / "loop.krn");
    const std::pair<std::string, std::string> cases[] = {
        {"pipe.krn", ": Failed to open document. (a FIFO, not a settings file)\n"},
        {"loop.krn", ": Failed to open document. (Too many levels of symbolic links)\n"},
    };
    for (const auto& [name, message] : cases) {
        const auto result = ctl({"show", name});
        EXPECT_EQ(result.exitCode, kFileError) << name;
        EXPECT_EQ(result.err, name + message);
    }
}

TEST_F(FileCommands, EncodeAndDecodeRoundTrip) {
    ConfigFields fields = ConfigFields::defaults();
    fields.text(Field::FtpServer) = "ftp.example.com";
    fields.FiscalMemoryType = 4;
    save("a.krn", fields);
    auto result = ctl({"encode", "a.krn", "a.img"});
    ASSERT_EQ(result.exitCode, kSuccess) << result.err;
    // The image file must match the core's encoding byte for byte.
    const image::Image expected = image::encodeImage(fields);
    EXPECT_EQ(readFileBytes(m_dir / "a.img"), std::string(expected.begin(), expected.end()));

    result = ctl({"decode", "a.img", "b.krn"});
    ASSERT_EQ(result.exitCode, kSuccess) << result.err;
    EXPECT_EQ(opened("b.krn"), fields);
}

TEST_F(FileCommands, DecodeRefusesWhatIsNotAnImage) {
    const image::Image good = image::encodeImage(ConfigFields::defaults());
    std::string damaged(good.begin(), good.end());
    // Flipping one bit keeps the size right, so only the checksum test can catch it.
    damaged[100] ^= 1;
    const std::pair<std::string, std::string> cases[] = {
        {std::string(good.begin(), good.end() - 1), "16383 bytes"},
        {std::string(good.begin(), good.end()) + "x", "16385 bytes"},
        {"", "0 bytes"},
        {damaged, "checksum"},
    };
    for (const auto& [content, message] : cases) {
        writeFileBytes(m_dir / "x.img", content);
        const auto result = ctl({"decode", "x.img", "out.krn"});
        EXPECT_EQ(result.exitCode, kFileError) << message;
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        // No output file may be created when decoding fails.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "out.krn"));
    }
    EXPECT_EQ(ctl({"decode", "none.img", "out.krn"}).err, "none.img was not found.\n");
}

TEST_F(FileCommands, DiffListsTheFieldsThatDiffer) {
    ConfigFields other = ConfigFields::defaults();
    other.text(Field::ApnServer) = "";
    other.FiscalMemoryType = 2;
    save("a.krn", ConfigFields::defaults());
    save("b.krn", other);
    auto result = ctl({"diff", "a.krn", "b.krn"});
    EXPECT_EQ(result.exitCode, kDiffer);
    // Text values are shown quoted and integers bare, as "Name: first | second". Only the fields
    // that differ are listed, in field order.
    EXPECT_EQ(result.out, "ApnServer: \"internet\" | \"\"\nFiscalMemoryType: 0 | 2\n");

    // Comparing a file with itself exits 0 and prints nothing.
    result = ctl({"diff", "a.krn", "a.krn"});
    EXPECT_EQ(result.exitCode, kSuccess);
    EXPECT_EQ(result.out, "");
}

TEST_F(FileCommands, EveryCommandHasHelpAndUsageErrorsExitTwo) {
    for (const std::string command : {"new", "show", "set", "encode", "decode", "diff"}) {
        const auto help = ctl({command, "--help"});
        EXPECT_EQ(help.exitCode, kSuccess) << command;
        EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
        // A command without its required arguments is a usage error.
        EXPECT_EQ(ctl({command}).exitCode, kUsage) << command;
    }
    EXPECT_EQ(ctl({}).exitCode, kUsage);
    EXPECT_EQ(ctl({"frobnicate"}).exitCode, kUsage);
    // An option that no command knows is a usage error even after a valid command.
    EXPECT_EQ(ctl({"show", "a.krn", "--bogus"}).exitCode, kUsage);
}

} // namespace
} // namespace krn
