#include "GuiTestSupport.h"

#include <QMenuBar>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace krn::gui::test {
namespace {

class Documents : public GuiFixture {
protected:
    void trigger(const char* commandId) { frame().findChild<QAction*>(commandId)->trigger(); }
    void open(const QString& file) {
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
            if (action->objectName().startsWith("5761") || action->text() == "Recent File") {
                entries.append(action->text());
            }
        }
        return entries;
    }
};

TEST_F(Documents, NewSaveAsAndSaveWriteTheFormsSettingsAndNeverAsk) {
    ASSERT_TRUE(start());
    // A new document saved at once: the 85-byte file of the defaults, ".krn" added to the name.
    m_fileDialogs.answers.push_back(path("first"));
    trigger("57604");
    EXPECT_EQ(krn::test::readFileBytes(m_dir / "first.krn").size(), 85U);
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - first.krn");
    EXPECT_EQ(m_fileDialogs.suggestions, QStringList{"KRN570"});

    QTest::keyClicks(edit(1013), "ftp.example");
    runQueued();
    trigger("57603"); // Save goes to the document's file without asking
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

TEST_F(Documents, AFailedOpenShowsItsMessageAndKeepsOrResetsTheDocumentByItsCause) {
    ASSERT_TRUE(start({fileWith("good.krn", "good.apn")}));
    krn::test::writeFileBytes(m_dir / "foreign.krn", "\x05"
                                                     "abcde");
    open(path("foreign.krn"));
    open(path("missing.krn"));
    EXPECT_EQ(m_messages.texts(),
              (QStringList{"Unknown file type!", path("missing.krn") + " was not found."}));
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - good.krn");
    EXPECT_EQ(document().fields().text(Field::ApnServer), "good.apn");

    // A file that breaks off: the document becomes an untitled new one, the form keeps its
    // values, and the next edit brings them back into the document.
    krn::test::writeFileBytes(m_dir / "short.krn", "\x12KRN570 config file\x04vmlt\x09inte");
    m_messages.shown.clear();
    open(path("short.krn"));
    EXPECT_EQ(m_messages.texts(), QStringList{"Unexpected file format."});
    EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - Untitled");
    EXPECT_EQ(document().fields(), ConfigFields::defaults());
    EXPECT_EQ(edit(1008)->text(), "good.apn");
    QTest::keyClicks(edit(1009), "2");
    runQueued();
    EXPECT_EQ(document().fields().text(Field::ApnServer), "good.apn");

#ifndef _WIN32
    // The system's text stays; beneath it, why (FIFOs and link loops are POSIX's).
    ASSERT_EQ(::mkfifo((m_dir / "pipe.krn").c_str(), 0600), 0);
    std::filesystem::create_symlink(m_dir / "loop.krn", m_dir / "loop.krn");
    m_messages.shown.clear();
    open(path("pipe.krn"));
    open(path("loop.krn"));
    EXPECT_EQ(m_messages.texts(),
              (QStringList{"Failed to open document.", "Failed to open document."}));
    EXPECT_EQ(m_messages.shown[0].reason, "A FIFO, not a settings file.");
    EXPECT_EQ(m_messages.shown[1].reason, "Too many levels of symbolic links.");
#endif
}

TEST_F(Documents, TheRecentListKeepsTheFourNewestAcrossRestartsAndDropsAFileThatFails) {
    ASSERT_TRUE(start());
    EXPECT_EQ(recentMenu(), QStringList{"Recent File"});
    EXPECT_FALSE(frame().findChild<QAction*>("57616"));
    for (const char* name : {"a.krn", "b.krn", "c.krn", "d.krn", "e.krn"}) {
        open(fileWith(name, name));
    }
    // The menu shows a path as the system writes it (with backslashes on Windows).
    const auto entry = [this](int number, const char* name) {
        return QStringLiteral("&%1 %2").arg(number).arg(QDir::toNativeSeparators(path(name)));
    };
    const QStringList newestFirst{entry(1, "e.krn"), entry(2, "d.krn"), entry(3, "c.krn"),
                                  entry(4, "b.krn")};
    EXPECT_EQ(recentMenu(), newestFirst);
    stop();

    ASSERT_TRUE(start());
    EXPECT_EQ(recentMenu(), newestFirst);
    frame().findChild<QAction*>("57618")->trigger(); // c.krn
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - c.krn");
    EXPECT_EQ(edit(1008)->text(), "c.krn");
    EXPECT_EQ(recentMenu()[0], entry(1, "c.krn"));

    std::filesystem::remove(m_dir / "e.krn");
    frame().findChild<QAction*>("57617")->trigger(); // e.krn, now gone
    EXPECT_EQ(m_messages.texts(), QStringList{path("e.krn") + " was not found."});
    EXPECT_EQ(recentMenu(), (QStringList{entry(1, "c.krn"), entry(2, "d.krn"), entry(3, "b.krn")}));
}

TEST_F(Documents, ASaveThatFailsShowsWhyAndKeepsThePath) {
    ASSERT_TRUE(start({fileWith("kept.krn", "x")}));
    m_fileDialogs.answers.push_back(path("no-such-dir/new.krn"));
    trigger("57604");
    ASSERT_EQ(m_messages.shown.size(), 1U);
    EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
    EXPECT_EQ(frame().windowTitle(), "KRN570Config - kept.krn");
}

} // namespace
} // namespace krn::gui::test
