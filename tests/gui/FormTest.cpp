#include "GuiTestSupport.h"
#include "device/TransferBar.h"

#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QWheelEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QProgressBar>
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
    EXPECT_EQ(view().values().fields.FiscalMemoryType, 4);

    view().values().fields.text(Field::ApnServer) = "from the program";
    view().WriteControls();
    runQueued();
    EXPECT_EQ(edit(1008)->text(), "from the program");
    EXPECT_EQ(documentText(Field::ApnServer), "internet2");
}

TEST_F(Form, ATextOverItsLimitIsShownWholeAndReportedOnceAtTheNextExchange) {
    const std::string longServer(50, 's');
    startWith([&](ConfigFields& fields) { fields.text(Field::ApnServer) = longServer; });
    EXPECT_EQ(edit(1008)->text().size(), 50);
    ASSERT_TRUE(m_messages.shown.empty());

    // The timer falls due again while the message is open: no second message on top.
    m_messages.whileOpen = [this] {
        m_messages.whileOpen = nullptr;
        view().OnTimer(1);
    };
    view().OnTimer(1);
    ASSERT_EQ(m_messages.shown.size(), 1U);
    EXPECT_EQ(m_messages.shown[0].text, "Please enter no more than 40 characters.");
    EXPECT_EQ(m_messages.shown[0].icon, MessageBoxes::Icon::Exclamation);
    EXPECT_EQ(edit(1008)->selectedText().size(), 50);

    // The exchange stops at the long field: an edit before it sticks, one after it does not.
    QTest::keyClicks(edit(1010), "X"); // ApnPassword, first in the exchange
    QTest::keyClicks(edit(1007), "Y"); // PdpContext, after ApnServer
    runQueued();
    EXPECT_EQ(documentText(Field::ApnPassword), "vmltX");
    EXPECT_EQ(edit(1007)->text(), R"(+CGDCONT=1,"IP","internet")");
    EXPECT_EQ(documentText(Field::PdpContext), R"(+CGDCONT=1,"IP","internet")");
    EXPECT_EQ(documentText(Field::ApnServer), longServer);
}

TEST_F(Form, AnIndexOutsideTheListShowsNoRowAndComesBackAsMinusOne) {
    startWith([](ConfigFields& fields) { fields.FiscalMemoryType = 7; });
    EXPECT_EQ(control<QComboBox>(1032)->currentIndex(), -1);
    EXPECT_EQ(document().fields().FiscalMemoryType, 7);
    QTest::keyClicks(edit(1013), "f");
    runQueued();
    EXPECT_EQ(document().fields().FiscalMemoryType, -1);
}

TEST_F(Form, TheDateAndTimeAreShownOnlyAndTheTimerKeepsThemCurrent) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(view().dateTimeTimer().isActive());
    EXPECT_EQ(view().dateTimeTimer().interval(), 10000);
    edit(1025)->setFocus();
    QTest::keyClicks(edit(1025), "99");
    EXPECT_TRUE(edit(1025)->isReadOnly());
    edit(1025)->setText("00"); // as if something had changed it
    view().OnTimer(1);
    const QString today = QStringLiteral("%1").arg(QDate::currentDate().day(), 2, 10, QChar('0'));
    EXPECT_EQ(edit(1025)->text(), today);
    EXPECT_EQ(edit(1027)->text(), QString::number(QDate::currentDate().year()));
    runQueued();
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
    turnWheel(); // scrolling the form over the list
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(document().fields().FiscalMemoryType, 0);
    list->setFocus();
    turnWheel();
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
    QTest::keyClick(button(1003), Qt::Key_Return);
    EXPECT_TRUE(asked);
}

TEST(TransferBar, ShowsTheBytesThatArrivedAndTheTimeLeftOrABusyBarForAnUncountedWrite) {
    QProgressBar bar;
    TransferMeter meter;
    TransferBar shown(bar, meter);
    QStringList told;
    QObject::connect(&shown, &TransferBar::told, [&told](const QString& text) { told.append(text); });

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
    EXPECT_EQ(told.size(), 2); // words only when the share changes
    shown.end();
    EXPECT_TRUE(bar.isHidden());

    meter.reset();
    shown.begin("Writing the settings", 16320, false, 2400);
    EXPECT_EQ(bar.maximum(), 0); // busy: no share is claimed
    shown.refresh();
    EXPECT_EQ(told.last(), "Writing the settings: 16320 bytes, about 68 s at 2400 bit/s");
}

} // namespace
} // namespace krn::gui::test
