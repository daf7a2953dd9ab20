/*
 * Exercises the settings form inside the main frame: tab order and fonts, per-field limits on
 * typing and pasting, the rule that operator edits reach the document while filling from the
 * program does not, and how values the device cannot keep are shown, named and refused for a
 * Write. The Form fixture starts the frame on a file whose fields a callback has set. The
 * document's fields are read back after the queued change messages run. Further tests cover list
 * indexes outside the list, the date and time timer, wheel and Enter handling, and how TransferBar
 * turns a TransferMeter's counts into bar values and spoken text.
 */
#include "GuiTestSupport.h"
#include "device/TransferBar.h"
#include "ui/FormEdit.h"

#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProgressBar>
#include <QToolTip>
#include <QWheelEvent>
#ifdef _WIN32
#include <windows.h>
#endif

namespace krn::gui::test {
namespace {

class Form : public GuiFixture {
protected:
    /// Starts with a settings file whose fields `change` has set.
    void startWith(const std::function<void(ConfigFields&)>& change) {
        SettingsRecord record = SettingsRecord::newDocument();
        change(record.fields);
        // Starting on a real file, rather than changing the fields afterwards, lets the open show
        // its one message about values the device cannot keep.
        ASSERT_TRUE(start({writeSettings("form.krn", record)}));
    }
    [[nodiscard]] std::string documentText(Field field) const {
        return document().fields().text(field);
    }
};

TEST_F(Form, TabFollowsTheFormAsItReadsAndTheListedControlsUseTheFixedFont) {
    ASSERT_TRUE(start());
    QStringList order;
    QWidget* widget = control(1003);
    // Follows the focus chain round once, from the first control back to itself, keeping only
    // controls that take Tab focus and are visible in the frame.
    do {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&frame())) {
            order.append(widget->objectName());
        }
        widget = widget->nextInFocusChain();
    } while (widget != control(1003));
    // The top row left to right, the settings on the left, the column on the right downwards.
    // The date and time are shown only: Tab passes them by.
    EXPECT_EQ(order, QString("1003 1032 1007 1008 1009 1010 1013 1016 1014 1015 1017 1018 1020 "
                             "1005 1019 1022 1035")
                         .split(' '));

#ifdef _WIN32
    // Wine's ntdll tells itself by this export; Windows has none of the kind.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        // Under Wine the fixed font resolves to the window's own font, so the font checks would
        // fail for reasons unrelated to this form.
        GTEST_SKIP() << "Wine has no fixed-pitch font of Windows's (Courier New): the fixed font "
                        "comes out as the window's own";
    }
