#pragma once

#include "DeviceWork.h"
#include "ProbeMeter.h"
#include "QuietWatch.h"
#include "TransferBar.h"
#include "TransferMeter.h"
#include "app/Profile.h"
#include "protocol/ConnectionSequence.h"
#include "protocol/ImageTransfer.h"
#include "protocol/MemoryDump.h"
#include "serial/SerialPort.h"
#include "util/Messages.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

class QPushButton;

namespace krn::gui {

class CGprsConfigView;

/// The form's device buttons: CONNECT (connect, or release and close), Read, Write, Get
/// Firmware and Signal quality, and the cancel of whatever of them runs. The port work runs on
/// the session's worker; everything that touches a widget runs here, on the GUI thread, in the
/// order the operator expects: the failure message, then the end sequence, then "message 2".
///
/// Where the device work is (DeviceWork) is kept here and nowhere else, and changes only as the
/// table of DeviceWork allows: the caption, the check mark, the buttons, the Cancel control and
/// the File menu's commands all follow from it. While the work is busy, CONNECT and the four
/// buttons are disabled and the window shows a Cancel control of its own, so that a second
/// click or key meant for the cancel can do nothing else. The keyboard focus rests on the
/// progress bar meanwhile (named, and read-only: a stray key changes nothing), never on an edit
/// that a stray key would overwrite, and goes back to the button that started the operation.
///
/// Every operation clears the status line as it starts and says there how it ended, with the
/// port it used and, for a failure, why.
class DeviceCommands : public QObject {
    Q_OBJECT
signals:
    /// How far the operation in progress has come, or what it waits for; an empty text clears
    /// the status line.
    void progressed(const QString& text);
    /// How the last operation ended: for the status line and, at once, for a screen reader.
    void told(const QString& text);
    /// The device work changed (DeviceWork).
    void workChanged();

public:
    explicit DeviceCommands(CGprsConfigView& view);

    /// The name that the dump's save dialog offers.
    static constexpr const char* kDumpFile = messages::kDumpFile.data();
    /// The key that clicks CONNECT from anywhere in the window, and cancels while an operation
    /// runs.
    static constexpr const char* kConnectShortcut = "Alt+C";

    [[nodiscard]] DeviceWork work() const { return m_work; }
    /// True while a connection, a transfer, its wait for a quiet line or the signal polls run.
    [[nodiscard]] bool running() const { return deviceWorkBusy(m_work); }
    /// True while cancel() ends what runs: not the signal quality dialog, which has its own.
    [[nodiscard]] bool cancellable() const {
        return running() && m_operation != Operation::Signal;
    }
    /// The port held (connected, or at work on it); nothing while none is.
    [[nodiscard]] std::optional<PortPreferences> portInUse() const;

    /// Ends the connection or transfer in progress, as the Cancel control, Escape or Alt+C
    /// ask: the window goes back at once to where it was before the operation (not connected
    /// after a cancelled connection, connected after a cancelled transfer, the form's settings
    /// as they were). The device hears its release behind the cut exchange; the result of the
    /// cut operation, when it comes, is dropped. Nothing at all while nothing runs.
    void cancel();

    /// Shows how far the operation in progress has come (timer 3).
    void stepProgress();

    /// The signal quality dialog, modal, while the device work is Running; afterwards a line
    /// that went away meanwhile is reported and the form goes back to CONNECT.
    void runSignalQuality();

private:
    enum class Operation { Connect, Read, Write, Dump, Signal };
    /// How the status line names an operation.
    [[nodiscard]] static QString nameOf(Operation operation);

    /// Moves the device work by `change`, as the table allows; false, and nothing changes,
    /// where it does not.
    bool change(DeviceWorkChange change);

    void onConnectClicked();
    void onConnectKey();
    void connectDevice();
    void portOpened(const OpenFailure& failure, const PortPreferences& port);
    /// The worker thread could not be started: whatever was opened is closed again.
    void connectFailed();
    void disconnectDevice();
    void finishConnect(const HandshakeResult& result, const PortPreferences& port);
    /// The connection ended without a device: `message` in a box with `reason`, and in words.
    void notConnected(const QString& message, const QString& reason, bool stopIcon);

    /// Start sequence: `startWorker` starts the transfer's worker, false when it could not.
    template <class StartWorker>
    void startTransfer(Operation operation, StartWorker startWorker);
    void endTransfer(std::optional<ConfigFields> fromDevice = std::nullopt);
    void onReadDone(const ImageReadResult& result);
    void onWriteDone(bool ok);
    /// The box for a dump file that cannot be written, with the system's reason when known.
    void showDumpNotWritten(const QString& file, const QString& why);
    void onDumpDone(DumpResult result, const QString& file);
    /// Why the operation failed, for the operator: the line's interruption, else what the
    /// transfer's figures show.
    [[nodiscard]] QString failureReason() const;
    /// "Error! Repeat the operation" with `reason`, and the operation's failure in words.
    void showRepeatOperation(const QString& reason);
    /// "Read from PORT failed: REASON."
    void tellFailure(const QString& reason);
    /// Closes a line that went away; true when it had (the work is then to be Lost).
    [[nodiscard]] bool lineLost();
    /// Tells the operator of a line found gone between operations and brings back CONNECT.
    void dropLostLineAndSay();
    /// The end of every operation: the work changes by `end`, the focus goes back to the
    /// operation's button, the progress bar hides.
    void finish(DeviceWorkChange end);

    /// Parks the focus on the progress bar and disables `origin` and the other device buttons.
    void beginOperation(Operation operation, QPushButton* origin, DeviceWorkChange change);
    /// Brings the focus back to the operation's button, or CONNECT when that is disabled.
    void restoreFocus();
    void showState();
    void setCaption(const QString& caption);
    /// CONNECT's name says what it does, its description the state and the port it uses.
    void describeConnect();
    /// While connected and idle: an adapter pulled out brings back CONNECT without waiting
    /// for the operator's next click.
    void watchIdleLine();
    /// While a transfer runs: the wait for a quiet line that it begins with, as Draining.
    void followQuietWait();
    void say(const QString& text) { emit progressed(text); }
    void tell(const QString& text) { emit told(text); }
    [[nodiscard]] QString inUse() const;

    CGprsConfigView& m_view;
    std::shared_ptr<TransferMeter> m_meter = std::make_shared<TransferMeter>();
    std::shared_ptr<ProbeMeter> m_probe = std::make_shared<ProbeMeter>();
    std::shared_ptr<QuietWatch> m_quiet = std::make_shared<QuietWatch>();
    TransferBar m_bar;
    QTimer m_timer3;                    // progress while an operation runs
    QTimer m_lineWatch;                 // looks at the idle line now and then
    DeviceWork m_work = DeviceWork::Idle;
    Operation m_operation = Operation::Connect; // what runs, or ran last
    QPointer<QPushButton> m_origin;     // the button that started the operation
    PortPreferences m_inUse;            // the port held, or being opened
};

} // namespace krn::gui
