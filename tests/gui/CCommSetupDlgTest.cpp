/*
 * Exercises the communications setup dialog by building it with a fixed port list and a Refusals
 * recorder in place of message boxes, then driving its two combo boxes and two buttons, found by
 * object name. The helpers turn a list of names into a PortLister, fetch the children and read a
 * combo's rows. Tests cover which row starts selected, the speed list's order and default, what
 * OK, Cancel, Escape and the close box store, the focus order, the width for long paths, and the
 * checks on a typed port name, which differ between Windows and other systems.
 */
#include "serial/CCommSetupDlg.h"

#include "TemporaryDirectory.h"
#include "common/MessageBoxes.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace krn::gui {
namespace {

// Each name becomes a PortChoice with empty details; the lambda captures the list by value, so the
// dialog can call it after this function has returned.
PortLister fixedPorts(const QStringList& names) {
    QList<PortChoice> choices;
    for (const QString& name : names) {
        choices.append({name, {}});
    }
    return [choices] { return choices; };
}

/// Records the refusals instead of showing them.
class Refusals final : public MessageBoxes {
public:
    // Keeps each refusal as "text / reason" so a test can compare the whole list; the icon and
    // caption are ignored.
    void present(QWidget*, const QString& text, Icon, const QString&,
                 const QString& reason) override {
        shown.append(text + " / " + reason);
    }
    // Answers every save question with Cancel; no test here expects one to be asked.
    SaveChoice askToSave(QWidget*, const QString&) override { return SaveChoice::Cancel; }
    QStringList shown;
};

// The dialog's children are looked up by the numeric object names the tests rely on: "1062" for
// the port list, "1011" for the speed list, "1" and "2" for the buttons.
QComboBox* portList(QDialog& dlg) {
    return dlg.findChild<QComboBox*>(QStringLiteral("1062"));
}
QComboBox* speedList(QDialog& dlg) {
    return dlg.findChild<QComboBox*>(QStringLiteral("1011"));
}
QPushButton* button(QDialog& dlg, const char* id) {
    return dlg.findChild<QPushButton*>(QString::fromLatin1(id));
}

// Collects every row's text in order, so a test can compare the whole list with one EXPECT.
QStringList rows(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts.append(list->itemText(i));
    }
    return texts;
}

class CommSetupDialog : public ::testing::Test {
protected:
    Refusals messages;
};

// One starting state: the listed ports, the name the dialog is given as current, and the row
// expected to be selected, -1 for none.
struct SelectionCase {
    QStringList ports;
    QString current;
    int selectedRow;
};

TEST_F(CommSetupDialog, SelectsTheLastExactMatchOfTheCurrentPortName) {
    // Matching is exact and case-sensitive: "com1" selects nothing in {"COM1"}, the prefix "COM"
    // selects nothing, and with "COM2" listed twice the later row, 2, is chosen; an empty list
    // leaves -1.
    const SelectionCase cases[] = {
        {{"COM1", "COM3"}, "COM3", 1}, {{"/dev/ttyUSB0", "/dev/ttyS0"}, "/dev/ttyUSB0", 0},
        {{"COM1"}, "com1", -1},        {{"COM2", "COM1", "COM2"}, "COM2", 2},
        {{"COM1", "COM2"}, "COM", -1}, {{}, "COM1", -1},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.current.toStdString() + " in " + c.ports.join(',').toStdString());
        CCommSetupDlg dlg(c.current, 6, messages, nullptr, fixedPorts(c.ports));
        // The lister's rows come through unchanged and in order, whatever the current name.
        EXPECT_EQ(rows(portList(dlg)), c.ports);
        EXPECT_EQ(portList(dlg)->currentIndex(), c.selectedRow);
        // With no row selected the field still shows the current name, so the operator sees the
        // port in use even when the system does not list it.
        EXPECT_EQ(portList(dlg)->currentText(), c.current); // the port in use always shows
    }
}

