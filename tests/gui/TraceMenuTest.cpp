#include "GuiTestSupport.h"
#include "app/TraceControl.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QStatusBar>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace krn::gui::test {
namespace {

/// The Trace item of the File menu, with a data directory of the test's own, never the user's.
class TraceMenu : public GuiFixture {
protected:
    TraceMenu()
        : m_previousDataHome(qgetenv("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
    }
    ~TraceMenu() override {
        stop();
        if (m_previousDataHome.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", m_previousDataHome);
        }
    }
    [[nodiscard]] QLabel* indicator() const {
        return frame().statusBar()->findChild<QLabel*>("TraceIndicator");
    }

    QByteArray m_previousDataHome;
};

TEST_F(TraceMenu, StartsIntoTheChosenFileShowsItInTheStatusAndNamesTheFileWhenItStops) {
    // The port does not exist: its failed open is what the trace records.
    QSettings({"KRN570Config"}, {"KRN570Config"}).setValue("Settings/CommPort", "/dev/no-such-tty");
    ASSERT_TRUE(start());
    frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame())); // for its keys
    QAction& item = frame().trace().action();
    EXPECT_EQ(item.text(), "Start &Trace...");

    item.trigger(); // the operator cancels the file dialog: nothing starts
    EXPECT_FALSE(m_services.trace->on());
    ASSERT_EQ(m_fileDialogs.suggestions.size(), 1);
    // The offer: a dated file in the user's data directory, which exists for the dialog.
    const QFileInfo offered(m_fileDialogs.suggestions[0]);
    EXPECT_TRUE(offered.path().startsWith(path("data") + "/"));
    EXPECT_EQ(offered.path(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    EXPECT_TRUE(QFileInfo(offered.path()).isDir());
    EXPECT_TRUE(
        offered.fileName().startsWith("krn570config-" + QDate::currentDate().toString("yyyyMMdd")));

    const QString file = path("line.trace");
    m_fileDialogs.answers = {file};
    item.trigger();
    ASSERT_TRUE(m_services.trace->on());
    EXPECT_EQ(item.text(), "Stop &Trace");
    ASSERT_NE(indicator(), nullptr);
    EXPECT_TRUE(indicator()->isVisibleTo(&frame()));
    EXPECT_EQ(indicator()->text(), "Trace on: line.trace");
    EXPECT_TRUE(indicator()->toolTip().contains(file));

    button(1003)->click(); // the port opens on the device's thread
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_messages.shown.empty(); }, 5000));
    EXPECT_EQ(m_messages.texts(), QStringList{"Unable to open comm port!"});
    m_messages.shown.clear();
    QTest::keyClick(&frame(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_FALSE(m_services.trace->on());
    EXPECT_EQ(indicator(), nullptr);
    EXPECT_EQ(item.text(), "Start &Trace...");
    EXPECT_EQ(m_messages.texts(), QStringList{"The trace of the line is in " + file + "."});
    EXPECT_NE(krn::test::readFileBytes(file.toStdString()).find("/dev/no-such-tty"),
              std::string::npos);
}

TEST_F(TraceMenu, ATraceThatCannotBeWrittenSaysSoAndEnds) {
    struct Case {
        QString file;
        QString message;
        QString reason;
    };
    const Case cases[] = {
        // The disk is full: the file opens, but no line reaches it.
        {"/dev/full", "The trace stopped: /dev/full could not be written.",
         "/dev/full: No space left on device."},
        {path("no-such-dir/line.trace"), "The trace cannot be started.",
         path("no-such-dir/line.trace") + ": No such file or directory."},
    };
    ASSERT_TRUE(start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        m_messages.shown.clear();
        m_fileDialogs.answers = {c.file};
        frame().trace().action().trigger();
        // The lines leave through the trace's own writer: a write that fails is seen by the
        // window's next look at the trace.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_messages.shown.empty(); }, 5000));
        ASSERT_EQ(m_messages.shown.size(), 1U);
        EXPECT_EQ(m_messages.shown[0].text, c.message);
        EXPECT_EQ(m_messages.shown[0].reason, c.reason);
        EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
        EXPECT_FALSE(m_services.trace->on());
        EXPECT_EQ(indicator(), nullptr);
    }
}

TEST_F(TraceMenu, ATraceThatFailsMidwaySaysSoInsteadOfGoingQuiet) {
    QSettings({"KRN570Config"}, {"KRN570Config"}).setValue("Settings/CommPort", "/dev/no-such-tty");
    ASSERT_TRUE(start());
    const QString file = path("line.trace");
    m_fileDialogs.answers = {file};
    frame().trace().action().trigger();
    ASSERT_TRUE(m_services.trace->on());
    m_messages.shown.clear();

    // The file may grow no more, as on a disk that has just filled up: the next line of the
    // trace fails (EFBIG, the signal that would end the process ignored).
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit full = previous;
    full.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size(file.toStdString()));
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    button(1003)->click(); // the failed open is traced, by the trace's writer, until the window looks
    const bool told = QTest::qWaitFor([this] { return m_messages.shown.size() == 2; }, 5000);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(told);
    EXPECT_EQ(m_messages.shown[0].text, "Unable to open comm port!");
    EXPECT_EQ(m_messages.shown[1].text, "The trace stopped: " + file + " could not be written.");
    EXPECT_EQ(m_messages.shown[1].reason, file + ": File too large.");
    EXPECT_FALSE(m_services.trace->on());
    EXPECT_EQ(indicator(), nullptr);
}

} // namespace
} // namespace krn::gui::test
