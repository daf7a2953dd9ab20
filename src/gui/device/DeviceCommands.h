#pragma once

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
#include <optional>

class QPushButton;

namespace krn::gui {

class CGprsConfigView;

/// The form's device buttons: CONNECT (connect, or release and close), Read, Write and Get
/// Firmware. The port work runs on the session's worker; everything that touches a widget runs
/// here, on the GUI thread, in the order the operator expects: the failure message, then the
/// end sequence, then "message 2".
///
/// The form shows one fact, whether the session holds a device link: the caption, the check
/// mark and the four buttons all follow from it (showState()). While an operation runs, the
/// keyboard focus rests on the form itself, never on an edit that a stray key would overwrite,
/// and it goes back to the button that started the operation when the buttons come back.
class DeviceCommands : public QObject {
    Q_OBJECT
signals:
    /// A calm word for the status line: where a dump went, that an operation was cancelled.
    void reported(const QString& text);

public:
    explicit DeviceCommands(CGprsConfigView& view);

    /// The name of the dump file, in the current directory.
    static constexpr const char* kDumpFile = messages::kDumpFile.data();
    /// The key that clicks CONNECT from anywhere in the window.
    static constexpr const char* kConnectShortcut = "Alt+C";
    /// The second line of CONNECT's caption while an operation runs: a click, or Escape, ends it.
    static constexpr const char* kCancelCaption = "Cancel (Esc)";

    /// True while a connection or a transfer runs.
    [[nodiscard]] bool running() const { return m_operationRunning; }

    /// Ends the connection or transfer in progress, as the operator's CONNECT click or Escape
    /// asks: the window goes back at once to where it was before the operation (not connected
    /// after a cancelled connection, connected after a cancelled transfer, the form's settings
    /// as they were) and says nothing alarming. The device hears its release behind the cut
    /// exchange; the result of the cut operation, when it comes, is dropped.
    void cancel();

    /// Advances the progress bar one step, from the start again after its end.
    void stepProgress();

    /// After the signal quality dialog: a line that went away meanwhile is reported and the
    /// form goes back to CONNECT.
    void checkLine();

private:
    void onConnectClicked();
    void connectDevice();
    void portOpened(const OpenFailure& failure, const PortPreferences& port);
    /// The worker thread could not be started: whatever was opened is closed again.
    void connectFailed();
    void disconnectDevice();
    void finishConnect(const HandshakeResult& result, const PortPreferences& port);

    /// Start sequence: `startWorker` starts the transfer's worker, false when it could not.
    template <class StartWorker>
    void startTransfer(QPushButton* origin, StartWorker startWorker);
    void endTransfer(std::optional<ConfigFields> fromDevice = std::nullopt);
    void onReadDone(const ImageReadResult& result);
    void onWriteDone(bool ok);
    void onDumpDone(DumpResult result, const QString& file);
    /// Wraps an operation's `done` so that it runs only if no cancel came since it started.
    template <class Result>
    [[nodiscard]] std::function<void(Result)> unlessCancelled(std::function<void(Result)> done);
    /// "Error! Repeat the operation", with the reason when the line went away or was cut.
    void showRepeatOperation();
    /// Closes a line that went away, so the form shows CONNECT again.
    void dropLostLine();
    /// The same after the operator has been told, for a line found gone between operations.
    void dropLostLineAndSay();

    /// Parks the focus on the form and disables `origin` and the other device buttons.
    void beginOperation(QPushButton* origin);
    /// Brings the buttons back as the state says and the focus to the operation's button.
    void endOperation();
    void showState();
    void setCaption(const QString& caption);
    /// While connected and idle: an adapter pulled out brings back CONNECT without waiting
    /// for the operator's next click.
    void watchIdleLine();

    CGprsConfigView& m_view;
    QTimer m_timer3;                 // progress sweep while a transfer runs
    QTimer m_lineWatch;              // looks at the idle line now and then
    bool m_operationRunning = false; // a connection or a transfer
    bool m_connecting = false;       // the port is open, the handshake runs
    QPointer<QPushButton> m_origin;  // the button that started the operation
    QString m_connectedCaption;      // "PORT: RATE" of the port held
    std::uint64_t m_cancels = 0; // results of operations started before the last cancel are dropped
    bool m_cutShort = false;     // a cancelled transfer may have left bytes on their way in
};

} // namespace krn::gui
