/*
 * Drives the whole configurator window against an emulated device reached over a pseudo-terminal,
 * checking connect, read, write, memory dump, signal quality, cancel and failure paths as the
 * operator sees them. The Device fixture moves into a temporary working directory, shortens the
 * open and probe timings, writes the emulator's port and speed into the settings profile before
 * start(), and stops the window and restores the directory when the test ends. Each test clicks
 * buttons found by their numeric ids, then waits for the device work to end and runs queued events
 * so results reach the window before the checks. Outcomes are read from the recorded message
 * boxes, the status line, the emulator's image file and its exchange log.
 */
#include "BlockingFakePort.h"
#include "GuiTestSupport.h"
#include "SimProcess.h"
#include "TraceReader.h"
#include "device/DeviceCommands.h"
#include "protocol/ConfigImage.h"
#include "serial/SpeedTable.h"
#include "trace/LineTrace.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <iostream>
#include <system_error>

namespace krn::gui::test {
namespace {

using krn::test::SimProcess;

// Upper bound, in milliseconds, for every wait on the emulator, the worker or the log; the
// emulator runs at real line speeds in a process of its own.
constexpr int kWaitMs = 20000;

/// The configurator against krn570sim over a pseudo-terminal, in a working directory of its own
/// (the dump's dialog is answered with a file there).
class Device : public GuiFixture {
protected:
    Device()
        : m_previousDirectory(QDir::currentPath()) {
        // The previous directory is kept first so the destructor can return to it; the dump's
        // dialog answer then points into the temporary directory.
        QDir::setCurrent(QString::fromStdString(m_dir.path().string()));
        m_fileDialogs.dumpAnswer = QString::fromStdString(dump().string());
        // A silent line fails in a second, not in forty.
        m_services.timings.openRead = std::chrono::milliseconds(300);
        m_services.timings.probePause = std::chrono::milliseconds(10);
        m_services.timings.probeAttempts = 2;
    }
    ~Device() override {
        stop();
        QDir::setCurrent(m_previousDirectory);
    }

    /// Starts a simulator with `args` (plus an image file and an exchange log) and the
    /// configurator pointed at it through the profile.
    void startAgainst(std::vector<std::string> args = {}, int speedIndex = kDefaultSpeedIndex) {
        // The image and log files are appended to the caller's arguments, so every emulator reads
        // and logs through the fixture's own files.
        args.insert(args.end(), {"--image", image().string(), "--log", log().string()});
        m_sim = std::make_unique<SimProcess>(args);
        // The port and speed go into the profile, synced, before start(), so the window starts
        // pointed at this emulator.
        QSettings profile({"KRN570Config"}, {"KRN570Config"});
        profile.setValue("Settings/CommPort", QString::fromStdString(m_sim->portPath()));
        profile.setValue("Settings/CommSpeed", speedIndex);
        profile.sync();
        ASSERT_TRUE(start());
    }
    /// Clicks CONNECT and waits until the connection has ended one way or the other.
    void clickConnect() {
        button(1003)->click();
        // The click only starts the work; waiting for it to end makes the next check see the
        // outcome.
        waitIdle();
    }
    /// Clicks a device button and waits for the end of its transfer and for "message 2".
    void transfer(int id) {
        button(id)->click();
        waitIdle();
        runQueued();
    }
    void waitIdle() {
        // Fails the test instead of hanging when the device work does not end within kWaitMs.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !view().device().running(); }, kWaitMs));
    }
    /// The Cancel control of the running operation, in the status bar.
    [[nodiscard]] QPushButton* cancelControl() const {
        // The Cancel control is found inside the status bar, where it appears only while an
        // operation runs.
        return frame().statusBar()->findChild<QPushButton*>("Cancel");
    }
    [[nodiscard]] bool connected() const {
        // Connected means the view's flag, a checked CONNECT and all four device buttons enabled;
        // disconnected below also wants the caption back to "CONNECT".
        return view().values().connected == 1 && button(1003)->isChecked() &&
               button(1005)->isEnabled() && button(1019)->isEnabled() &&
               button(1035)->isEnabled() && button(1022)->isEnabled();
    }
    [[nodiscard]] bool disconnected() const {
        return view().values().connected == 0 && !button(1003)->isChecked() &&
               button(1003)->text() == "CONNECT" && !button(1005)->isEnabled() &&
               !button(1019)->isEnabled() && !button(1035)->isEnabled() &&
               !button(1022)->isEnabled();
    }
    /// How the window names the emulated device's port: "/dev/pts/3 at 38400 bit/s".
    [[nodiscard]] QString simPort(int rate = 38400) const {
        return QString::fromStdString(m_sim->portPath()) + " at " + QString::number(rate) +
               " bit/s";
    }
    [[nodiscard]] std::filesystem::path image() const { return m_dir / "device.img"; }
    [[nodiscard]] std::filesystem::path log() const { return m_dir / "exchange.log"; }
    [[nodiscard]] std::filesystem::path dump() const { return m_dir / DeviceCommands::kDumpFile; }
    void writeImage(const ConfigFields& fields) const {
        // Encodes the fields into an image file that the emulator serves as the device's memory.
        const image::Image bytes = image::encodeImage(fields);
        krn::test::writeFileBytes(image(),
                                  {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    [[nodiscard]] ConfigFields deviceSettings() const {
        // A file of the wrong size is reported, then copied, cut short or padded with zeros, into
        // the fixed-size image before decoding.
        const std::string bytes = krn::test::readFileBytes(image());
        EXPECT_EQ(bytes.size(), image::kImageSize);
        image::Image raw{};
        std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
        return image::decode(raw);
    }

    QString m_previousDirectory;
    std::unique_ptr<SimProcess> m_sim;
};

TEST_F(Device, ConnectSynchronisesTheClockShowsThePortAndUnlocksTheButtons) {
    // The emulator's clock is set, so the terminal time in the message is known in advance.
    startAgainst({"--clock", "2005-03-06 09:15"});
    clickConnect();
    // Exactly one message is expected: the clock synchronisation's result.
    ASSERT_EQ(m_messages.shown.size(), 1U);
    const ShownMessage& result = m_messages.shown[0];
    EXPECT_TRUE(result.text.startsWith(" Terminal time: 06-03-2005 09:15\nWindows time: "))
        << result.text.toStdString();
    EXPECT_TRUE(result.text.endsWith("\n\n\n The time is successfully synchronized"));
    EXPECT_EQ(result.icon, MessageBoxes::Icon::None);
    EXPECT_EQ(result.caption, "KRN570Config");
    EXPECT_TRUE(connected());
    // The CONNECT caption becomes the port path and the rate.
    EXPECT_EQ(button(1003)->text(), QString::fromStdString(m_sim->portPath()) + ": 38400");

    frame().findChild<QAction*>("57600")->trigger(); // New while connected keeps the buttons
    EXPECT_TRUE(connected());

    clickConnect(); // a second click releases the device and closes the port
    EXPECT_TRUE(disconnected());
    // Disconnecting adds no message to the first one.
    EXPECT_EQ(m_messages.shown.size(), 1U);
    // The device logs the release once it has read it.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return krn::test::readFileBytes(log()).find("release 64") != std::string::npos; },
        kWaitMs));
}

TEST_F(Device, ATraceRecordsEveryConnectionAndTheWindowShowsNothingOfIt) {
    std::string error;
    // The trace starts before the window, so the first connection is recorded too.
    ASSERT_TRUE(m_services.trace->start((m_dir / "gui.trace").string(), false, error)) << error;
    startAgainst();
    // Connect, read, disconnect, connect again, disconnect: two connections with one Read between
    // them.
    clickConnect();
    transfer(1005);
    clickConnect();
    clickConnect();
    clickConnect();
    // The title shows neither a file name nor an unsaved mark: tracing left the document
    // untouched.
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");
    // The test waits until both closes appear in the trace before counting the other entries.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            const auto events = krn::test::readTrace(m_dir / "gui.trace").events;
            return std::ranges::count_if(
                       events, [](const std::string& e) { return e.starts_with("close"); }) == 2;
        },
        kWaitMs));
    const krn::test::TraceReading reading = krn::test::readTrace(m_dir / "gui.trace");
    EXPECT_EQ(std::ranges::count_if(reading.events,
                                    [](const std::string& e) { return e.starts_with("open"); }),
              2);
    // Two connections give two opens and two releases, while only the one Read shows an image
    // read.
    EXPECT_EQ(std::ranges::count(reading.steps, "image read: 16384 bytes"), 1);
    EXPECT_EQ(std::ranges::count(reading.steps, "release"), 2);
}