#endif
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const int id : {1005, 1019, 1010, 1008, 1009, 1007, 1017, 1018, 1015, 1013,
                         1016, 1014, 1012, 1011, 1020, 1025, 1026, 1027, 1028, 1029}) {
        EXPECT_EQ(control(id)->font().family(), fixed) << id;
    }
    EXPECT_NE(control(1022)->font().family(), fixed);
    // These two edits hold the ISP fields, which the form keeps but never shows.
    EXPECT_FALSE(edit(1011)->isVisibleTo(&frame()));
    EXPECT_FALSE(edit(1012)->isVisibleTo(&frame()));
    EXPECT_EQ(edit(1020)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(Form, TypingAndPastingStopAtTheLimitAndDigitsOnlyFieldsTakeDigits) {
    ASSERT_TRUE(start());
    struct Case {
        int id;
        const char* typed;
        const char* pasted;
        QString shown;
    };
    // For example, field 1020 takes only digits and at most four, so "12a345" becomes "1234". The
    // 33 characters pasted into 1008 after the 7 typed are the first 33 of the clipboard, filling
    // the field to its 40.
    const Case cases[] = {
        {1016, "abc", "", "a"},
        {1020, "12a345", "", "1234"},
        {1009, "abcdefghijklmnopqrstuvwxyz", "", "abcdefghijklmnopqrst"},
        {1020, "", "98a76543", "9876"},
        {1008, "server-", "0123456789012345678901234567890123456789",
         "server-012345678901234567890123456789012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Cleared first because field 1020 appears twice and the second case must not start from
        // the first one's text.
        edit(c.id)->clear();
        QTest::keyClicks(edit(c.id), c.typed);
        if (*c.pasted != '\0') {
            QGuiApplication::clipboard()->setText(c.pasted);
            edit(c.id)->paste();
        }
        EXPECT_EQ(edit(c.id)->text(), c.shown);
    }
}

TEST_F(Form, EveryEditAndListChoiceReachesTheDocumentButFillingTheControlsDoesNot) {
    ASSERT_TRUE(start());
    QTest::keyClicks(edit(1008), "2");
    control<QComboBox>(1032)->setCurrentIndex(4);
    runQueued();
    EXPECT_EQ(documentText(Field::ApnServer), "internet2");
    EXPECT_EQ(document().fields().FiscalMemoryType, 4);
    // Both the document and the view's own copy of the values carry the choice.
    EXPECT_EQ(view().values().fields.FiscalMemoryType, 4);

    view().values().fields.text(Field::ApnServer) = "from the program";
    // Filling the controls from the program's values raises no change, so the document keeps
    // "internet2".
    view().WriteControls();
    runQueued();
    EXPECT_EQ(edit(1008)->text(), "from the program");
    EXPECT_EQ(documentText(Field::ApnServer), "internet2");
}

TEST_F(Form, WhatTheDeviceCannotKeepIsNamedOnceMarkedAndRefusedForAWriteUntilItFits) {
    const std::string longServer(50, 's');
    startWith([&](ConfigFields& fields) {
        fields.text(Field::ApnServer) = longServer;
        // The ISP user id goes one past its 63-character limit; being hidden, it is named only in
        // the messages.
        fields.text(Field::IspUserId) = std::string(64, 'u'); // never shown: the image's 63
        fields.FiscalMemoryType = 7;
    });
    // Shown whole, named once as the file opens: which field, how long, the limit.
    EXPECT_EQ(edit(1008)->text().size(), 50);
    // Seven is not an index of the list, so no row is shown.
    EXPECT_EQ(control<QComboBox>(1032)->currentIndex(), -1);
    ASSERT_EQ(m_messages.shown.size(), 1U);
    EXPECT_EQ(m_messages.shown[0].text,
              "form.krn holds settings that the device cannot keep as they are.");
    EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
    EXPECT_EQ(m_messages.shown[0].reason,
              "\"APN server\" holds 50 characters; the device keeps 40.\n"
              "\"ISP user id (not shown in the form)\" holds 64 characters; the device keeps 63.\n"
              "\"Fiscal memory type\" is 7, which is none of the list.\n"
              "Write refuses them until they fit.");
    EXPECT_EQ(edit(1008)->toolTip(), "\"APN server\" holds 50 characters; the device keeps 40.");
    EXPECT_EQ(edit(1008)->accessibleDescription(), edit(1008)->toolTip());
    EXPECT_NE(edit(1008)->palette().color(QPalette::Base),
              edit(1007)->palette().color(QPalette::Base));

    // The timer and edits elsewhere say nothing more, and every edit sticks.
    view().OnTimer(1);
    QTest::keyClicks(edit(1007), "Y"); // PdpContext, after ApnServer in the exchange
    runQueued();
    EXPECT_EQ(m_messages.shown.size(), 1U);
    // The edit to a neighbouring field sticks, and the long APN server is kept whole, not cut to
    // 40.
    EXPECT_EQ(documentText(Field::PdpContext), R"(+CGDCONT=1,"IP","internet"Y)");
    EXPECT_EQ(documentText(Field::ApnServer), longServer);

    // A Write is refused, naming what does not fit, until it does.
    EXPECT_FALSE(view().settingsFitTheDevice());
    EXPECT_EQ(m_messages.shown.back().text, "The settings were not written.");
    EXPECT_EQ(m_messages.shown.back().reason,
              "\"APN server\" holds 50 characters; the device keeps 40.\n"
              "\"ISP user id (not shown in the form)\" holds 64 characters; the device keeps 63.\n"
              "\"Fiscal memory type\": none of the list is chosen.");
    edit(1008)->setText(QString(40, 's'));
    control<QComboBox>(1032)->setCurrentIndex(2);
    EXPECT_TRUE(edit(1008)->toolTip().isEmpty());
    EXPECT_EQ(edit(1008)->palette().color(QPalette::Base),
              edit(1007)->palette().color(QPalette::Base));
    EXPECT_TRUE(control<QComboBox>(1032)->toolTip().isEmpty());
    // Still refused: the hidden ISP user id is 64 characters until the next line cuts it to 63.
    EXPECT_FALSE(view().settingsFitTheDevice());
    edit(1011)->setText(QString(63, 'u'));
    EXPECT_TRUE(view().settingsFitTheDevice());
}

TEST_F(Form, ALetterTheDeviceCannotKeepIsRefusedWithAToolTipThatSaysWhatItKeeps) {
    ASSERT_TRUE(start());
    frame().show();
    edit(1013)->setFocus();
    QTest::keyClicks(edit(1013), "a");
    QTest::sendKeyEvent(QTest::Click, edit(1013), Qt::Key_unknown, QString::fromUtf8("\xd0\x96"),
                        Qt::NoModifier); // a Cyrillic letter, as a Russian keyboard gives it
    QTest::keyClicks(edit(1013), "b");
    QGuiApplication::clipboard()->setText(
        QString::fromUtf8("\xc3\xa9\xe2\x82\xac")); // e-acute, euro
    edit(1013)->paste();
    // The Cyrillic letter and the euro are dropped; e-acute is in Latin-1 and is kept.
    EXPECT_EQ(edit(1013)->text(), QString::fromUtf8("ab\xc3\xa9"));
    EXPECT_TRUE(
        control<FormEdit>(1013)->lastRefusal().startsWith("The device keeps only Latin-1 letters"));
    EXPECT_TRUE(control<FormEdit>(1013)->lastRefusal().endsWith(
        QString::fromUtf8("Not taken: \xe2\x82\xac")));
    runQueued();
    // The refusal text also shows as the tool tip once the queued work runs.
    EXPECT_EQ(QToolTip::text(), control<FormEdit>(1013)->lastRefusal());
    EXPECT_EQ(documentText(Field::FtpServer), "ab\xe9"); // one byte of the device's set

    QTest::keyClicks(edit(1020), "1x");
    EXPECT_EQ(control<FormEdit>(1020)->lastRefusal(), "This field takes digits only. Not taken: x");
}

TEST_F(Form, AnIndexOutsideTheListShowsNoRowAndComesBackAsMinusOne) {
    startWith([](ConfigFields& fields) { fields.FiscalMemoryType = 7; });
    EXPECT_EQ(control<QComboBox>(1032)->currentIndex(), -1);
    EXPECT_EQ(document().fields().FiscalMemoryType, 7);
    QTest::keyClicks(edit(1013), "f");
    runQueued();
    // Any edit writes the whole form back, and a list with no row gives -1 in place of the 7 that
    // was opened.
    EXPECT_EQ(document().fields().FiscalMemoryType, -1);
}

TEST_F(Form, TheDateAndTimeAreShownOnlyAndTheTimerKeepsThemCurrent) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(view().dateTimeTimer().isActive());
    // Ten seconds between refreshes of the date and time fields.
    EXPECT_EQ(view().dateTimeTimer().interval(), 10000);
    edit(1025)->setFocus();
    QTest::keyClicks(edit(1025), "99");
    EXPECT_TRUE(edit(1025)->isReadOnly());
    edit(1025)->setText("00"); // as if something had changed it
    view().OnTimer(1);
    // Day of month padded to two digits, for example "05".
    const QString today = QStringLiteral("%1").arg(QDate::currentDate().day(), 2, 10, QChar('0'));
    EXPECT_EQ(edit(1025)->text(), today);
    EXPECT_EQ(edit(1027)->text(), QString::number(QDate::currentDate().year()));
    runQueued();
    // Only the form shows the date and time; they are never copied into the document.
    EXPECT_EQ(document().fields(), ConfigFields::defaults()); // date and time stay in the form
}

TEST_F(Form, TheWheelChangesAListOnlyWhenItHasTheFocusAndEnterPressesAFocusedButton) {
    ASSERT_TRUE(start());
    frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
    auto* list = control<QComboBox>(1032);
    const auto turnWheel = [list] {
        const QPointF at = list->rect().center();
        QWheelEvent wheel(at, list->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        runQueued();
    };
    edit(1008)->setFocus();
    // The wheel goes to the list while another control has focus, and is ignored there.
    turnWheel(); // scrolling the form over the list
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(document().fields().FiscalMemoryType, 0);
    list->setFocus();
    turnWheel();
    // With focus, a notch down moves the list one row, from 0 to 1.
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_EQ(document().fields().FiscalMemoryType, 1);

    // CONNECT with no port chosen asks for one: Enter on it is a press.
    bool asked = false;
    QTimer::singleShot(0, [&asked] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        asked = true;
        // It opens on the port field.
        EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QComboBox*>("1062"));
        dialog->reject();
    });
    button(1003)->setFocus();
    // The dialog check above runs from the zero-delay timer once the modal dialog's event loop is
    // running.
    QTest::keyClick(button(1003), Qt::Key_Return);
    EXPECT_TRUE(asked);
}

