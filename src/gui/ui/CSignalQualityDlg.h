#pragma once

#include "protocol/ProtocolTimings.h"
#include "protocol/SignalPoll.h"
#include "serial/Port.h"

#include <QDialog>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QLabel;
class QProgressBar;
class QTimer;

namespace krn::gui {

/// The modal "Signal quality ( 0...5 )" dialog: while it is shown it polls the device once a
/// second and shows the level 0..5 as a bar (1036) and a digit (1039); the raw reply goes to the
/// hidden text 1037.
///
/// Each poll runs on a worker thread of the dialog, so the dialog stays responsive while a
/// silent device makes a poll wait out its time-outs. There is one poll at a time: a tick that
/// falls due while a poll runs is skipped. OK, Escape and the close box close the dialog at
/// once: the poll in flight is abandoned by purging the port, and the worker has ended before
/// exec() returns, so the caller may use the port (and purge it) right after.
///
/// The dialog borrows the port, which the caller owns and keeps open; it never opens or closes
/// it. The caller purges the port once the dialog has closed, so that a late reply to the last
/// poll does not reach the next exchange.
class CSignalQualityDlg : public QDialog {
public:
    static constexpr std::chrono::milliseconds kPollPeriod{1000};

    CSignalQualityDlg(Port& port, ProtocolTimings timings, QWidget* parent = nullptr);
    ~CSignalQualityDlg() override;

    CSignalQualityDlg(const CSignalQualityDlg&) = delete;
    CSignalQualityDlg& operator=(const CSignalQualityDlg&) = delete;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void startPoll();
    void poll();
    void showReading(const SignalReading& reading);
    void stopPolling();

    Port& m_port;
    const ProtocolTimings m_timings;
    QTimer* m_pollTimer = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_reply = nullptr;
    QLabel* m_digit = nullptr;
    bool m_stopped = false; // GUI thread only: drops the reading of an abandoned poll

    std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_polling = false; // guarded by m_mutex
    std::thread m_worker;
};

} // namespace krn::gui