TEST_F(Device, AClockThatIgnoresTheSetWarnsButConnects) {
    startAgainst({"--fault", "clock-ignore-set", "--clock", "2005-03-06 09:15"});
    clickConnect();
    ASSERT_EQ(m_messages.shown.size(), 1U);
    EXPECT_TRUE(
        m_messages.shown[0].text.endsWith("\n\n\nWARNING: Possible problem in clock/calendar!"));
    EXPECT_TRUE(m_messages.shown[0].text.contains("Windows time: 06-03-2005 09:15"));
    EXPECT_TRUE(connected());
}

TEST_F(Device, AFailedConnectionShowsWhyAndStaysDisconnected) {
    struct Case {
        std::vector<std::string> simArgs;
        bool wrongPort;
        QString message;
        MessageBoxes::Icon icon;
        QString reason;
    };
    // Two emulator faults fail at the device, with a stop icon and the reason; a port that does
    // not exist fails at the open, with no icon.
    const Case cases[] = {
        {{"--fault", "clock-short"},
         false,
         "Device is not ready!",
         MessageBoxes::Icon::Stop,
         "A short clock record."},
        {{"--fault", "silent"},
         false,
         "Device is not ready!",
         MessageBoxes::Icon::Stop,
         "No answer to the probe."},
        {{}, true, "Unable to open comm port!", MessageBoxes::Icon::None, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Each case restarts both the window and the emulator so no state carries over from the
        // case before.
        stop();
        m_messages.shown.clear();
        startAgainst(c.simArgs);
        if (c.wrongPort) {
            // Choosing a port after start replaces the one from the profile, so CONNECT tries a
            // path that does not exist.
            view().chosenPort().choose({"/dev/no-such-tty", 6});
        }
        clickConnect();
        ASSERT_EQ(m_messages.shown.size(), 1U);
        EXPECT_EQ(m_messages.shown[0].text, c.message);
        EXPECT_EQ(m_messages.shown[0].icon, c.icon);
        EXPECT_TRUE(m_messages.shown[0].reason.contains(c.reason))
            << m_messages.shown[0].reason.toStdString();
        EXPECT_TRUE(disconnected());
        // The session itself, and not only the form, is left unconnected.
        EXPECT_FALSE(view().session().connected());
    }
}

TEST_F(Device, ReadBringsTheDevicesSettingsIntoTheFormAndTheDocument) {
    ConfigFields onDevice = ConfigFields::defaults();
    onDevice.text(Field::ApnServer) = "device.apn";
    onDevice.text(Field::IspUserId) = "device-isp";
    // Fiscal memory type 2 on the device must show as row 2 of the combo box with id 1032 once
    // read.
    onDevice.FiscalMemoryType = 2;
    writeImage(onDevice);
    startAgainst();
    clickConnect();
    m_messages.shown.clear();

    // Checked straight after the click, before waiting, to see the window as the Read starts.
    button(1005)->click();
    // The start sequence: the four buttons and CONNECT locked, a Cancel of its own, the
    // progress bar counting the image's bytes.
    EXPECT_EQ(button(1003)->text(), QString::fromStdString(m_sim->portPath()) + ": 38400");
    EXPECT_FALSE(button(1003)->isEnabled() || button(1005)->isEnabled() ||
                 button(1019)->isEnabled() || button(1035)->isEnabled() ||
                 button(1022)->isEnabled());
    EXPECT_TRUE(cancelControl()->isVisibleTo(&frame()));
    EXPECT_TRUE(control<QProgressBar>(1031)->isVisibleTo(&frame()));
    // The progress bar's maximum is the image size in bytes.
    EXPECT_EQ(control<QProgressBar>(1031)->maximum(), 16384);
    waitIdle();
    runQueued();

    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_TRUE(connected());
    EXPECT_FALSE(cancelControl()->isVisibleTo(&frame()));
    EXPECT_FALSE(control<QProgressBar>(1031)->isVisible());
    EXPECT_EQ(frame().statusText(), "Settings read from " + simPort() + ".");
    EXPECT_TRUE(view().dateTimeTimer().isActive());
    EXPECT_EQ(edit(1008)->text(), "device.apn");
    EXPECT_EQ(control<QComboBox>(1032)->currentIndex(), 2);
    EXPECT_EQ(document().fields(), onDevice);
    // Settings that no file holds yet: closing asks first.
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled*");
    // Cancel in the save question keeps the window open, showing that closing asked before
    // discarding the read settings.
    m_messages.saveAnswers = {MessageBoxes::SaveChoice::Cancel};
    frame().close();
    EXPECT_EQ(m_messages.questions, QStringList{"Save changes to Untitled?"});
    EXPECT_TRUE(frame().isVisible());
}

TEST_F(Device, SettingsTheDeviceCannotKeepAreNamedAndNeverWrittenCutShort) {
    ConfigFields onDevice = ConfigFields::defaults();
    // The device's slot holds more than the form's field keeps, so a value of 50 characters can be
    // read but not written back.
    onDevice.text(Field::FtpServer) = std::string(50, 'f'); // its slot holds 63
    writeImage(onDevice);
    startAgainst();
    clickConnect();
    m_messages.shown.clear();
    transfer(1005);
    ASSERT_EQ(m_messages.shown.size(), 1U);
    EXPECT_EQ(m_messages.shown[0].text,
              "Some settings read from the device do not fit their fields.");
    EXPECT_TRUE(m_messages.shown[0].reason.startsWith(
        "\"FTP server address\" holds 50 characters; the device keeps 40."));
    // The long value reaches the form whole, not cut to 40 characters.
    EXPECT_EQ(edit(1013)->text().size(), 50);

    // From a file too: Write refuses, the device keeps what it had and hears nothing.
    SettingsRecord record = SettingsRecord::newDocument();
    record.fields.text(Field::ApnServer) = std::string(70, 'a');
    // The log is kept before the Write, so it can be compared afterwards to show the device heard
    // nothing.
    ASSERT_TRUE(m_app->OpenDocumentFile(writeSettings("long.krn", record)));
    const std::string exchanges = krn::test::readFileBytes(log());
    m_messages.shown.clear();
    transfer(1019);
    ASSERT_EQ(m_messages.shown.size(), 1U);
    EXPECT_EQ(m_messages.shown[0].text, "The settings were not written.");
    EXPECT_EQ(m_messages.shown[0].reason,
              "\"APN server\" holds 70 characters; the device keeps 40.");
    EXPECT_FALSE(frame().statusText().contains("verified"));
    // The device's image is unchanged after the refused Write.
    EXPECT_EQ(deviceSettings(), onDevice);
    EXPECT_EQ(krn::test::readFileBytes(log()), exchanges);

    // Once it fits, it goes whole.
    edit(1008)->setText(QString(40, 'a'));
    m_messages.shown.clear();
    transfer(1019);
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(frame().statusText(), "Settings written to " + simPort() + " and verified.");
    EXPECT_EQ(deviceSettings().text(Field::ApnServer), std::string(40, 'a'));
}

TEST_F(Device, GetFirmwareAsksWhereToSaveFirstAndOffersTheFolderLastUsed) {
    startAgainst();
    clickConnect();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const std::string exchanges = krn::test::readFileBytes(log());
    // An empty answer stands for a file dialog the operator cancelled.
    m_fileDialogs.dumpAnswer.clear();
    transfer(1035); // cancelled: nothing is fetched, nothing lands in the current folder
    // The first suggestion is the documents folder with the dump's default name.
    EXPECT_EQ(m_fileDialogs.suggestions, QStringList{documents + "/KRN570.dmp"});
    EXPECT_EQ(krn::test::readFileBytes(log()), exchanges);
    EXPECT_FALSE(std::filesystem::exists(dump()));
    EXPECT_TRUE(connected());

    std::filesystem::create_directory(m_dir / "dumps");
    m_fileDialogs.answers.push_back(path("dumps/first.dmp"));
    transfer(1035);
    // The dump file holds exactly one memory block.
    EXPECT_EQ(std::filesystem::file_size(m_dir / "dumps" / "first.dmp"), kDumpBlockSize);
    EXPECT_EQ(frame().statusText(), "Memory block of " + simPort() + " saved to " +
                                        QDir::toNativeSeparators(path("dumps/first.dmp")));
    EXPECT_FALSE(std::filesystem::exists(dump()));

    // A file that cannot be made is said before the transfer, not after its minutes.
    const std::string before = krn::test::readFileBytes(log());
    m_messages.shown.clear();
    // The "gone" folder does not exist, so the file cannot be made and the error comes before any
    // exchange: the log stays as it was.
    m_fileDialogs.answers.push_back(path("gone/second.dmp"));
    transfer(1035);
    EXPECT_EQ(krn::test::readFileBytes(log()), before);
    ASSERT_EQ(m_messages.shown.size(), 1u);
    EXPECT_EQ(m_messages.shown[0].text, "KRN570.dmp is not written");
    EXPECT_EQ(m_messages.shown[0].reason,
              "It was to be " + QDir::toNativeSeparators(path("gone/second.dmp")) +
                  ": No such file or directory.");
    EXPECT_TRUE(connected());
    stop();

    // The window is restarted; the suggested folder is the one used last, kept through the
    // profile.
    startAgainst(); // the folder is the profile's
    clickConnect();
    transfer(1035);
    EXPECT_EQ(m_fileDialogs.suggestions.last(), path("dumps/KRN570.dmp"));
}

TEST_F(Device, AFailedReadOrAnImageWithoutSettingsKeepsTheFormAndTheDocumentAndSaysWhy) {
    struct Case {
        const char* fault;
        QString message; // empty: the read succeeds
        QString reason;  // how the status line ends
    };
    const QString repeat = "Error! Repeat the operation";
    // A cut image, a bad checksum and an erased image fail with a message; "trailer-mixed" still
    // yields settings, the defaults.
    const Case cases[] = {
        {"image-cut=605", repeat, "the device stopped answering after 605 of 16384 bytes."},
        {"trailer-mixed", {}, {}},
        {"image-bad-checksum", "The device's settings fail their checksum.",
         "the device's settings fail their checksum."},
        {"image-erased", "The device holds no settings.", "the device holds no settings."},
    };
    ConfigFields edited = ConfigFields::defaults();
    edited.text(Field::FtpServer) = "kept";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        stop();
        startAgainst({"--fault", c.fault});
        clickConnect();
        // The edit is typed in before the Read so a failure can be seen to leave it in place.
        QTest::keyClicks(edit(1013), "kept");
        runQueued();
        m_messages.shown.clear();
        transfer(1005);
        const bool failed = !c.message.isEmpty();
        // A failed Read keeps the edited fields; the successful case replaces them with the
        // defaults the emulator holds.
        const ConfigFields after = failed ? edited : ConfigFields::defaults();
        EXPECT_EQ(document().fields(), after);
        EXPECT_EQ(view().values().fields, after);
        EXPECT_EQ(edit(1013)->text(), QString::fromStdString(after.text(Field::FtpServer)));
        EXPECT_TRUE(connected());
        if (!failed) {
            EXPECT_TRUE(m_messages.shown.empty());
            continue;
        }
        ASSERT_EQ(m_messages.texts(), QStringList{c.message});
        EXPECT_EQ(m_messages.shown[0].caption, "KRN570Config");
        EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
        // Each failure's status line names the operation and the port, then the case's reason.
        EXPECT_EQ(frame().statusText(), "Read on " + simPort() + " failed: " + c.reason);
    }
}