TEST_F(CommSetupDialog, ListsTheNineRatesInSpeedIndexOrder) {
    CCommSetupDlg dlg("COM1", 5, messages, nullptr, fixedPorts({}));
    // The rates are not sorted by value (14400 and 28800 come before 19200): each row's position
    // is its speed index, so index 5 shows "19200".
    const QStringList rates{"2400",  "4800",  "9600",  "14400", "28800",
                            "19200", "38400", "57600", "115200"};
    EXPECT_EQ(rows(speedList(dlg)), rates);
    EXPECT_EQ(speedList(dlg)->currentText(), "19200");
}

TEST_F(CommSetupDialog, OkStoresTheChosenRowsAndExecReportsIt) {
    CCommSetupDlg dlg("/dev/null", 6, messages, nullptr,
                      fixedPorts({"/dev/null", "/dev/zero", "/dev/full"}));
    // exec() runs its own event loop and blocks until the dialog ends, so the choices and the OK
    // click are queued to run inside that loop.
    QTimer::singleShot(0, &dlg, [&] {
        portList(dlg)->setCurrentIndex(2);
        speedList(dlg)->setCurrentIndex(8);
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.portName(), "/dev/full");
    // Row 8 of the speed list is stored as speed index 8, not as the rate.
    EXPECT_EQ(dlg.speedIndex(), 8);
}

TEST_F(CommSetupDialog, OkWithoutAPortRowKeepsThePortNameAndStoresTheSpeed) {
    // Both with no ports and with ports that do not include the current name, no row is selected,
    // so OK keeps the port name given while the speed is still taken from the list.
    for (const QStringList& ports : {QStringList{}, QStringList{"COM1", "COM2"}}) {
        CCommSetupDlg dlg("/dev/ttyACM7", 6, messages, nullptr, fixedPorts(ports));
        dlg.show();
        speedList(dlg)->setCurrentIndex(2);
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.portName(), "/dev/ttyACM7");
        EXPECT_EQ(dlg.speedIndex(), 2);
    }
}

TEST_F(CommSetupDialog, ASpeedIndexWithoutARateOffersAndStoresTheDefault) {
    // An index below zero, one past the last row and one far beyond it all fall back to index 6,
    // the 38400 row.
    for (const int index : {-1, 9, 1000}) {
        SCOPED_TRACE(index);
        CCommSetupDlg dlg("COM1", index, messages, nullptr, fixedPorts({"COM1"}));
        EXPECT_EQ(speedList(dlg)->currentText(), "38400");
        dlg.show();
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
        EXPECT_EQ(dlg.speedIndex(), 6);
    }
}

