/*
 * Drives the main frame as an operator would, through actions found by object name, answers queued
 * for the file dialogs and message boxes recorded by the fixture. The tests cover creating and
 * saving a document, fields the form never shows passing through unchanged, failed opens that
 * leave everything as it was, the save prompt that guards unsaved edits, the persistent
 * recent-file list and a failed save. Each open or save is checked against the window title, the
 * form controls, the document's fields and the bytes on disk.
 */
#include "GuiTestSupport.h"

#include <QMenuBar>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace krn::gui::test {
namespace {

class Documents : public GuiFixture {
protected:
    // Looks the action up by its object name and fires it, just as a menu click would.
    void trigger(const char* commandId) { frame().findChild<QAction*>(commandId)->trigger(); }
    void open(const QString& file) {
        // The answer has to be queued before the trigger, because the command asks its file dialog
        // synchronously and takes the first queued answer.
        m_fileDialogs.answers.push_back(file);
        trigger("57601");
    }
    QString fileWith(std::string_view name, const std::string& apnServer) {
        SettingsRecord record = SettingsRecord::newDocument();
        record.fields.text(Field::ApnServer) = apnServer;
        return writeSettings(name, record);
    }
    [[nodiscard]] QStringList recentMenu() const {
        QStringList entries;
        for (QAction* action : frame().menuBar()->actions()[0]->menu()->actions()) {
            // Keeps the numbered recent entries, whose object names share this prefix, and the
            // placeholder text shown when the list is empty; other File menu items are skipped.
            if (action->objectName().startsWith("5761") || action->text() == "Recent File") {
                entries.append(action->text());
            }
        }
        return entries;
    }
};

TEST_F(Documents, NewSaveAsAndSaveWriteTheFormsSettings) {
    ASSERT_TRUE(start());
    // A new document saved at once: the 85-byte file of the defaults, ".krn" added to the name.
    m_fileDialogs.answers.push_back(path("first"));
    trigger("57604");
    EXPECT_EQ(krn::test::readFileBytes(m_dir / "first.krn").size(), 85U);
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - first.krn");
    // The dialog was offered this name, without the extension it later gets.
    EXPECT_EQ(m_fileDialogs.suggestions, QStringList{"KRN570"});

    QTest::keyClicks(edit(1013), "ftp.example");
    runQueued();
    trigger("57603"); // Save goes to the document's file without asking
    // Still one suggestion, so Save with a named document opened no second dialog.
    EXPECT_EQ(m_fileDialogs.suggestions.size(), 1);
    SettingsRecord saved;
    ASSERT_TRUE(OpenSettingsFile(m_dir / "first.krn", saved).ok());
    EXPECT_EQ(saved.fields.text(Field::FtpServer), "ftp.example");

    trigger("57600"); // New: defaults in the document and the form, untitled
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");
    EXPECT_EQ(edit(1013)->text(), "");
    EXPECT_EQ(document().fields(), ConfigFields::defaults());

    trigger("57603"); // Save of an untitled document asks; a cancelled dialog changes nothing
    EXPECT_EQ(m_fileDialogs.suggestions.size(), 2);
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");
    // No answer was queued, so the dialog comes back cancelled, and the cancel is silent.
    EXPECT_TRUE(m_messages.shown.empty());
}

TEST_F(Documents, TheHiddenIspFieldsPassThroughOpenAndSaveUnchanged) {
    SettingsRecord record = SettingsRecord::newDocument();
    record.fields.text(Field::IspPassword) = "isp-secret";
    record.fields.text(Field::IspUserId) = "isp-user";
    ASSERT_TRUE(start({writeSettings("isp.krn", record)}));
    QTest::keyClicks(edit(1008), "x");
    runQueued();
    m_fileDialogs.answers.push_back(path("copy.krn"));
    trigger("57604");
    SettingsRecord copy;
    ASSERT_TRUE(OpenSettingsFile(m_dir / "copy.krn", copy).ok());
    EXPECT_EQ(copy.fields.text(Field::IspPassword), "isp-secret");
    EXPECT_EQ(copy.fields.text(Field::IspUserId), "isp-user");
    EXPECT_EQ(copy.fields.text(Field::ApnServer), "internetx");
}

TEST_F(Documents, AFailedOpenNamesTheFileAndLeavesTheDocumentTheTitleAndTheFormAsTheyWere) {
    const QString good = fileWith("good.krn", "good.apn");
    ASSERT_TRUE(start({good}));
    QTest::keyClicks(edit(1013), "edited");
    runQueued();
    const ConfigFields before = document().fields();
    const QString title = frame().windowTitle();

    // Split into two literals because a hex escape continues through the hex digits that follow
    // it, so "\x05abcde" would be read as one escape.
    krn::test::writeFileBytes(m_dir / "foreign.krn", "\x05"
                                                     "abcde");
    // Opens with the expected heading but stops partway, which gives the "ends before all of its
    // settings" case rather than the unknown-type one.
    krn::test::writeFileBytes(m_dir / "short.krn", "\x12KRN570 config file\x04vmlt\x09inte");
    krn::test::writeFileBytes(m_dir / "empty.krn", "");
    struct Case {
        const char* file;
        QString text;
        MessageBoxes::Icon icon;
        QString reason; // after the file's path
    };
    std::vector<Case> cases{
        {"foreign.krn", "Unknown file type!", MessageBoxes::Icon::None,
         " does not begin with \"KRN570 config file\"."},
        {"short.krn", "Unexpected file format.", MessageBoxes::Icon::Exclamation,
         " ends before all of its settings."},
        {"empty.krn", "Unknown file type!", MessageBoxes::Icon::None, " is empty."},
        {"missing.krn",
         path("missing.krn") + " was not found.",
         MessageBoxes::Icon::Exclamation,
         {}},
    };
#ifndef _WIN32
    // The system's text stays; beneath it, the file and why (FIFOs and link loops are POSIX's).
    ASSERT_EQ(::mkfifo((m_dir / "pipe.krn").c_str(), 0600), 0);
    // A link pointing at itself, so opening it fails with a link loop.
    std::filesystem::create_symlink(m_dir / "loop.krn", m_dir / "loop.krn");
    cases.push_back({"pipe.krn", "Failed to open document.", MessageBoxes::Icon::Exclamation,
                     ": A FIFO, not a settings file."});
    cases.push_back({"loop.krn", "Failed to open document.", MessageBoxes::Icon::Exclamation,
                     ": Too many levels of symbolic links."});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        m_messages.shown.clear();
        open(path(c.file));
        ASSERT_EQ(m_messages.shown.size(), 1U);
        EXPECT_EQ(m_messages.shown[0].text, c.text);
        EXPECT_EQ(m_messages.shown[0].icon, c.icon);
        // Cases with an empty reason expect no second line at all, not the bare path.
        const QString named =
            c.reason.isEmpty() ? QString() : QDir::toNativeSeparators(path(c.file)) + c.reason;
        EXPECT_EQ(m_messages.shown[0].reason, named);
        EXPECT_EQ(frame().windowTitle(), title);
        EXPECT_EQ(document().fields(), before);
        // The form still shows the last good file and the unsaved edit after every failure.
        EXPECT_EQ(edit(1008)->text(), "good.apn");
        EXPECT_EQ(edit(1013)->text(), "edited");
    }
}