TEST_F(Device, WriteSendsTheFormsSettingsAndAWrongSumIsReported) {
    startAgainst();
    clickConnect();
    // A path in the form and row 4 of the combo box with id 1032 must both reach the device's
    // image.
    QTest::keyClicks(edit(1018), "/put");
    control<QComboBox>(1032)->setCurrentIndex(4);
    m_messages.shown.clear();
    transfer(1019);
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(frame().statusText(), "Settings written to " + simPort() + " and verified.");
    EXPECT_EQ(deviceSettings().text(Field::FtpPutPath), "/put");
    EXPECT_EQ(deviceSettings().FiscalMemoryType, 4);
    stop();

    // A second emulator returns a wrong sum after the write, which must be reported while the
    // connection stays.
    startAgainst({"--fault", "write-sum-off"});
    clickConnect();
    m_messages.shown.clear();
    transfer(1019);
    EXPECT_EQ(m_messages.texts(), QStringList{"Error! Repeat the operation"});
    EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
    EXPECT_EQ(frame().statusText(),
              "Write on " + simPort() + " failed: the device did not confirm the settings.");
    EXPECT_TRUE(connected());
}

TEST_F(Device, GetFirmwareWritesTheDumpOrReportsEachKindOfFailure) {
    struct Case {
        const char* fault;
        bool dumpIsDirectory;
        QStringList messages;
    };
    const QString repeat = "Error! Repeat the operation";
    // Three dump faults fail after the transfer with the generic message; a folder in the dump
    // file's place fails before it, with the caption "ERROR".
    const Case cases[] = {
        {nullptr, false, {}},
        {"dump-bad-check", false, {repeat}},
        {"dump-cut=50000", false, {repeat}},
        {"dump-sum-short", false, {repeat}},
        {nullptr, true, {"KRN570.dmp is not written"}}, // said before any transfer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : (c.dumpIsDirectory ? "dump file blocked" : "success"));
        stop();
        // Any dump left by an earlier case is removed first, so existence after the transfer shows
        // this case wrote it.
        std::filesystem::remove_all(dump());
        if (c.dumpIsDirectory) {
            // A folder with the dump's name, which the file cannot replace.
            std::filesystem::create_directory(dump()); // nothing can replace it
        }
        startAgainst(c.fault ? std::vector<std::string>{"--fault", c.fault}
                             : std::vector<std::string>{});
        clickConnect();
        m_messages.shown.clear();
        transfer(1035);
        EXPECT_EQ(m_messages.texts(), c.messages);
        if (c.dumpIsDirectory) {
            EXPECT_EQ(m_messages.shown[0].caption, "ERROR");
            EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::None);
        }
        const bool written = c.messages.isEmpty();
        // The dump exists as a regular file only when no message was shown.
        EXPECT_EQ(std::filesystem::is_regular_file(dump()), written);
        const QString where = QString::fromStdString(dump().string());
        if (written) {
            EXPECT_EQ(std::filesystem::file_size(dump()), kDumpBlockSize);
            EXPECT_EQ(frame().statusText(),
                      "Memory block of " + simPort() + " saved to " + where);
        } else if (c.dumpIsDirectory) {
            EXPECT_EQ(m_messages.shown[0].reason, "It was to be " + where + ": it is a folder.");
        }
        EXPECT_TRUE(connected());
    }
}