TEST_F(CommSetupDialog, CancelEscapeAndTheCloseBoxStoreNothing) {
    // Cancel, Escape and closing the window each end the dialog in a different way; all must
    // reject it.
    const std::function<void(QDialog&)> endings[] = {
        [](QDialog& dlg) { QTest::mouseClick(button(dlg, "2"), Qt::LeftButton); },
        [](QDialog& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
        [](QDialog& dlg) { dlg.close(); },
    };
    for (const auto& end : endings) {
        CCommSetupDlg dlg("COM1", 6, messages, nullptr, fixedPorts({"COM1", "COM2"}));
        dlg.show();
        portList(dlg)->setCurrentIndex(1);
        speedList(dlg)->setCurrentIndex(0);
        end(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
        // The rows changed before the ending are discarded: the name and index are still those
        // given to the constructor.
        EXPECT_EQ(dlg.portName(), "COM1");
        EXPECT_EQ(dlg.speedIndex(), 6);
    }
}

TEST_F(CommSetupDialog, IsFixedSizeOpensOnThePortFieldAndTabsThroughBothListsAndButtons) {
    CCommSetupDlg dlg("COM1", 6, messages, nullptr, fixedPorts({"COM1"}));
    dlg.show();
    // Focus belongs to the active window only, so the test waits for activation before reading the
    // focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "COM settings");
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    // The last entry repeats the port list: a Tab from Cancel wraps round to the first control.
    const QWidget* expected[] = {portList(dlg), speedList(dlg), button(dlg, "1"), button(dlg, "2"),
                                 portList(dlg)};
    for (const QWidget* widget : expected) {
        EXPECT_EQ(QApplication::focusWidget(), widget);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST_F(CommSetupDialog, GrowsToShowLongDevicePathsWhole) {
    const QString longest = "/dev/serial/by-id/usb-0403_6001-if00-port0";
    CCommSetupDlg narrow("COM1", 6, messages, nullptr, fixedPorts({"COM1"}));
    CCommSetupDlg wide("COM1", 6, messages, nullptr, fixedPorts({"/dev/ttyUSB0", longest}));
    const auto inDialog = [](QDialog& dlg, QWidget* widget) {
        return QRect(widget->mapTo(&dlg, QPoint(0, 0)), widget->size());
    };
    const QComboBox* ports = portList(wide);
    // The port list is wider than its longest entry's text.
    EXPECT_GT(ports->width(), ports->fontMetrics().horizontalAdvance(longest));
    EXPECT_GE(inDialog(wide, speedList(wide)).x(), inDialog(wide, portList(wide)).right());
    EXPECT_LE(inDialog(wide, speedList(wide)).right(), wide.width());
    // The dialog grows by exactly as much as the speed list moves right, so the extra width goes
    // to the port list alone.
    EXPECT_EQ(wide.width() - narrow.width(),
              inDialog(wide, speedList(wide)).x() - inDialog(narrow, speedList(narrow)).x());

    // The port in use counts too, listed or not, and its tool tip names it whole.
    const QString inUse = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    CCommSetupDlg current(inUse, 6, messages, nullptr, fixedPorts({"COM1"}));
    EXPECT_GT(portList(current)->width(),
              portList(current)->fontMetrics().horizontalAdvance(inUse));
    EXPECT_TRUE(portList(current)->toolTip().startsWith(inUse + "\n"));
}

TEST_F(CommSetupDialog, TakesATypedPathAndRefusesOneThatIsNoPortWithItsReasonAtOk) {
#ifdef _WIN32
    GTEST_SKIP() << "device nodes and their stable by-id names are Linux's: a COM port's name is "
                    "no path that could be checked";
#endif
    // A symbolic link in a temporary directory gives a stable-looking device name whose target is
    // a character device.
    krn::test::TemporaryDirectory dir;
    const auto stableName = dir / "usb-Example_Adapter-if00-port0";
    std::filesystem::create_symlink("/dev/null", stableName);
    // A regular file with content, to be refused as no device node.
    krn::test::writeFileBytes(dir / "plain", "x");
    struct Case {
        QString typed;
        QString reason; // empty: taken
    };
    // Each typed name is either taken, with the field's blanks trimmed, or refused with the reason
    // the dialog gives; the port in use is taken as it stands even though it does not exist, and
    // an empty field keeps it.
    const Case cases[] = {
        {QString::fromStdString(stableName.string()), {}},
        {"  /dev/zero ", {}}, // the blanks of a pasted name do not count
        {"/dev/no-such-tty", "No such file or directory."},
        {QString::fromStdString(dir.path().string()), "A directory, not a serial port."},
        {QString::fromStdString((dir / "plain").string()), "Not a serial port: no device node."},
        {"/dev/ttyGONE", {}}, // the port in use, as it was: its adapter may come back
        {"", {}},             // an empty field keeps the port in use
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The recorder is shared by the fixture, so it is emptied for each case.
        messages.shown.clear();
        CCommSetupDlg dlg("/dev/ttyGONE", 6, messages, nullptr, fixedPorts({"/dev/null"}));
        dlg.show();
        portList(dlg)->setEditText(c.typed);
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(messages.shown.isEmpty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            // An empty field leaves the current port; any other accepted text is stored trimmed.
            EXPECT_EQ(dlg.portName(), c.typed.isEmpty() ? "/dev/ttyGONE" : c.typed.trimmed());
        } else {
            EXPECT_EQ(messages.shown,
                      QStringList{"The port " + c.typed + " cannot be used. / " + c.reason});
            EXPECT_TRUE(dlg.isVisible()); // the operator corrects the name in place
            EXPECT_EQ(dlg.portName(), "/dev/ttyGONE");
            // After a refusal the typed text is selected, ready to be typed over.
            EXPECT_EQ(portList(dlg)->lineEdit()->selectedText(), c.typed);
        }
    }
}

#ifdef _WIN32
// A COM port's name is no path: it must be a port that the PC lists or has.
TEST_F(CommSetupDialog, RefusesATypedNameThatIsNoPortNamingThePortsAndKeepsTheSpelling) {
    // On Windows a typed name must be a port the lister returns or the system has; the refusal
    // names the listed ports.
    const QString notAPort = "No port of this PC has that name; its ports: COM1, COM3.";
    struct Case {
        QString typed;
        QString reason; // empty: taken
    };
    const Case cases[] = {
        {"foo", notAPort},   {"NUL", notAPort}, // a device, but no port
        {"LPT1", notAPort},  {"COM250", notAPort},
        {"com3", {}}, // Windows does not mind the case; the operator's spelling is kept
        {"\\\\.\\COM1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        messages.shown.clear();
        // The ports listed are COM1 and COM3, so COM250, NUL and LPT1 are refused while "com3" and
        // the device-path form of COM1 are taken.
        CCommSetupDlg dlg("COM1", 6, messages, nullptr, fixedPorts({"COM1", "COM3"}));
        dlg.show();
        portList(dlg)->setEditText(c.typed);
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
        if (c.reason.isEmpty()) {
            EXPECT_TRUE(messages.shown.isEmpty());
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
            // An accepted name is stored exactly as typed, without changing its case.
            EXPECT_EQ(dlg.portName(), c.typed);
        } else {
            EXPECT_EQ(messages.shown,
                      QStringList{"The port " + c.typed + " cannot be used. / " + c.reason});
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.portName(), "COM1");
        }
    }
}
#endif

TEST_F(CommSetupDialog, ShowsWhatIsBehindEachPortAndSaysWhenThePortInUseIsNotListed) {
    // The first port has details and the second none, so the tool tip and the accessible
    // description can be checked for a listed port with details.
    const QList<PortChoice> ports{{"/dev/ttyUSB0", "FTDI FT232R USB UART, driver ftdi_sio"},
                                  {"/dev/ttyS0", ""}};
    CCommSetupDlg dlg("/dev/ttyUSB0", 6, messages, nullptr, [ports] { return ports; });
    QComboBox* list = portList(dlg);
    // The tool tip is the name, a line break, then the details; the accessible description holds
    // the details alone.
    EXPECT_EQ(list->toolTip(), "/dev/ttyUSB0\n" + ports[0].details);
    EXPECT_EQ(list->accessibleDescription(), ports[0].details);
    // The drop-down row shows the details beside the name; the field takes the name alone.
    QStyleOptionViewItem option;
    option.initFrom(list->view());
    const QModelIndex first = list->model()->index(0, 0);
    // A drop-down row is wider than the name with the details' first words beside it.
    EXPECT_GT(list->itemDelegate()->sizeHint(option, first).width(),
              list->fontMetrics().horizontalAdvance("/dev/ttyUSB0   FTDI FT232R USB UART"));
    list->setCurrentIndex(1);
    EXPECT_EQ(list->currentText(), "/dev/ttyS0");
    list->setEditText("/dev/pts/7");
    // A typed name that the lister does not return is said to be unlisted in the tool tip.
    EXPECT_EQ(list->toolTip(), "/dev/pts/7\nnot among the ports that the system lists");
}

} // namespace
} // namespace krn::gui
