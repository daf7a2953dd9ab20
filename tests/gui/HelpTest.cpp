/*
 * Tests that F1 and the Help item (action 57670) pass the help file's URL to the services' openUrl
 * hook, and that a message box names the intended file when that file is missing or no browser
 * takes it. The fixture swaps in a recording openUrl, so no real browser is started. A single
 * table-driven test runs three cases against one running window, resetting the recorded state
 * before each key press.
 */
#include "GuiTestSupport.h"

#include <QAction>
#include <QUrl>

namespace krn::gui::test {
namespace {

/// Help > KRN570Config Help (F1): the manual in the system's browser, or why not.
class Help : public GuiFixture {
protected:
    Help() {
        // Each URL is recorded, and the result is read from m_browserOpens at call time, so the
        // loop can switch the browser's answer between cases.
        m_services.openUrl = [this](const QUrl& url) {
            m_opened.append(url);
            return m_browserOpens;
        };
    }
    QList<QUrl> m_opened;
    bool m_browserOpens = true;
};

TEST_F(Help, F1OpensTheManualAndSaysWhyWhenItCannot) {
    const QString manual = path("krn570config-help.html");
    krn::test::writeFileBytes(m_dir / "krn570config-help.html", "<html></html>");
    struct Case {
        QString file;
        bool browserOpens;
        bool opened;
    };
    const Case cases[] = {
        {manual, true, true},
        {path("missing.html"), true, false}, // not installed: nothing for the browser to show
        {manual, false, true},               // no browser took it
    };
    ASSERT_TRUE(start());
    frame().activateWindow();
    // F1 is a window shortcut, so the window must be active before the key click reaches the
    // action.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    auto* item = frame().findChild<QAction*>(QStringLiteral("57670"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "KRN570Config &Help");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        m_services.helpFile = c.file;
        m_browserOpens = c.browserOpens;
        // Both records are cleared on each pass so that a case sees only what its own key press
        // caused.
        m_opened.clear();
        m_messages.shown.clear();
        QTest::keyClick(&frame(), Qt::Key_F1);
        // A missing file is never handed to the browser, so the expected list is empty in that
        // case.
        EXPECT_EQ(m_opened, c.opened ? QList<QUrl>{QUrl::fromLocalFile(c.file)} : QList<QUrl>{});
        if (c.opened && c.browserOpens) {
            EXPECT_TRUE(m_messages.shown.empty());
        } else {
            ASSERT_EQ(m_messages.shown.size(), 1u);
            EXPECT_EQ(m_messages.shown[0].text, "The help cannot be opened.");
            // The reason shows the path with native separators, while the test builds it with '/'.
            EXPECT_EQ(m_messages.shown[0].reason,
                      "It was to be " + QDir::toNativeSeparators(c.file) + ".");
        }
    }
}

} // namespace
} // namespace krn::gui::test