TEST_F(Device, AWorkerThatCannotStartIsReportedAndTheFormStaysDisconnected) {
    startAgainst();
    // A starter that returns no thread makes the worker fail to start before any exchange.
    view().session().worker().setStarter(
        [](std::function<void()>) -> std::unique_ptr<QThread> { return nullptr; });
    button(1003)->click();
    EXPECT_EQ(m_messages.texts(), QStringList{"Error! Repeat the operation"});
    EXPECT_TRUE(disconnected());
    // CONNECT stays enabled, so the operator can try again, and no progress is shown.
    EXPECT_TRUE(button(1003)->isEnabled());
    EXPECT_FALSE(control<QProgressBar>(1031)->isVisible());
}

TEST_F(Device, SignalQualityShowsTheLevelAndPurgesThePortAfterwards) {
    startAgainst({"--signal", "3"});
    clickConnect();
    // The click opens a modal dialog and blocks in its loop, so the checks are queued to run once
    // it is showing.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* digit = dialog->findChild<QLabel*>("1039");
        ASSERT_TRUE(QTest::qWaitFor([digit] { return digit->text() == "3"; }, kWaitMs));
        dialog->accept();
    });
    button(1022)->click();
    EXPECT_TRUE(connected());
    // The port still works: a read right after the dialog gets a clean exchange.
    m_messages.shown.clear();
    transfer(1005);
    EXPECT_TRUE(m_messages.shown.empty());
}

/// Says when an operation's marker has gone out on the line: the operation is under way.
class MarkerWatch final : public LineObserver {
public:
    explicit MarkerWatch(std::string step)
        : m_step(std::move(step)) {}
    // A step starting with the watched text marks the operation as begun; the first data sent
    // after that counts as its marker on the line.
    void step(std::string_view text) override {
        if (text.starts_with(m_step)) {
            m_begun.store(true);
        }
    }
    void transferred(const LineTransfer& transfer) override {
        if (m_begun.load() && transfer.direction == LineTransfer::Direction::Sent) {
            m_sent.store(true);
        }
    }
    [[nodiscard]] bool sent() const { return m_sent.load(); }

private:
    std::string m_step;
    // Atomic flags, since the test's event loop reads them while the session may report steps and
    // transfers from another thread.
    std::atomic<bool> m_begun{false};
    std::atomic<bool> m_sent{false};
};

