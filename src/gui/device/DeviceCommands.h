#pragma once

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
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace krn::gui {

class CGprsConfigView;

/// The form's device buttons: CONNECT (connect, or release and close), Read, Write and Get
/// Firmware, and the cancel of whatever of them runs. The port work runs on the session's
/// worker; everything that touches a widget runs here, on the GUI thread, in the order the
/// operator expects: the failure message, then the end sequence, then "message 2".
///
/// The form shows one fact, whether the session holds a device link: the caption, the check
/// mark and the four buttons all follow from it (showState()). While an operation runs, CONNECT
/// and the four buttons are disabled and the window shows a Cancel control of its own
/// (running()), so that a second click or key meant for the cancel can do nothing else. The
/// keyboard focus rests on the form itself meanwhile, never on an edit that a stray key would
/// overwrite, and goes back to the button that started the operation.
///
/// Every operation clears the status line as it starts and says there how it ended.
class DeviceCommands : public QObject {
    Q_OBJECT
signals:
    /// A line for the status bar: how the last operation ended, or how far it has come; an
    /// empty text clears the line.
    void reported(const QString& text);
    /// An operation started (true) or ended (false): the Cancel control shows while it runs.
    void runningChanged(bool running);

public:
    explicit DeviceCommands(CGprsConfigView& view);

    /// The name that the dump's save dialog offers.
    static constexpr const char* kDumpFile = messages::kDumpFile.data();
    /// The key that clicks CONNECT from anywhere in the window, and cancels while an operation
    /// runs.
    static constexpr const char* kConnectShortcut = "Alt+C";

    /// True while a connection or a transfer runs.
    [[nodiscard]] bool running() const { return m_operation != Operation::None; }

    /// Ends the connection or transfer in progress, as the Cancel control, Escape or Alt+C
    /// ask: the window goes back at once to where it was before the operation (not connected
    /// after a cancelled connection, connected after a cancelled transfer, the form's settings
    /// as they were). The device hears its release behind the cut exchange; the result of the
    /// cut operation, when it comes, is dropped. Nothing at all while nothing runs.
    void cancel();

    /// Shows how far the transfer in progress has come (timer 3).
    void stepProgress();

    /// After the signal quality dialog: a line that went away meanwhile is reported and the
    /// form goes back to CONNECT.
    void checkLine();

private:
    enum class Operation { None, Connect, Read, Write, Dump };
    /// How the status line names an operation.
    [[nodiscard]] static QString nameOf(Operation operation);

    void onConnectClicked();
    void onConnectKey();
    void connectDevice();
    void portOpened(const OpenFailure& failure, const PortPreferences& port);
    /// The worker thread could not be started: whatever was opened is closed again.
    void connectFailed();
    void disconnectDevice();
    void finishConnect(const HandshakeResult& result, const PortPreferences& port);

    /// Start sequence: `startWorker` starts the transfer's worker, false when it could not.
    template <class StartWorker>
    void startTransfer(Operation operation, StartWorker startWorker);
    void endTransfer(std::optional<ConfigFields> fromDevice = std::nullopt);
    void onReadDone(const ImageReadResult& result);
    void onWriteDone(bool ok);
    void onDumpDone(DumpResult result, const QString& file);
    /// Wraps an operation's `done` so that it runs only if no cancel came since it started.
    template <class Result>
    [[nodiscard]] std::function<void(Result)> unlessCancelled(std::function<void(Result)> done);
    /// "Error! Repeat the operation" with the reason when the line went away or was cut, and
    /// `what` failed, with the same reason, on the status line.
    void showRepeatOperation(const QString& what);
    /// Closes a line that went away, so the form shows CONNECT again.
    void dropLostLine();
    /// The same after the operator has been told, for a line found gone between operations.
    void dropLostLineAndSay();

    /// Parks the focus on the form and disables `origin` and the other device buttons.
    void beginOperation(Operation operation, QPushButton* origin);
    /// Brings the buttons back as the state says and the focus to the operation's button.
    void endOperation();
    void showState();
    void setCaption(const QString& caption);
    /// CONNECT's name says what it does, its description the state and the port it uses.
    void describeConnect(bool connected);
    /// While connected and idle: an adapter pulled out brings back CONNECT without waiting
    /// for the operator's next click.
    void watchIdleLine();
    void say(const QString& text) { emit reported(text); }

    CGprsConfigView& m_view;
    std::shared_ptr<TransferMeter> m_meter = std::make_shared<TransferMeter>();
    TransferBar m_bar;
    QTimer m_timer3;                          // progress while a transfer runs
    QTimer m_lineWatch;                       // looks at the idle line now and then
    Operation m_operation = Operation::None;  // what runs
    bool m_connecting = false;                // the port is open, the handshake runs
    QPointer<QPushButton> m_origin;           // the button that started the operation
    PortPreferences m_inUse;                  // the port held, or being opened
    QString m_connectedCaption;               // "PORT: RATE" of the port held
    std::uint64_t m_cancels = 0; // results of operations started before the last cancel are dropped
    bool m_cutShort = false;     // a cancelled transfer may have left bytes on their way in
};

} // namespace krn::gui
