#include "serial/CCommSetupDlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace krn::gui {
namespace {

PortLister fixedPorts(QStringList names) {
    return [names] { return names; };
}

QComboBox* portList(QDialog& dlg) {
    return dlg.findChild<QComboBox*>(QStringLiteral("1062"));
}
QComboBox* speedList(QDialog& dlg) {
    return dlg.findChild<QComboBox*>(QStringLiteral("1011"));
}
QPushButton* button(QDialog& dlg, const char* id) {
    return dlg.findChild<QPushButton*>(QString::fromLatin1(id));
}

QStringList rows(const QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) {
        texts.append(list->itemText(i));
    }
    return texts;
}

struct SelectionCase {
    QStringList ports;
    QString current;
    int selectedRow;
};

TEST(CCommSetupDlg, SelectsTheLastExactMatchOfTheCurrentPortName) {
    const SelectionCase cases[] = {
        {{"COM1", "COM3"}, "COM3", 1}, {{"/dev/ttyUSB0", "/dev/ttyS0"}, "/dev/ttyUSB0", 0},
        {{"COM1"}, "com1", -1},        {{"COM2", "COM1", "COM2"}, "COM2", 2},
        {{"COM1", "COM2"}, "COM", -1}, {{}, "COM1", -1},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.current.toStdString() + " in " + c.ports.join(',').toStdString());
        CCommSetupDlg dlg(c.current, 6, nullptr, fixedPorts(c.ports));
        EXPECT_EQ(rows(portList(dlg)), c.ports);
        EXPECT_EQ(portList(dlg)->currentIndex(), c.selectedRow);
    }
}

TEST(CCommSetupDlg, ListsTheNineRatesInSpeedIndexOrder) {
    CCommSetupDlg dlg("COM1", 5, nullptr, fixedPorts({}));
    const QStringList rates{"2400",  "4800",  "9600",  "14400", "28800",
                            "19200", "38400", "57600", "115200"};
    EXPECT_EQ(rows(speedList(dlg)), rates);
    EXPECT_EQ(speedList(dlg)->currentText(), "19200");
}

TEST(CCommSetupDlg, OkStoresTheChosenRowsAndExecReportsIt) {
    CCommSetupDlg dlg("COM1", 6, nullptr, fixedPorts({"COM1", "COM2", "COM3"}));
    QTimer::singleShot(0, &dlg, [&] {
        portList(dlg)->setCurrentIndex(2);
        speedList(dlg)->setCurrentIndex(8);
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(dlg.portName(), "COM3");
    EXPECT_EQ(dlg.speedIndex(), 8);
}

TEST(CCommSetupDlg, OkWithoutAPortRowKeepsThePortNameAndStoresTheSpeed) {
    for (const QStringList& ports : {QStringList{}, QStringList{"COM1", "COM2"}}) {
        CCommSetupDlg dlg("/dev/ttyACM7", 6, nullptr, fixedPorts(ports));
        dlg.show();
        speedList(dlg)->setCurrentIndex(2);
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.portName(), "/dev/ttyACM7");
        EXPECT_EQ(dlg.speedIndex(), 2);
    }
}

TEST(CCommSetupDlg, ASpeedIndexWithoutARateOffersAndStoresTheDefault) {
    for (const int index : {-1, 9, 1000}) {
        SCOPED_TRACE(index);
        CCommSetupDlg dlg("COM1", index, nullptr, fixedPorts({"COM1"}));
        EXPECT_EQ(speedList(dlg)->currentText(), "38400");
        dlg.show();
        QTest::mouseClick(button(dlg, "1"), Qt::LeftButton);
        EXPECT_EQ(dlg.speedIndex(), 6);
    }
}

TEST(CCommSetupDlg, CancelEscapeAndTheCloseBoxStoreNothing) {
    const std::function<void(QDialog&)> endings[] = {
        [](QDialog& dlg) { QTest::mouseClick(button(dlg, "2"), Qt::LeftButton); },
        [](QDialog& dlg) { QTest::keyClick(&dlg, Qt::Key_Escape); },
        [](QDialog& dlg) { dlg.close(); },
    };
    for (const auto& end : endings) {
        CCommSetupDlg dlg("COM1", 6, nullptr, fixedPorts({"COM1", "COM2"}));
        dlg.show();
        portList(dlg)->setCurrentIndex(1);
        speedList(dlg)->setCurrentIndex(0);
        end(dlg);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.portName(), "COM1");
        EXPECT_EQ(dlg.speedIndex(), 6);
    }
}

TEST(CCommSetupDlg, IsFixedSizeAndTabsFromOkThroughBothLists) {
    CCommSetupDlg dlg("COM1", 6, nullptr, fixedPorts({"COM1"}));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "COM settings");
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    const QWidget* expected[] = {button(dlg, "1"), button(dlg, "2"), portList(dlg), speedList(dlg),
                                 button(dlg, "1")};
    for (const QWidget* widget : expected) {
        EXPECT_EQ(QApplication::focusWidget(), widget);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

TEST(CCommSetupDlg, GrowsToShowLongDevicePathsWhole) {
    const QString longest = "/dev/serial/by-id/usb-0403_6001-if00-port0";
    CCommSetupDlg narrow("COM1", 6, nullptr, fixedPorts({"COM1"}));
    CCommSetupDlg wide("COM1", 6, nullptr, fixedPorts({"/dev/ttyUSB0", longest}));
    const QComboBox* ports = portList(wide);
    EXPECT_GT(ports->width(), ports->fontMetrics().horizontalAdvance(longest));
    EXPECT_GE(speedList(wide)->x(), ports->geometry().right());
    EXPECT_LE(speedList(wide)->geometry().right(), wide.width());
    EXPECT_EQ(wide.width() - narrow.width(), speedList(wide)->x() - speedList(narrow)->x());
}

} // namespace
} // namespace krn::gui
