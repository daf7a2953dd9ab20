/*
 * Checks that the krn570ctl tool writes its output correctly to targets that are not ordinary
 * files: standard output, a FIFO and a character device. It also checks that saves killed partway
 * leave no temporary file behind. The fixture stores one set of fields as both a settings file and
 * an image in a temporary directory. writers() pairs each file-writing command with the exact
 * bytes it must produce, and each test runs those commands against its own target. Readers of
 * FIFOs and terminals run on separate threads because opening or writing such targets blocks until
 * the other end is present.
 */
#include "ChildProcess.h"
#include "PtyPair.h"
#include "RunProcess.h"
#include "SimProcess.h"
#include "TemporaryDirectory.h"
#include "protocol/ConfigImage.h"
#include "settings/SettingsFile.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace krn {
namespace {

using namespace std::chrono_literals;
using test::readFileBytes;
using test::writeFileBytes;

constexpr const char* kCtl = KRN_BUILD_DIR "/src/cli/krn570ctl";

// Expected output for settings-writing commands: the bytes StoreSettings emits for these fields,
// captured in memory.
std::string settingsBytes(const ConfigFields& fields) {
    SettingsRecord record{"", fields};
    std::ostringstream out;
    StoreSettings(out, record);
    return out.str();
}

// Copies the encoded image into a string so it compares directly with captured process output.
std::string imageBytes(const ConfigFields& fields) {
    const image::Image image = image::encodeImage(fields);
    return {image.begin(), image.end()};
}

/// Everything written to a FIFO until its writer closes it, read while a command runs.
std::future<std::string> readFifo(const std::filesystem::path& fifo) {
    // std::launch::async starts the thread at once. A read-only open of a FIFO blocks until a
    // writer opens it, so the reader must exist before the command runs. read returns 0 once the
    // last writer closes, which ends the loop.
    return std::async(std::launch::async, [fifo] {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        std::string all;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
            all.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fd);
        return all;
    });
}

class OutputTargets : public testing::Test {
protected:
    OutputTargets() {
        m_fields = ConfigFields::defaults();
        m_fields.text(Field::FtpServer) = "ftp.example.com\n"; // a line end a tty would change
        m_fields.FiscalMemoryType = 3;
        writeFileBytes(m_dir / "a.krn", settingsBytes(m_fields));
        writeFileBytes(m_dir / "a.img", imageBytes(m_fields));
    }

    // Runs in the temporary directory so relative names such as a.krn resolve to the fixture's
    // files.
    test::ProcessResult ctl(const std::vector<std::string>& arguments) const {
        test::ProcessOptions options;
        options.workingDirectory = m_dir.path();
        return test::runProcess(kCtl, arguments, options);
    }

    /// Each command that writes a file, its output named `target`, and the bytes it writes.
    [[nodiscard]] std::vector<std::pair<std::vector<std::string>, std::string>>
    writers(const std::string& target) const {
        // Decode is expected to yield the image round trip of m_fields, not m_fields itself, so
        // only what the image carries is compared.
        const std::string decoded = settingsBytes(image::decode(image::encodeImage(m_fields)));
        const std::string fresh = settingsBytes(SettingsRecord::newDocument().fields);
        return {
            {{"encode", "a.krn", target}, imageBytes(m_fields)},
            {{"decode", "a.img", target}, decoded},
            {{"new", "--force", target}, fresh},
            {{"new", target}, fresh}, // nothing to lose, so no --force needed
        };
    }

    test::TemporaryDirectory m_dir;
    ConfigFields m_fields;
};

TEST_F(OutputTargets, StandardOutputGetsTheBytesAndNothingElse) {
    for (const std::string target : {"-", "/dev/stdout"}) {
        for (const auto& [arguments, expected] : writers(target)) {
            SCOPED_TRACE(arguments[0] + " " + target);
            const auto result = ctl(arguments);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, expected);
        }
    }
    // "-" must mean standard output, never a file literally named "-".
    EXPECT_FALSE(std::filesystem::exists(m_dir / "-"));

    // Standard output sent to a file with ">>": the file grows, as the shell was told.
    writeFileBytes(m_dir / "log", "kept|");
    test::ProcessOptions options;
    options.workingDirectory = m_dir.path();
    const auto appended =
        test::runProcess("/bin/sh", {"-c", "exec \"$0\" new /dev/stdout >>log", kCtl}, options);
    EXPECT_EQ(appended.exitCode, 0) << appended.err;
    EXPECT_EQ(readFileBytes(m_dir / "log"), "kept|" + settingsBytes(ConfigFields::defaults()));
}

