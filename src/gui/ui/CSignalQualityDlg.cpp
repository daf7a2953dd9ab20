#include "CSignalQualityDlg.h"

#include "common/DialogButton.h"
#include "common/DialogUnits.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <string_view>

namespace krn::gui {

namespace {

constexpr int kMaxLevel = 5;
// The report that carries the level, and the word with which the modem refuses a command.
constexpr std::string_view kReportTag = "+CIND:";
constexpr std::string_view kError = "ERROR";

/// Only a report gives a level: no answer, or a refusal, is not a signal of 0.
bool holdsReport(std::string_view reply) {
    return reply.find(kError) == std::string_view::npos &&
           reply.find(kReportTag) != std::string_view::npos;
}

} // namespace

CSignalQualityDlg::CSignalQualityDlg(DeviceSession& session, QWidget* parent)
    : QDialog(parent, Qt::MSWindowsFixedSizeDialogHint)
    , m_session(session)
    , m_pollTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("132"));
    setWindowTitle(QStringLiteral("Signal quality ( 0...5 )"));
    createControls();
    m_pollTimer->setObjectName(QStringLiteral("111"));
    m_pollTimer->setInterval(kPollPeriod);
    connect(m_pollTimer, &QTimer::timeout, this, &CSignalQualityDlg::startPoll);
}

CSignalQualityDlg::~CSignalQualityDlg() {
    stopPolling();
}

void CSignalQualityDlg::createControls() {
    const DialogUnits du(font());
    setFixedSize(du.size(186, 70));

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("1036"));
    m_bar->setGeometry(du.rect(7, 22, 160, 17));
    m_bar->setRange(0, kMaxLevel);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    // A screen reader speaks the level as the bar's value, 0 to 5.
    m_bar->setAccessibleName(QStringLiteral("Signal quality"));
    m_bar->setAccessibleDescription(QStringLiteral("The device's GSM signal, 0 to 5"));

    QPushButton* ok = addDialogButton(*this, du, kIdOk, QStringLiteral("OK"), 59, 45, 67, 18);
    // Not the dialog's default button, but Enter presses it while it has the focus.
    ok->setAutoDefault(true);
    ok->setFocus();

    m_digit = new QLabel(QStringLiteral("0"), this);
    m_digit->setObjectName(QStringLiteral("1039"));
    m_digit->setGeometry(du.rect(172, 27, 8, 8));
    m_digit->setAccessibleName(QStringLiteral("Signal level"));

    m_found = new QLabel(QStringLiteral("Asking the device..."), this);
    m_found->setObjectName(QStringLiteral("SignalFound"));
    m_found->setGeometry(du.rect(7, 7, 172, 10));
    m_found->setAccessibleName(QStringLiteral("Last reading"));
}

QString CSignalQualityDlg::describe(const SignalReading& reading) {
    const std::string_view reply = reading.reply;
    if (reply.empty()) {
        return QStringLiteral("No answer from the device");
    }
    if (reply.find(kError) != std::string_view::npos) {
        return QStringLiteral("The modem answered ERROR");
    }
    if (!holdsReport(reply)) {
        return QStringLiteral("No signal report in the reply");
    }
    return QStringLiteral("Level %1 of %2").arg(reading.level).arg(kMaxLevel);
}

void CSignalQualityDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_pollTimer->start(); // the first poll comes one period after the dialog appears
}

void CSignalQualityDlg::done(int result) {
    stopPolling();
    QDialog::done(result);
}

void CSignalQualityDlg::startPoll() {
    if (m_polling) {
        return; // ticks do not queue up behind a slow poll
    }
    // The reading may come back after the dialog is gone; then it is dropped.
    const QPointer<CSignalQualityDlg> self(this);
    m_polling = m_session.startSignalPoll([self](SignalReading reading) {
        if (self) {
            self->showReading(reading);
        }
    });
    // Without a worker thread the next tick tries again, as a missed poll would.
}

void CSignalQualityDlg::showReading(const SignalReading& reading) {
    const bool abandoned = !m_polling;
    m_polling = false;
    if (abandoned || !isVisible()) {
        return;
    }
    if (m_session.lineLost()) {
        reject(); // the caller reports the line that went away
        return;
    }
    m_reply = QString::fromLatin1(reading.reply.data(), static_cast<qsizetype>(reading.reply.size()));
    const QString found = describe(reading);
    m_digit->setText(holdsReport(reading.reply) ? QString::number(reading.level)
                                                : QStringLiteral("-"));
    m_bar->setValue(reading.level);
    m_bar->setAccessibleDescription(found);
    m_found->setText(found);
}

void CSignalQualityDlg::stopPolling() {
    m_pollTimer->stop();
    if (m_polling) {
        m_polling = false;
        m_session.cancel();
    }
}

} // namespace krn::gui
