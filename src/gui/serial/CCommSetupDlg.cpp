#include "CCommSetupDlg.h"

#include "common/DialogButton.h"
#include "common/DialogUnits.h"
#include "serial/SpeedTable.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <utility>

namespace krn::gui {

CCommSetupDlg::CCommSetupDlg(QString portName, int speedIndex, QWidget* parent, PortLister ports)
    : QDialog(parent, Qt::MSWindowsFixedSizeDialogHint)
    , m_portName(std::move(portName))
    , m_speedIndex(speedIndex) {
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("COM settings"));
    createControls();
    fillPortList(ports ? ports() : QStringList{});
    fillSpeedList();
    fitPortNames();
}

void CCommSetupDlg::createControls() {
    const DialogUnits du(font());
    setFixedSize(du.size(134, 76));

    // The group boxes come first so that the lists they frame are drawn over them.
    m_portGroup = new QGroupBox(QStringLiteral("Port number"), this);
    m_portGroup->setGeometry(du.rect(7, 11, 55, 25));
    m_speedGroup = new QGroupBox(QStringLiteral("Speed"), this);
    m_speedGroup->setGeometry(du.rect(67, 11, 55, 25));

    QPushButton* ok = addDialogButton(*this, du, kIdOk, QStringLiteral("OK"), 24, 46, 36, 14);
    ok->setDefault(true);
    addDialogButton(*this, du, kIdCancel, QStringLiteral("Cancel"), 72, 46, 36, 14);

    const auto makeList = [&](const char* id, int x) {
        auto* list = new QComboBox(this);
        list->setObjectName(QString::fromLatin1(id));
        list->setEditable(false);
        list->setGeometry(du.x(x), du.y(21), du.x(45), list->sizeHint().height());
        return list;
    };
    m_portList = makeList("1062", 13);
    m_speedList = makeList("1011", 73);

    // Creation order is the tab order: OK, Cancel, port list, speed list; OK starts with focus.
    ok->setFocus();
}

void CCommSetupDlg::fillPortList(const QStringList& ports) {
    int selected = -1;
    for (const QString& name : ports) {
        m_portList->addItem(name);
        if (name == m_portName) {
            selected = m_portList->count() - 1;
        }
    }
    // A combo box selects its first row by itself; a name that no port has selects none.
    m_portList->setCurrentIndex(selected);
}

void CCommSetupDlg::fillSpeedList() {
    for (const std::int32_t rate : kSpeedTable) {
        m_speedList->addItem(QString::number(rate));
    }
    m_speedList->setCurrentIndex(baudRate(m_speedIndex) ? m_speedIndex : kDefaultSpeedIndex);
}

void CCommSetupDlg::fitPortNames() {
    m_portList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const int extra = m_portList->sizeHint().width() - m_portList->width();
    if (extra <= 0) {
        return;
    }
    m_portList->resize(m_portList->width() + extra, m_portList->height());
    m_portGroup->resize(m_portGroup->width() + extra, m_portGroup->height());
    for (QWidget* right : std::initializer_list<QWidget*>{m_speedGroup, m_speedList}) {
        right->move(right->x() + extra, right->y());
    }
    setFixedSize(width() + extra, height());
}

void CCommSetupDlg::accept() {
    m_speedIndex = m_speedList->currentIndex();
    if (m_portList->currentIndex() >= 0) {
        m_portName = m_portList->currentText();
    }
    QDialog::accept();
}

} // namespace krn::gui
