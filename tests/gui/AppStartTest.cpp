/*
 * GUI tests of how the configurator starts: the window with and without a file, what a bad file
 * does, the menus and their keys, and the port dialog with the profile that stores its choice.
 * Each test starts the application through the fixture's start, with or without a file argument,
 * and finds the frame's controls by numeric id. Message boxes and file dialogs go through the
 * fixture, which records what was shown and takes queued answers. Modal dialogs are driven from a
 * zero-delay timer that runs once the dialog's own event loop is running.
 */
#include "GuiTestSupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace krn::gui::test {
namespace {

using AppStart = GuiFixture;

// A new document shows its default texts and fiscal memory type in the controls.
TEST_F(AppStart, WithoutAFileShowsAnUntitledFixedSizeWindowWithTheDefaults) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");
    EXPECT_EQ(edit(1008)->text(), "internet");
    EXPECT_EQ(edit(1007)->text(), R"(+CGDCONT=1,"IP","internet")");
    EXPECT_EQ(edit(1020)->text(), "9274");
    EXPECT_EQ(control<QComboBox>(1032)->currentText(), "TQ14");
    EXPECT_EQ(button(1003)->text(), "CONNECT");
    // These buttons stay disabled until a device is connected.
    for (const int id : {1005, 1019, 1035, 1022}) {
        EXPECT_FALSE(button(id)->isEnabled()) << id;
    }
    // A fixed size: no maximize button, and the same minimum and maximum.
    EXPECT_FALSE(frame().windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(frame().windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(frame().minimumSize(), frame().maximumSize());
    // A plain start shows no message box.
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(AppStart, WithASettingsFileShowsItsNameAndSettings) {
    SettingsRecord record = SettingsRecord::newDocument();
    record.fields.text(Field::ApnServer) = "apn.example";
    // Stored as the number 3, the fiscal memory type shows in the combo box as ZR880(19200).
    record.fields.FiscalMemoryType = 3;
    const QString file = writeSettings("depot.krn", record);

    ASSERT_TRUE(start({file}));
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - depot.krn");
    EXPECT_EQ(edit(1008)->text(), "apn.example");
    EXPECT_EQ(control<QComboBox>(1032)->currentText(), "ZR880(19200)");
    // A file given on the command line enters the recent-file list.
    EXPECT_EQ(m_app->recentFiles().files(), QStringList{file});
}

TEST_F(AppStart, WithABadFileOpensANewDocumentAndSaysWhyWithoutTouchingTheProfile) {
    krn::test::writeFileBytes(m_dir / "foreign.krn", "\x05hello and more");
    // This one begins like a settings file but ends early, so it is reported as an unexpected
    // format rather than an unknown type.
    krn::test::writeFileBytes(m_dir / "short.krn", "\x12KRN570 config file\x04vmlt\x02");
    krn::test::writeFileBytes(m_dir / "empty.krn", "");
    struct Case {
        QString file;
        QString message;
        MessageBoxes::Icon icon;
    };
    const Case cases[] = {
        {path("foreign.krn"), "Unknown file type!", MessageBoxes::Icon::None},
        {path("short.krn"), "Unexpected file format.", MessageBoxes::Icon::Exclamation},
        {path("empty.krn"), "Unknown file type!", MessageBoxes::Icon::None},
        {path("missing.krn"), path("missing.krn") + " was not found.",
         MessageBoxes::Icon::Exclamation},
    };
    // A known port in the profile beforehand lets the test prove that no failed start writes it.
    QSettings({"KRN570Config"}, {"KRN570Config"}).setValue("Settings/CommPort", "/dev/ttyKEEP");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Cleared for each case, so that exactly one message is counted per start.
        m_messages.shown.clear();
        ASSERT_TRUE(start({c.file}));
        EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");
        EXPECT_EQ(document().fields(), ConfigFields::defaults());
        EXPECT_EQ(edit(1008)->text(), "internet");
        ASSERT_EQ(m_messages.shown.size(), 1U);
        EXPECT_EQ(m_messages.shown[0].text, c.message);
        EXPECT_EQ(m_messages.shown[0].icon, c.icon);
        EXPECT_EQ(m_messages.shown[0].caption, "KRN570Config");
        // The file's name must appear in the text or the reason, in either separator style.
        const QString said = m_messages.shown[0].text + m_messages.shown[0].reason;
        EXPECT_TRUE(said.contains(c.file) || said.contains(QDir::toNativeSeparators(c.file)))
            << said.toStdString();
        EXPECT_TRUE(m_app->recentFiles().files().isEmpty());
        // Each case starts a new application.
        stop();
    }
    QSettings profile({"KRN570Config"}, {"KRN570Config"});
    EXPECT_EQ(profile.value("Settings/CommPort").toString(), "/dev/ttyKEEP");
    // No speed was ever stored, so any write to the profile would show here.
    EXPECT_FALSE(profile.contains("Settings/CommSpeed"));
}

TEST_F(AppStart, MenuAndShortcutsAreThoseOfTheConfigurator) {
    ASSERT_TRUE(start());
    QStringList bar;
    for (QAction* action : frame().menuBar()->actions()) {
        bar.append(action->text());
    }
    EXPECT_EQ(bar, (QStringList{"&File", "Co&mm Setup", "&Help"}));
    // Comm Setup opens its dialog directly instead of dropping down a menu.
    EXPECT_EQ(frame().menuBar()->actions()[1]->menu(), nullptr); // an item, not a drop-down

    QStringList file;
    for (QAction* action : frame().menuBar()->actions()[0]->menu()->actions()) {
        file.append(action->isSeparator() ? "-" : action->text());
    }
    EXPECT_EQ(file, (QStringList{"&New", "&Open...", "&Save", "Save &As...", "-", "Recent File",
                                 "-", "Start &Trace...", "-", "E&xit"}));
    // The menu shows each item's key beside it; a screen reader names the item by its text
    // alone, which holds no key.
    for (QMenu* menu : frame().menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            EXPECT_FALSE(action->text().contains('\t')) << action->text().toStdString();
        }
    }
    QStringList help;
    for (QAction* action : frame().menuBar()->actions()[2]->menu()->actions()) {
        help.append(action->text());
    }
    EXPECT_EQ(help, (QStringList{"KRN570Config &Help", "&About KRN570Config..."}));

    QString aboutText;
    // The About dialog is modal, so its labels are read from inside its own event loop, and
    // accepting it lets trigger return.
    QTimer::singleShot(0, [&aboutText] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        for (const QLabel* label : about->findChildren<QLabel*>()) {
            aboutText += label->text() + "|";
        }
        about->accept();
    });
    // Actions are found by their numeric object names.
    frame().findChild<QAction*>("57664")->trigger();
    EXPECT_TRUE(aboutText.contains("KRN570Config  Version 1.02.0")) << aboutText.toStdString();