TEST_F(Documents, UnsavedEditsAreMarkedAndKeptUnlessTheOperatorSavesOrDiscardsThem) {
    using Choice = MessageBoxes::SaveChoice;
    const QString other = fileWith("other.krn", "other.apn");
    ASSERT_TRUE(start({fileWith("depot.krn", "depot.apn")}));
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - depot.krn");
    QTest::keyClicks(edit(1013), "ftp"); // the next call comes before "message 2" is handled
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - depot.krn");

    // Cancel keeps everything, whichever way the document was to be replaced.
    m_messages.saveAnswers = {Choice::Cancel, Choice::Cancel, Choice::Cancel, Choice::Cancel};
    trigger("57600");
    open(other);
    frame().findChild<QAction*>("57616")->trigger(); // a recent file
    frame().close();
    EXPECT_EQ(m_messages.questions, QStringList(4, "Save changes to depot.krn?"));
    EXPECT_TRUE(frame().isVisible());
    // The trailing asterisk marks edits not yet saved; it shows up once the queued change message
    // is handled.
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - depot.krn*");
    EXPECT_EQ(edit(1013)->text(), "ftp");
    EXPECT_EQ(document().fields().text(Field::FtpServer), "ftp");

    // Taking the edit back is no edit: nothing to ask.
    edit(1013)->clear();
    runQueued();
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - depot.krn");
    m_messages.questions.clear();
    open(other);
    EXPECT_TRUE(m_messages.questions.isEmpty());
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - other.krn");

    // Save writes the edit into the file before New replaces the document; Discard drops it.
    QTest::keyClicks(edit(1014), "saved");
    // Save writes other.krn before New takes over, so reading the file back shows the edit.
    m_messages.saveAnswers = {Choice::Save};
    trigger("57600");
    SettingsRecord saved;
    ASSERT_TRUE(OpenSettingsFile(m_dir / "other.krn", saved).ok());
    EXPECT_EQ(saved.fields.text(Field::FtpUserName), "saved");
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");
    QTest::keyClicks(edit(1014), "dropped");
    m_messages.saveAnswers = {Choice::Discard};
    open(other);
    EXPECT_EQ(m_messages.questions.last(), "Save changes to Untitled?");
    // Discard dropped "dropped", and the reopened file shows the value saved earlier.
    EXPECT_EQ(edit(1014)->text(), "saved");
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - other.krn");

    // Save for an untitled document asks for a name; cancelling that keeps the edits too.
    trigger("57600");
    QTest::keyClicks(edit(1014), "x");
    m_messages.saveAnswers = {Choice::Save};
    // The save prompt's Save has an untitled document to save, so a name is asked for; with no
    // queued answer that dialog cancels, and the close is abandoned.
    frame().close();
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled*");
}

