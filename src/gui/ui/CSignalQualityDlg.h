#pragma once

#include "device/DeviceSession.h"

#include <QDialog>
#include <chrono>

class QLabel;
class QProgressBar;
class QTimer;

namespace krn::gui {

/// The modal "Signal quality ( 0...5 )" dialog: while it is shown it polls the device once a
/// second and shows the level 0..5 as a bar (1036) and a digit (1039), and above the bar in words
/// what the last poll found: a level, or no answer, or an ERROR from the modem, or a reply
/// without a signal report, which are not a level of 0 (the digit shows "-" for them). The raw
/// reply of the last poll is kept (reply()), never shown: not as a hidden text either, which a
/// screen reader would still read out.
///
/// Each poll runs on the session's device worker, so the dialog stays responsive while a
/// silent device makes a poll wait out its time-outs. There is one poll at a time: a tick that
/// falls due while a poll runs is skipped. OK, Escape and the close box close the dialog at
/// once: the poll in flight is cancelled, and whatever the caller queues on the session next
/// (its purge) runs after that poll has ended. A poll whose line went away closes the dialog.
///
/// The dialog borrows the session, which keeps the port open; it never opens or closes it.
class CSignalQualityDlg : public QDialog {
public:
    static constexpr std::chrono::milliseconds kPollPeriod{1000};

    explicit CSignalQualityDlg(DeviceSession& session, QWidget* parent = nullptr);
    ~CSignalQualityDlg() override;

    CSignalQualityDlg(const CSignalQualityDlg&) = delete;
    CSignalQualityDlg& operator=(const CSignalQualityDlg&) = delete;

    void done(int result) override;

    /// The raw reply of the last poll; "Static" before the first.
    [[nodiscard]] const QString& reply() const { return m_reply; }
    /// What a poll found, in words: "Level 3 of 5", "No answer from the device"...
    [[nodiscard]] static QString describe(const SignalReading& reading);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void startPoll();
    void showReading(const SignalReading& reading);
    void stopPolling();

    DeviceSession& m_session;
    QTimer* m_pollTimer = nullptr;
    QProgressBar* m_bar = nullptr;
    QString m_reply = QStringLiteral("Static");
    QLabel* m_digit = nullptr;
    QLabel* m_found = nullptr; // what the last poll found, in words
    bool m_polling = false; // a poll is on the worker
};

} // namespace krn::gui