TEST_F(Device, ClosingTheWindowDuringATransferReleasesTheDeviceWithoutWaitingForIt) {
    // At 2400 bit/s a dump would take four minutes, and a write's payload cannot leave faster
    // than the device takes it.
    for (const int id : {1035, 1019}) {
        SCOPED_TRACE(id);
        std::filesystem::remove(log());
        startAgainst({"--baud", "2400"});
        // The watch is set to each operation's own step text: "memory dump" for the dump button,
        // "image write" for Write.
        auto watch = std::make_shared<MarkerWatch>(id == 1035 ? "memory dump" : "image write");
        view().session().addObserver(watch);
        clickConnect();
        button(id)->click();
        ASSERT_TRUE(QTest::qWaitFor([&watch] { return watch->sent(); }, kWaitMs));
        // The window must close within five seconds, far less than the transfer's own time at 2400
        // bit/s.
        const auto closing = std::chrono::steady_clock::now();
        stop();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
        runQueued(); // a result still on its way finds no window
        // The abandoned dump leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(dump()));
        // The device was let go, so it answers the next connection at once. A device in the
        // middle of taking the payload takes the release for the payload's last bytes: what
        // it logs is a write cut short.
        const auto letGo = [&] {
            const std::string text = krn::test::readFileBytes(log());
            // The search starts before the final newline, so it finds the start of the last line:
            // for "probe 16\nrelease 64\n" it finds the newline at 8 and takes "release 64\n".
            const std::size_t last = text.rfind('\n', text.size() < 2 ? 0 : text.size() - 2);
            const std::string line = text.substr(last == std::string::npos ? 0 : last + 1);
            return id == 1035 ? line == "release 64\n" : line.starts_with("image-write 16+");
        };
        EXPECT_TRUE(QTest::qWaitFor(letGo, kWaitMs)) << krn::test::readFileBytes(log());
        EXPECT_EQ(krn::test::readFileBytes(log()).find("16+16320"), std::string::npos);
    }
}

TEST_F(Device, ADeviceThatVanishesMidTransferPutsTheFormBackToConnect) {
    // The emulator goes away partway through a dump.
    startAgainst({"--fault", "vanish=1000"});
    clickConnect();
    m_messages.shown.clear();
    transfer(1035);
    ASSERT_EQ(m_messages.texts(), QStringList{"Error! Repeat the operation"});
    // The reason names the port that went away.
    EXPECT_EQ(m_messages.shown[0].reason,
              "The port " + QString::fromStdString(m_sim->portPath()) + " went away.");
    EXPECT_TRUE(disconnected());
    EXPECT_TRUE(button(1003)->isEnabled());
}

TEST_F(Device, AnAdapterPulledOutWhileIdleBringsBackConnect) {
    startAgainst();
    clickConnect();
    ASSERT_TRUE(connected());
    m_messages.shown.clear();
    // Killing the emulator removes the line with no operation running; the window must notice this
    // on its own.
    m_sim->process().signal(SIGKILL); // the line goes away under the idle form
    ASSERT_TRUE(QTest::qWaitFor([this] { return disconnected(); }, kWaitMs));
    ASSERT_EQ(m_messages.texts(), QStringList{"Error! Repeat the operation"});
    EXPECT_TRUE(m_messages.shown[0].reason.contains("went away"));
}

TEST_F(Device, NoKeyAfterAnOperationCanOverwriteASettingAndFocusReturnsToItsButton) {
    startAgainst();
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    // True when focus is on no line edit, so a key cannot land in a setting.
    const auto focusIsNoEdit = [this] {
        return qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr;
    };
    // CONNECT by its key: it has no tab stop.
    QTest::keyClick(&frame(), Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(focusIsNoEdit());
    ASSERT_TRUE(QTest::qWaitFor([this] { return connected(); }, kWaitMs));
    // The tool tip names the Alt+C shortcut, the only way to reach CONNECT by keyboard.
    EXPECT_TRUE(button(1003)->toolTip().contains("Alt+C"));
    // Write, Read and dump each run in turn through the space key on the focused button.
    for (const int id : {1019, 1005, 1035}) {
        SCOPED_TRACE(id);
        button(id)->setFocus();
        QTest::keyClick(button(id), Qt::Key_Space);
        EXPECT_TRUE(focusIsNoEdit()); // the clicked button is disabled now
        waitIdle();
        // Once the operation ends, focus is back on the button that started it.
        EXPECT_EQ(QApplication::focusWidget(), button(id));
    }
}

TEST_F(Device, ALongPortPathShowsWholeInTheToolTip) {
    const auto link = m_dir / "usb-Example_Serial_Adapter_With_A_Long_Name_0123456789-if00-port0";
    startAgainst();
    // A symbolic link with a long name to the emulator's port, so the connection works under the
    // long path.
    std::filesystem::create_symlink(m_sim->portPath(), link);
    view().chosenPort().choose({QString::fromStdString(link.string()), 6});
    clickConnect();
    ASSERT_TRUE(connected());
    const QString caption = QString::fromStdString(link.string()) + ": 38400";
    // The caption is not the full path but still ends with the rate; the tool tip carries the path
    // whole.
    EXPECT_NE(button(1003)->text(), caption);
    EXPECT_TRUE(button(1003)->text().endsWith(": 38400"));
    EXPECT_TRUE(button(1003)->toolTip().contains(QString::fromStdString(link.string())));
}

TEST_F(Device, CancelReturnsTheWindowToWhereItWasReleasesTheDeviceAndSaysNothingAlarming) {
    struct Case {
        const char* what;
        std::vector<std::string> simArgs;
        int button;          // what runs: 1003 a connection, else a transfer
        const char* started; // the device's log line that says the operation is under way
        bool byEscape;
    };
    // A silent device keeps a connection waiting for its probe answers; at 2400 bit/s a Read
    // takes a minute and a dump four.
    const Case cases[] = {
        {"connect to a silent device", {"--fault", "silent"}, 1003, "probe 16", false},
        {"read at 2400 bit/s", {"--baud", "2400"}, 1005, "image-read 16", true},
        {"dump at 2400 bit/s", {"--baud", "2400"}, 1035, "dump 16", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stop();
        std::filesystem::remove(log());
        startAgainst(c.simArgs);
        frame().show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
        const bool transfer = c.button != 1003;
        if (transfer) {
            // For a transfer the window first connects, and an edit is typed in to show later that
            // a cancelled operation leaves the form alone.
            clickConnect();
            ASSERT_TRUE(connected());
            QTest::keyClicks(edit(1013), "edited");
            runQueued();
        }
        const ConfigFields before = document().fields();
        m_messages.shown.clear();
        button(c.button)->click();
        ASSERT_TRUE(view().device().running());
        EXPECT_FALSE(button(1003)->isEnabled());
        EXPECT_TRUE(cancelControl()->isVisibleTo(&frame()));
        // The cancel waits for the emulator's log to say the operation has started, so it comes
        // mid-operation and not before.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return krn::test::readFileBytes(log()).find(c.started) != std::string::npos; },
            kWaitMs));

        const auto cancelled = std::chrono::steady_clock::now();
        if (c.byEscape) {
            QTest::keyClick(&frame(), Qt::Key_Escape);
        } else {
            cancelControl()->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return !view().device().running(); }, kWaitMs));
        const auto restored = std::chrono::steady_clock::now();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return krn::test::readFileBytes(log()).find("release 64") != std::string::npos;
            },
            kWaitMs))
            << krn::test::readFileBytes(log());
        const auto released = std::chrono::steady_clock::now();
        // Milliseconds from the cancel to a given moment.
        const auto ms = [&](auto end) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(end - cancelled).count();
        };
        // The times are printed for the reader; only the window's return is checked, below.
        std::cout << "[ measured ] " << c.what << ": window back after " << ms(restored)
                  << " ms, release logged by the device after " << ms(released) << " ms\n";
        // Generous: this only catches a cancel that waits out the operation.
        EXPECT_LT(ms(restored), 5000);

        runQueued();
        EXPECT_TRUE(m_messages.shown.empty()) << m_messages.texts().join('|').toStdString();
        // A cancelled transfer keeps the connection, while a cancelled connection leaves the form
        // disconnected.
        EXPECT_EQ(transfer ? connected() : disconnected(), true);
        EXPECT_FALSE(control<QProgressBar>(1031)->isVisible());
        EXPECT_EQ(document().fields(), before);
        // The typed edit survives a cancelled transfer; a cancelled connection had none.
        EXPECT_EQ(edit(1013)->text(), transfer ? "edited" : "");
        EXPECT_FALSE(std::filesystem::exists(dump()));
        EXPECT_TRUE(
            frame().statusText().contains("cancelled", Qt::CaseInsensitive));
    }
}