TEST_F(Documents, TheRecentListKeepsTheFourNewestAcrossRestartsAndDropsAFileThatFails) {
    ASSERT_TRUE(start());
    EXPECT_EQ(recentMenu(), QStringList{"Recent File"});
    EXPECT_FALSE(frame().findChild<QAction*>("57616"));
    // Five opens on a list of four: the oldest, a.krn, falls off.
    for (const char* name : {"a.krn", "b.krn", "c.krn", "d.krn", "e.krn"}) {
        open(fileWith(name, name));
    }
    // The menu shows a path as the system writes it (with backslashes on Windows).
    const auto entry = [this](int number, const char* name) {
        // For example "&1 " followed by the native path of e.krn; the number doubles as the menu
        // accelerator.
        return QStringLiteral("&%1 %2").arg(number).arg(QDir::toNativeSeparators(path(name)));
    };
    const QStringList newestFirst{entry(1, "e.krn"), entry(2, "d.krn"), entry(3, "c.krn"),
                                  entry(4, "b.krn")};
    EXPECT_EQ(recentMenu(), newestFirst);
    // Stopping and starting again shows the list is stored outside the running frame.
    stop();

    ASSERT_TRUE(start());
    EXPECT_EQ(recentMenu(), newestFirst);
    frame().findChild<QAction*>("57618")->trigger(); // c.krn
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - c.krn");
    EXPECT_EQ(edit(1008)->text(), "c.krn");
    // Opening an entry moves it to the front, so the order becomes c, e, d, b.
    EXPECT_EQ(recentMenu()[0], entry(1, "c.krn"));

    std::filesystem::remove(m_dir / "e.krn");
    // With c.krn in front, the second entry is now e.krn.
    frame().findChild<QAction*>("57617")->trigger(); // e.krn, now gone
    EXPECT_EQ(m_messages.texts(), QStringList{path("e.krn") + " was not found."});
    // The file that failed is taken out and the rest close up behind c.krn.
    EXPECT_EQ(recentMenu(), (QStringList{entry(1, "c.krn"), entry(2, "d.krn"), entry(3, "b.krn")}));
}

TEST_F(Documents, ASaveThatFailsShowsWhyAndKeepsThePath) {
    ASSERT_TRUE(start({fileWith("kept.krn", "x")}));
    // A folder that does not exist makes the write fail.
    m_fileDialogs.answers.push_back(path("no-such-dir/new.krn"));
    trigger("57604");
    ASSERT_EQ(m_messages.shown.size(), 1U);
    EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
    // The document keeps its old path, so the title still names kept.krn.
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - kept.krn");
}

} // namespace
} // namespace krn::gui::test