TEST_F(OutputTargets, AFifoStaysAFifoAndItsReaderGetsTheBytes) {
    const auto fifo = m_dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [arguments, expected] : writers(fifo.string())) {
        SCOPED_TRACE(arguments[0]);
        // A fresh reader is needed for each command, because the previous writer's close ended the
        // last read.
        auto reader = readFifo(fifo);
        const auto result = ctl(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(reader.get(), expected);
        // Fails if the tool replaced the FIFO with a regular file instead of writing into it.
        EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo);
    }
}

TEST_F(OutputTargets, ACharacterDeviceStaysOneAndGetsTheBytes) {
    // A terminal stands for /dev/null and its kin: a device node that a test may own.
    test::PtyPair pty;
    const int terminal = ::open(pty.terminalPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(terminal, &raw), 0);
    cfmakeraw(&raw);
    // Raw mode clears output processing, so the newline in FtpServer reaches the other side
    // unchanged instead of being translated by the line discipline.
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);
    for (const auto& [arguments, expected] : writers(pty.terminalPath())) {
        SCOPED_TRACE(arguments[0]);
        // Writes to the pty can block until the test drains the other side, so the command runs
        // concurrently; its arguments are copied into the lambda.
        auto run = std::async(std::launch::async, [&, args = arguments] { return ctl(args); });
        const auto got = pty.receive(expected.size(), 10s);
        EXPECT_EQ(std::string(got.begin(), got.end()), expected);
        const auto result = run.get();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(std::filesystem::status(pty.terminalPath()).type(),
                  std::filesystem::file_type::character);
    }
    ::close(terminal);
}

TEST_F(OutputTargets, DeviceCommandsWriteToStandardOutputOrAFifo) {
    test::SimProcess sim;
    const auto read = ctl({"read", "--port", sim.portPath(), "-"});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, settingsBytes(ConfigFields::defaults()));
    // The result lines make way for the file's bytes.
    EXPECT_NE(read.err.find(sim.portPath() + ": settings read into /dev/stdout\n"),
              std::string::npos)
        << read.err;

    const auto fifo = m_dir / "dump.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reader = readFifo(fifo);
    const auto dump = ctl({"dump", "--port", sim.portPath(), fifo.string()});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get().size(), 57344u);

    test::SimProcess other;
    // With one standard output and two ports, the tool refuses with exit code 2 rather than mixing
    // two files.
    const auto several = ctl({"read", "--port", sim.portPath(), "--port", other.portPath(), "-"});
    EXPECT_EQ(several.exitCode, 2);
    EXPECT_NE(several.err.find("one port only"), std::string::npos) << several.err;
}

TEST_F(OutputTargets, SavesKilledAtAnyMomentLeaveNoTemporaryBehind) {
    // A large file makes each save last long enough to be killed in the middle.
    ConfigFields large = m_fields;
    // 2 << 20 is 2,097,152 bytes, so each save takes long enough to be interrupted.
    large.text(Field::PdpContext) = std::string(2 << 20, 'p');
    const auto file = m_dir / "large" / "a.krn";
    std::filesystem::create_directory(m_dir / "large");
    writeFileBytes(file, settingsBytes(large));
    std::mt19937 random{std::random_device{}()};
    // Delays of 0 to 40 ms spread the kills over different phases of a save.
    std::uniform_int_distribution<int> delayUs(0, 40000);
    for (int i = 0; i < 50; ++i) {
        test::ChildProcess set(kCtl, {"set", file.string(), "SimPin=" + std::to_string(i)});
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        set.signal(SIGKILL);
        ASSERT_TRUE(set.wait(10s).has_value());
        SettingsRecord record;
        // After every kill the file must still open as valid settings, either the old content or a
        // complete new one.
        ASSERT_TRUE(OpenSettingsFile(file, record).ok()) << "after kill " << i;
    }
    const auto result = ctl({"set", file.string(), "SimPin=last"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    large.text(Field::SimPin) = "last";
    // A later successful set must still work and leave exactly the large fields with SimPin
    // "last".
    EXPECT_EQ(readFileBytes(file), settingsBytes(large));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "large")) {
        names.push_back(entry.path().filename().string());
    }
    // Any leftover temporary from a killed save would appear here as an extra name.
    EXPECT_EQ(names, std::vector<std::string>{"a.krn"});
}

} // namespace
} // namespace krn