TEST(TransferBar, ShowsTheBytesThatArrivedAndTheTimeLeftOrABusyBarForAnUncountedWrite) {
    QProgressBar bar;
    TransferMeter meter;
    TransferBar shown(bar, meter);
    QStringList told;
    QObject::connect(&shown, &TransferBar::told, [&told](const QString& text) { told.append(text); });

    // A counted read of 16384 bytes at 2400 bit/s: the bar's maximum is the byte total.
    shown.begin("Reading the settings", 16384, true, 2400);
    EXPECT_EQ(bar.maximum(), 16384);
    EXPECT_EQ(bar.value(), 0);
    meter.progress(8192, 16384);
    shown.refresh();
    EXPECT_EQ(bar.value(), 8192);
    // 8192 bytes of 10 bits at 2400 bit/s: 34.1 s, rounded up.
    EXPECT_EQ(told.last(), "Reading the settings: 8192 of 16384 bytes, 50%, 35 s left");
    EXPECT_EQ(bar.accessibleDescription(), told.last());
    meter.progress(8193, 16384);
    shown.refresh();
    // 8193 of 16384 is still 50%, so nothing new is told.
    EXPECT_EQ(told.size(), 2); // words only when the share changes
    shown.end();
    EXPECT_TRUE(bar.isHidden());

    meter.reset();
    shown.begin("Writing the settings", 16320, false, 2400);
    // A maximum of 0 puts the bar in its busy state, as the write is not counted.
    EXPECT_EQ(bar.maximum(), 0); // busy: no share is claimed
    shown.refresh();
    // 16320 bytes of 10 bits at 2400 bit/s is exactly 68 s.
    EXPECT_EQ(told.last(), "Writing the settings: 16320 bytes, about 68 s at 2400 bit/s");
}

} // namespace
} // namespace krn::gui::test