TEST_F(Device, AfterACancelledReadTheNextReadGetsACleanLine) {
    ConfigFields onDevice = ConfigFields::defaults();
    onDevice.text(Field::FtpServer) = "ftp.device";
    writeImage(onDevice);
    startAgainst();
    clickConnect();
    // Cancelled as it starts: what the device had begun to send must not reach the next Read.
    button(1005)->click();
    // The cancel follows the click at once, before the Read has run far.
    cancelControl()->click();
    ASSERT_FALSE(view().device().running());
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return krn::test::readFileBytes(log()).find("release 64") != std::string::npos; },
        kWaitMs));
    m_messages.shown.clear();
    transfer(1005);
    EXPECT_TRUE(m_messages.shown.empty()) << m_messages.texts().join('|').toStdString();
    // The second Read brings the device's own settings, not a mix with bytes left from the first.
    EXPECT_EQ(document().fields(), onDevice);
}

// A device that missed the release sends the rest of its image into the next Read: the window
// first waits for the line to fall quiet, says so, and the Read then brings the settings.
TEST_F(Device, AfterACancelledReadOfADeviceThatGoesOnSendingTheNextReadWaitsForQuietThenReads) {
    ConfigFields onDevice = ConfigFields::defaults();
    onDevice.text(Field::FtpServer) = "ftp.device";
    writeImage(onDevice);
    // Speed index 8, which is the 115200 row, and a device that ignores the release and goes on
    // sending.
    startAgainst({"--baud", "115200", "--fault", "deaf"}, 8);
    clickConnect();
    ASSERT_TRUE(connected());
    std::vector<DeviceWork> states;
    QStringList told;
    // Every change of the device work's state is kept, to find the wait for quiet among them.
    QObject::connect(&view().device(), &DeviceCommands::workChanged, &frame(),
                     [&] { states.push_back(view().device().work()); });
    QObject::connect(&view().device(), &DeviceCommands::progressed, &frame(),
                     [&told](const QString& text) {
                         if (text.contains("stop sending")) {
                             told.append(text);
                         }
                     });
    // Cancelled halfway through the image's 1.4 s on the wire: the rest is still to come when
    // the next Read begins, and the wait for it is bounded by the whole image's wire time, which
    // leaves an emulator held up by a busy machine time to finish.
    button(1005)->click();
    QProgressBar* progress = view().controls().progress;
    // The cancel comes once at least half the image's bytes have arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() * 2 >= progress->maximum(); },
                                kWaitMs));
    cancelControl()->click();
    ASSERT_FALSE(view().device().running());
    m_messages.shown.clear();
    transfer(1005);
    // The second Read passed through the draining state before reading.
    EXPECT_NE(std::find(states.begin(), states.end(), DeviceWork::Draining), states.end());
    ASSERT_FALSE(told.isEmpty());
    // The message gives the time limit for the wait and the key that cancels it.
    EXPECT_TRUE(told.front().endsWith("at most 2 s (Esc cancels)")) << told.front().toStdString();
    EXPECT_TRUE(m_messages.shown.empty()) << m_messages.texts().join('|').toStdString();
    EXPECT_EQ(document().fields(), onDevice);
    EXPECT_EQ(frame().statusText(), "Settings read from " + simPort(115200) + ".");
}

/// Two emulated devices, A and B, each with its own image and log.
struct TwoDevices {
    // The members are built in declaration order: both emulators start before the log paths are
    // kept.
    explicit TwoDevices(const std::filesystem::path& dir)
        : a({"--image", (dir / "a.img").string(), "--log", (dir / "a.log").string()})
        , b({"--image", (dir / "b.img").string(), "--log", (dir / "b.log").string()})
        , aLog(dir / "a.log")
        , bLog(dir / "b.log") {}
    SimProcess a;
    SimProcess b;
    std::filesystem::path aLog;
    std::filesystem::path bLog;
};

