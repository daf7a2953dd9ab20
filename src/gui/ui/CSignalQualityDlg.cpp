#include "CSignalQualityDlg.h"

#include "common/DialogButton.h"
#include "common/DialogUnits.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <system_error>

namespace krn::gui {

namespace {

constexpr int kMaxLevel = 5;

// How long closing waits for a purge to end the poll before it purges again: the worker may be
// between two reads when the first purge comes, and then only a later purge can end the next.
constexpr std::chrono::milliseconds kPurgeRetry{20};

} // namespace

CSignalQualityDlg::CSignalQualityDlg(Port& port, ProtocolTimings timings, QWidget* parent)
    : QDialog(parent, Qt::MSWindowsFixedSizeDialogHint)
    , m_port(port)
    , m_timings(timings)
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

    // Holds the raw reply of every poll for anyone who inspects the dialog; never shown.
    m_reply = new QLabel(QStringLiteral("Static"), this);
    m_reply->setObjectName(QStringLiteral("1037"));
    m_reply->setGeometry(du.rect(7, 7, 172, 10));
    m_reply->setTextFormat(Qt::PlainText);
    m_reply->hide();

    QPushButton* ok = addDialogButton(*this, du, kIdOk, QStringLiteral("OK"), 59, 45, 67, 18);
    ok->setAutoDefault(false);
    ok->setFocus();

    m_digit = new QLabel(QStringLiteral("0"), this);
    m_digit->setObjectName(QStringLiteral("1039"));
    m_digit->setGeometry(du.rect(172, 27, 8, 8));
}

void CSignalQualityDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_stopped = false;
    m_pollTimer->start(); // the first poll comes one period after the dialog appears
}

void CSignalQualityDlg::done(int result) {
    stopPolling();
    QDialog::done(result);
}

void CSignalQualityDlg::startPoll() {
    const std::lock_guard lock(m_mutex);
    if (m_polling) {
        return; // ticks do not queue up behind a slow poll
    }
    if (m_worker.joinable()) {
        m_worker.join(); // the last poll has finished; only its thread is left to reap
    }
    try {
        m_worker = std::thread(&CSignalQualityDlg::poll, this);
        m_polling = true;
    } catch (const std::system_error&) {
        // No thread to be had now: the next tick tries again, as a missed poll would.
    }
}

void CSignalQualityDlg::poll() {
    SignalReading reading;
    try {
        reading = pollSignal(m_port, m_timings);
    } catch (const std::exception&) {
        // Out of memory for the reply text: shown as an empty reply, level 0.
    }
    QMetaObject::invokeMethod(
        this, [this, reading] { showReading(reading); }, Qt::QueuedConnection);
    {
        const std::lock_guard lock(m_mutex);
        m_polling = false;
    }
    m_idle.notify_all();
}

void CSignalQualityDlg::showReading(const SignalReading& reading) {
    if (m_stopped) {
        return;
    }
    m_reply->setText(
        QString::fromLatin1(reading.reply.data(), static_cast<qsizetype>(reading.reply.size())));
    m_digit->setText(QString::number(reading.level));
    m_bar->setValue(reading.level);
}

void CSignalQualityDlg::stopPolling() {
    m_stopped = true;
    m_pollTimer->stop();
    std::unique_lock lock(m_mutex);
    while (m_polling) {
        lock.unlock();
        m_port.purge();
        lock.lock();
        m_idle.wait_for(lock, kPurgeRetry, [this] { return !m_polling; });
    }
    lock.unlock();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

} // namespace krn::gui
