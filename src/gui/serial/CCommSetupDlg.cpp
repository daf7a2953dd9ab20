#include "CCommSetupDlg.h"

#include "PortChoiceDelegate.h"
#include "common/DialogButton.h"
#include "common/DialogUnits.h"
#include "common/GroupTitles.h"
#include "common/MessageBoxes.h"
#include "common/WheelGuard.h"
#include "serial/SpeedTable.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <utility>

namespace krn::gui {

namespace {

// The widest port name that the field shows whole, in average characters: a name under
// /dev/serial/by-id, which holds an adapter's maker, model and serial number.
constexpr int kWidestNameChars = 72;

} // namespace

CCommSetupDlg::CCommSetupDlg(QString portName, int speedIndex, MessageBoxes& messages,
                             QWidget* parent, PortLister ports)
    : QDialog(parent, Qt::MSWindowsFixedSizeDialogHint)
    , m_messages(messages)
    , m_portName(std::move(portName))
    , m_speedIndex(speedIndex) {
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("COM settings"));
    createControls();
    fillPortList(ports ? ports() : QList<PortChoice>{});
    fillSpeedList();
    fitPortNames();
}

void CCommSetupDlg::createControls() {
    const DialogUnits du(font());
    setFixedSize(du.size(134, 76));
    putGroupTitlesOnFrames(*this);

    // The group boxes first: each list lives inside its own.
    m_portGroup = new QGroupBox(QStringLiteral("Port number"), this);
    m_portGroup->setGeometry(du.rect(7, 11, 55, 25));
    m_speedGroup = new QGroupBox(QStringLiteral("Speed"), this);
    m_speedGroup->setGeometry(du.rect(67, 11, 55, 25));

    QPushButton* ok = addDialogButton(*this, du, kIdOk, QStringLiteral("OK"), 24, 46, 36, 14);
    ok->setDefault(true);
    addDialogButton(*this, du, kIdCancel, QStringLiteral("Cancel"), 72, 46, 36, 14);

    // Each list inside its group box, whose title a screen reader then speaks as its label.
    const auto makeList = [&](const char* id, int x, QGroupBox* group) {
        auto* list = new QComboBox(group);
        list->setObjectName(QString::fromLatin1(id));
        list->setGeometry(du.x(x) - group->x(), du.y(21) - group->y(), du.x(45),
                          list->sizeHint().height());
        list->setAccessibleName(group->title());
        takeWheelOnlyWhenFocused(*list);
        return list;
    };
    m_portList = makeList("1062", 13, m_portGroup);
    m_portList->setEditable(true);
    m_portList->lineEdit()->setAccessibleName(m_portGroup->title());
    m_portList->setInsertPolicy(QComboBox::NoInsert);
    // A typed name stays as typed: leaving the field makes an editable combo box select the row
    // that matches its text, in any case unless its completer minds the case, and so put the
    // listed spelling in place of the operator's ("com3" became "COM3").
    m_portList->completer()->setCaseSensitivity(Qt::CaseSensitive);
    m_portList->setItemDelegate(new PortChoiceDelegate(m_portList));
    m_speedList = makeList("1011", 73, m_speedGroup);
    m_speedList->setEditable(false);

    // Creation order is the tab order: OK, Cancel, port list, speed list. The port field starts
    // with the focus: it is what the operator came to change.
    m_portList->setFocus();
}

void CCommSetupDlg::fillPortList(const QList<PortChoice>& ports) {
    int selected = -1;
    for (const PortChoice& port : ports) {
        m_portList->addItem(port.name);
        const int row = m_portList->count() - 1;
        m_portList->setItemData(row, port.details, PortChoiceDelegate::kDetailsRole);
        m_portList->setItemData(row, port.details, Qt::ToolTipRole);
        m_portList->setItemData(row, port.name + QStringLiteral(", ") + port.details,
                                Qt::AccessibleTextRole);
        if (port.name == m_portName) {
            selected = row;
        }
    }
    // A combo box selects its first row by itself; a name that no port has selects none, and
    // the field shows it all the same.
    m_portList->setCurrentIndex(selected);
    m_portList->setEditText(m_portName);
    connect(m_portList, &QComboBox::editTextChanged, this, &CCommSetupDlg::describePort);
    describePort(m_portName);
}

void CCommSetupDlg::describePort(const QString& name) {
    const int row = m_portList->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    const QString details =
        row >= 0 ? m_portList->itemData(row, PortChoiceDelegate::kDetailsRole).toString()
                 : QStringLiteral("not among the ports that the system lists");
    // The whole name too: a long one may not fit the field.
    const QString tip = name.isEmpty() ? details : name + QLatin1Char('\n') + details;
    m_portList->setToolTip(tip);
    m_portList->setAccessibleDescription(details);
}

void CCommSetupDlg::fillSpeedList() {
    for (const std::int32_t rate : kSpeedTable) {
        m_speedList->addItem(QString::number(rate));
    }
    m_speedList->setCurrentIndex(baudRate(m_speedIndex) ? m_speedIndex : kDefaultSpeedIndex);
}

void CCommSetupDlg::fitPortNames() {
    m_portList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The drop-down is as wide as its rows with their details, the field no wider than a long
    // device path, so that the dialog stays on the screen; a longer name scrolls in the field.
    m_portList->view()->setMinimumWidth(m_portList->view()->sizeHintForColumn(0) +
                                        2 * m_portList->view()->frameWidth());
    const int widest = kWidestNameChars * fontMetrics().averageCharWidth();
    // The widest of the listed names and the port in use, listed or not, with the room that the
    // field takes around its text (frame, arrow), as the style measures it.
    const QFontMetrics metrics = m_portList->fontMetrics();
    int text = metrics.horizontalAdvance(m_portName);
    for (int row = 0; row < m_portList->count(); ++row) {
        text = std::max(text, metrics.horizontalAdvance(m_portList->itemText(row)));
    }
    QStyleOptionComboBox option;
    option.initFrom(m_portList);
    option.editable = true;
    const int wanted =
        m_portList->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option,
                               QSize(text + metrics.averageCharWidth(), metrics.height()),
                               m_portList)
            .width();
    const int extra = std::min(wanted, widest) - m_portList->width();
    if (extra <= 0) {
        return;
    }
    m_portList->resize(m_portList->width() + extra, m_portList->height());
    m_portGroup->resize(m_portGroup->width() + extra, m_portGroup->height());
    m_speedGroup->move(m_speedGroup->x() + extra, m_speedGroup->y());
    setFixedSize(width() + extra, height());
}

void CCommSetupDlg::accept() {
    const QString typed = m_portList->currentText().trimmed();
    if (!typed.isEmpty() && typed != m_portName) {
        QStringList listed;
        for (int row = 0; row < m_portList->count(); ++row) {
            listed.append(m_portList->itemText(row));
        }
        if (const QString problem = portNameProblem(typed, listed); !problem.isEmpty()) {
            m_messages.showWithReason(
                this, QStringLiteral("The port %1 cannot be used.").arg(typed),
                MessageBoxes::Icon::Exclamation, MessageBoxes::sentence(problem.toStdString()));
            m_portList->setFocus(Qt::OtherFocusReason);
            m_portList->lineEdit()->selectAll();
            return;
        }
    }
    m_speedIndex = m_speedList->currentIndex();
    if (!typed.isEmpty()) {
        m_portName = typed;
    }
    QDialog::accept();
}

} // namespace krn::gui