TEST_F(Device, ThePortChosenInCommSetupIsTheOneUsedAfterNewOpenOrARecentFile) {
    struct Case {
        const char* what;
        std::function<void(const QString& file)> act;
    };
    // New, Open and the first recent file each bring a document; the port chosen before must
    // survive all three.
    const Case cases[] = {
        {"New", [this](const QString&) { frame().findChild<QAction*>("57600")->trigger(); }},
        {"Open",
         [this](const QString& file) {
             m_fileDialogs.answers = {file};
             frame().findChild<QAction*>("57601")->trigger();
         }},
        {"a recent file",
         [this](const QString&) { frame().findChild<QAction*>("57616")->trigger(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stop();
        std::filesystem::remove_all(m_dir / "a.log");
        std::filesystem::remove_all(m_dir / "b.log");
        TwoDevices devices(m_dir.path());
        const QString a = QString::fromStdString(devices.a.portPath());
        const QString b = QString::fromStdString(devices.b.portPath());
        // The profile starts on device A, while the lister offers both A and B.
        QSettings({"KRN570Config"}, {"KRN570Config"}).setValue("Settings/CommPort", a);
        m_services.ports = [a, b] { return QList<PortChoice>{{a, {}}, {b, {}}}; };
        ASSERT_TRUE(start());
        const QString file = writeSettings("b-settings.krn", SettingsRecord::newDocument());
        // Opening the file makes it the first recent file, which the third case then opens again.
        ASSERT_TRUE(m_app->OpenDocumentFile(file)); // now the first recent file

        // The setup dialog is modal, so the choice of B is queued to run inside its loop.
        QTimer::singleShot(0, [b] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* list = dialog->findChild<QComboBox*>("1062");
            list->setCurrentIndex(list->findText(b));
            dialog->accept();
        });
        // The action named "32771" opens the setup dialog; OK there must save B into the profile.
        frame().findChild<QAction*>("32771")->trigger();
        EXPECT_EQ(QSettings({"KRN570Config"}, {"KRN570Config"}).value("Settings/CommPort"), b);
        c.act(file);
        EXPECT_EQ(view().port().portName, b);
        EXPECT_TRUE(button(1003)->accessibleDescription().contains(b));

        clickConnect();
        ASSERT_TRUE(connected()) << m_messages.texts().join('|').toStdString();
        QTest::keyClicks(edit(1018), "/for-b");
        transfer(1019);
        EXPECT_EQ(frame().statusText(),
                  "Settings written to " + b + " at 38400 bit/s and verified.");
        const std::string aLog = krn::test::readFileBytes(devices.aLog);
        // Device A never saw a probe: every exchange went to B.
        EXPECT_EQ(aLog.find("probe"), std::string::npos) << aLog;
        EXPECT_NE(krn::test::readFileBytes(devices.bLog).find("image-write"), std::string::npos);
    }
}

TEST_F(Device, WithNoPortInTheProfileConnectAsksForOneAndGuessesNone) {
    m_sim = std::make_unique<SimProcess>(
        std::vector<std::string>{"--image", image().string(), "--log", log().string()});
    const QString port = QString::fromStdString(m_sim->portPath());
    m_services.ports = [port] { return QList<PortChoice>{{port, {}}}; };
    ASSERT_TRUE(start());
    // No port is guessed from the lister: the port name stays empty until the operator chooses
    // one.
    EXPECT_EQ(view().port().portName, "");
    EXPECT_TRUE(button(1003)->accessibleDescription().contains("No port chosen"));
    // A cancelled choice first leaves the form disconnected; the choice of the listed port then
    // connects.
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        bool asked = false;
        QTimer::singleShot(0, [&asked, ok] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The modal dialog with the object name "102" is the setup dialog.
            asked = dialog->objectName() == "102";
            if (ok) {
                dialog->findChild<QComboBox*>("1062")->setCurrentIndex(0);
                dialog->accept();
            } else {
                dialog->reject();
            }
        });
        clickConnect();
        EXPECT_TRUE(asked);
        EXPECT_EQ(ok ? connected() : disconnected(), true);
    }
    EXPECT_EQ(view().port().portName, port);
    // The only message is the clock result of the connection made on the OK pass.
    EXPECT_EQ(m_messages.shown.size(), 1U); // the clock's result, nothing else
}

TEST_F(Device, ASecondClickOrKeyMeantForTheCancelDoesNothingMore) {
    // Paced, so that the Read is still running when the cancel comes.
    startAgainst({"--baud", "38400"});
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    clickConnect();
    ASSERT_TRUE(connected());
    m_messages.shown.clear();

    button(1005)->click();
    auto* bar = control<QProgressBar>(1031);
    // Real figures: the bytes of the image that have arrived, which a screen reader reads too.
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->value() > 0; }, kWaitMs));
    EXPECT_EQ(bar->maximum(), 16384);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(bar);
    EXPECT_GT(spoken->valueInterface()->currentValue().toInt(), 0);
    EXPECT_TRUE(spoken->text(QAccessible::Description).contains("of 16384 bytes"));
    EXPECT_TRUE(frame().statusText().contains(" s left"));

    // A double click: the first click ends the wait, the second lands where the Cancel was.
    QPushButton* cancel = cancelControl();
    // The position is taken before the click, because the control hides once the cancel is
    // handled.
    const QPoint where = cancel->mapTo(&frame(), cancel->rect().center());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QWidget* under = frame().childAt(where);
    // The double click lands on whatever is under the old position, or on the window itself when
    // nothing is there.
    QTest::mouseDClick(under != nullptr ? under : &frame(), Qt::LeftButton, {},
                       under != nullptr ? under->mapFrom(&frame(), where) : where);
    QTest::mouseClick(cancel, Qt::LeftButton); // even a click that reaches the hidden control
    runQueued();
    EXPECT_TRUE(connected());
    EXPECT_EQ(frame().statusText(), "Read cancelled.");
    // The device has heard the release once it logs it; what it had on the way by then is not
    // the next Read's.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return krn::test::readFileBytes(log()).find("release 64") != std::string::npos; },
        kWaitMs));

    button(1005)->click();
    // A new Read clears the cancel message from the status line.
    EXPECT_FALSE(frame().statusText().contains("cancelled"));
    waitIdle();
    runQueued();
    EXPECT_TRUE(m_messages.shown.empty()) << m_messages.texts().join('|').toStdString();
    EXPECT_TRUE(connected());
    EXPECT_EQ(frame().statusText(), "Settings read from " + simPort() + ".");

    // Alt+C twice: a connection begun, then cancelled, and nothing after it.
    clickConnect();
    ASSERT_TRUE(disconnected());
    QTest::keyClick(&frame(), Qt::Key_C, Qt::AltModifier);
    // The first Alt+C starts a connection; the second, while it runs, cancels it.
    ASSERT_TRUE(view().device().running());
    QTest::keyClick(&frame(), Qt::Key_C, Qt::AltModifier);
    runQueued();
    EXPECT_FALSE(view().device().running());
    EXPECT_TRUE(disconnected());
    EXPECT_EQ(frame().statusText(), "Connection to " + simPort() + " cancelled.");
    EXPECT_TRUE(m_messages.shown.empty());
}