    const auto shortcut = [this](const char* id) {
        return frame().findChild<QAction*>(id)->shortcut();
    };
    EXPECT_EQ(shortcut("57600"), QKeySequence("Ctrl+N"));
    EXPECT_EQ(shortcut("57601"), QKeySequence("Ctrl+O"));
    EXPECT_EQ(shortcut("57603"), QKeySequence("Ctrl+S"));
    EXPECT_EQ(shortcut("57670"), QKeySequence("F1"));
}

TEST_F(AppStart, TheKeysReachNewOpenAndSave) {
    ASSERT_TRUE(start());
    frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    const QString saved = path("keys.krn");
    // Save on an untitled document asks for a name and takes the first queued answer.
    m_fileDialogs.answers = {saved};
    QTest::keyClick(&frame(), Qt::Key_S, Qt::ControlModifier); // untitled: asks for a name
    EXPECT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - keys.krn");

    QTest::keyClick(&frame(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");

    // Queued again, as Save used up the earlier answer.
    m_fileDialogs.answers = {saved};
    QTest::keyClick(&frame(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - keys.krn");
    // Open took its answer from the queue.
    EXPECT_TRUE(m_fileDialogs.answers.empty());
}

TEST_F(AppStart, ThePortChosenIsStoredAtOnceAndNoPortIsGuessedOnTheFirstRun) {
    ASSERT_TRUE(start());
    // The first run guesses no port, and the speed index starts at 6.
    EXPECT_EQ(view().port().portName, "");
    EXPECT_EQ(view().port().speedIndex, 6);
    auto* indicator = frame().statusBar()->findChild<QLabel*>("PortIndicator");
    ASSERT_NE(indicator, nullptr);
    EXPECT_EQ(indicator->text(), "No port chosen");
    // Device nodes that exist everywhere, as OK refuses a name that is no serial port.
    m_services.ports = [] { return QList<PortChoice>{{"/dev/null", {}}, {"/dev/zero", {}}}; };
    // Picks the second port and speed index 8, which the indicator shows as 115200 bit/s.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QComboBox*>("1062")->setCurrentIndex(1);
        dialog->findChild<QComboBox*>("1011")->setCurrentIndex(8);
        dialog->accept();
    });
    frame().findChild<QAction*>("32771")->trigger();
    EXPECT_EQ(view().port().portName, "/dev/zero");
    EXPECT_EQ(view().port().speedIndex, 8);
    EXPECT_EQ(indicator->text(), "Port: /dev/zero at 115200 bit/s");
    {
        // In the profile at once, not only when the program ends.
        QSettings profile({"KRN570Config"}, {"KRN570Config"});
        EXPECT_EQ(profile.value("Settings/CommPort").toString(), "/dev/zero");
        EXPECT_EQ(profile.value("Settings/CommSpeed").toInt(), 8);
    }

    // A changed speed in a dialog that is cancelled keeps the earlier choice.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QComboBox*>("1011")->setCurrentIndex(0);
        dialog->reject();
    });
    frame().findChild<QAction*>("32771")->trigger();
    EXPECT_EQ(view().port().speedIndex, 8);
    stop();

    // A new start reads the port and speed back from the profile.
    ASSERT_TRUE(start());
    EXPECT_EQ(view().port().portName, "/dev/zero");
    EXPECT_EQ(view().port().speedIndex, 8);
}

} // namespace
} // namespace krn::gui::test