/// A port that says when it closes.
class ClosingPort final : public krn::test::BlockingFakePort {
public:
    explicit ClosingPort(std::shared_ptr<std::atomic<bool>> closed)
        : m_closed(std::move(closed)) {}
    // The flag is shared, so the test can still read it after the port is destroyed.
    ~ClosingPort() override { m_closed->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> m_closed;
};

TEST_F(Device, AConnectionCancelledWhileItsPortOpensLeavesThePortClosed) {
    // "/dev/slow" is opened only through the opener below, which returns a fake port.
    QSettings({"KRN570Config"}, {"KRN570Config"}).setValue("Settings/CommPort", "/dev/slow");
    ASSERT_TRUE(start());
    std::promise<void> opening;
    std::shared_future<void> openEnds = opening.get_future().share();
    auto closed = std::make_shared<std::atomic<bool>>(false);
    view().session().setOpener([openEnds,
                                closed](const std::string& name, std::int32_t, OpenFailure&,
                                        const ProtocolTimings& timings,
                                        const std::vector<std::shared_ptr<LineObserver>>&) {
        // The open blocks until the test fulfils the promise, so the cancel comes while the port
        // is still opening.
        openEnds.wait(); // an adapter that takes its time
        return std::make_unique<DeviceLink>(std::make_unique<ClosingPort>(closed), name, timings);
    });
    button(1003)->click();
    ASSERT_TRUE(view().device().running());
    // The form is disconnected at once, while the open is still blocked on the worker.
    view().device().cancel();
    EXPECT_TRUE(disconnected());

    opening.set_value();
    view().session().worker().waitIdle(); // the open ends
    runQueued();                          // its result reaches the window
    view().session().worker().waitIdle(); // the port it opened is closed again
    EXPECT_FALSE(view().session().connected());
    // The port that the late open produced was destroyed, not kept in the session.
    EXPECT_TRUE(closed->load());
    EXPECT_TRUE(disconnected());
    EXPECT_TRUE(m_messages.shown.empty());
    EXPECT_EQ(frame().statusText(), "Connection to /dev/slow at 38400 bit/s cancelled.");
}

TEST_F(Device, WhileTheDeviceWorksNoOtherDocumentCanTakeItsSettings) {
    ConfigFields onDevice = ConfigFields::defaults();
    onDevice.text(Field::FtpServer) = "ftp.device";
    writeImage(onDevice);
    // Paced, so that the Read is still running while the operator reaches for the File menu.
    startAgainst({"--baud", "38400"});
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    const QString other = writeSettings("other.krn", SettingsRecord::newDocument());
    ASSERT_TRUE(m_app->OpenDocumentFile(other));
    const QString mine = writeSettings("mine.krn", SettingsRecord::newDocument());
    // Opening "mine.krn" last makes it the current document, with "other.krn" behind it in the
    // recent list.
    ASSERT_TRUE(m_app->OpenDocumentFile(mine)); // "other.krn" is the second recent file now
    clickConnect();
    m_messages.shown.clear();

    button(1005)->click();
    ASSERT_TRUE(view().device().running());
    // The File commands by their action names, all of which must be disabled during the Read and
    // do nothing when triggered.
    const char* commands[] = {"57600", "57601", "57604", "57616", "57617"};
    for (const char* id : commands) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(frame().findChild<QAction*>(id)->isEnabled());
        frame().findChild<QAction*>(id)->trigger();
    }
    m_fileDialogs.answers = {other};
    // The keyboard shortcuts for Open and New are refused as well.
    QTest::keyClick(&frame(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(&frame(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(m_fileDialogs.answers.size(), 1U); // no dialog was asked for a file
    waitIdle();
    runQueued();

    // The device's settings, under the file's own title: marked as not yet saved there.
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - mine.krn*");
    EXPECT_EQ(document().fields(), onDevice);
    EXPECT_TRUE(m_messages.shown.empty()) << m_messages.texts().join('|').toStdString();
    for (const char* id : commands) {
        // Once the Read has ended every command is enabled again.
        EXPECT_TRUE(frame().findChild<QAction*>(id)->isEnabled()) << id;
    }
}

TEST_F(Device, TheStatusLineKeepsTheOutcomeWholeAndThePortPartNamesThePortHeld) {
    startAgainst();
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
    auto* port = frame().findChild<QLabel*>("PortIndicator");
    // Before connecting, the port part of the status bar says which port CONNECT will use.
    EXPECT_EQ(port->toolTip(), "CONNECT uses " + simPort());
    clickConnect();
    transfer(1005);
    const QString outcome = "Settings read from " + simPort() + ".";
    EXPECT_EQ(frame().statusText(), outcome);
    EXPECT_EQ(port->accessibleDescription(), "Connected to " + simPort());

    // A menu's hint, shown as the pointer crosses it, does not take the outcome's place.
    QStatusTipEvent hint("Open an existing document");
    QCoreApplication::sendEvent(&frame(), &hint);
    auto* line = frame().findChild<QLabel*>("Outcome");
    ASSERT_NE(line, nullptr);
    // The outcome stays in its own label, visible and readable by a screen reader, while the hint
    // is shown.
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(frame().statusText(), outcome);
    EXPECT_EQ(line->text(), outcome);
    EXPECT_EQ(line->accessibleDescription(), outcome);

    // Another port chosen while connected: the part says both, the one held first.
    view().chosenPort().choose({"/dev/ttyUSB7", 8});
    // The part names the held port first, then the next one; index 8 shows as 115200 bit/s.
    EXPECT_EQ(port->accessibleDescription(),
              "Connected to " + simPort() + "; next: /dev/ttyUSB7 at 115200 bit/s");
    EXPECT_EQ(port->toolTip(), port->accessibleDescription());
    // Longer than its room: cut on the screen, whole in the tool tip.
    EXPECT_NE(port->text(), port->toolTip());
    // The text on the screen is cut and ends in an ellipsis.
    EXPECT_TRUE(port->text().contains(QChar(0x2026)));
    clickConnect();
    // After disconnecting, the part names only the next port.
    EXPECT_EQ(port->toolTip(), "CONNECT uses /dev/ttyUSB7 at 115200 bit/s");
    EXPECT_EQ(frame().statusText(), "Disconnected from " + simPort() + ".");
}

TEST_F(Device, AConnectionToASilentDeviceShowsEachAttemptOfItsProbe) {
    startAgainst({"--fault", "silent"});
    QStringList said;
    QObject::connect(&view().device(), &DeviceCommands::progressed, &frame(),
            [&said](const QString& text) { said.append(text); });
    clickConnect();
    // The fixture allows two probe attempts, so the progress text counts them "of 2".
    EXPECT_TRUE(said.contains("Looking for the device on " + simPort() + ": attempt 1 of 2"))
        << said.join('|').toStdString();
    EXPECT_TRUE(disconnected());
    // The status line joins the port, the message and its reason.
    EXPECT_EQ(frame().statusText(), "Not connected to " + simPort() +
                                        ": Device is not ready! No answer to the probe.");
}

} // namespace
} // namespace krn::gui::test
