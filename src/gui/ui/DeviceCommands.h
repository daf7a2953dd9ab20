#pragma once

#include "app/Profile.h"
#include "protocol/ConnectionSequence.h"
#include "protocol/ImageTransfer.h"
#include "protocol/MemoryDump.h"

#include <QObject>
#include <QTimer>
#include <optional>

namespace krn::gui {

class CGprsConfigView;

/// The form's device buttons: CONNECT (connect, or release and close), Read, Write and Get
/// Firmware. The port work runs on worker threads; everything that touches a widget runs here,
/// on the GUI thread, in the order the operator expects: the failure message, then the end
/// sequence, then "message 2".
class DeviceCommands : public QObject {
    Q_OBJECT
public:
    explicit DeviceCommands(CGprsConfigView& view);

    /// The name of the dump file, in the current directory.
    static constexpr const char* kDumpFile = "KRN570.dmp";

    /// True from the start sequence of a transfer until its end sequence.
    [[nodiscard]] bool transferRunning() const { return m_transferRunning; }

    /// Advances the progress bar one step, from the start again after its end.
    void stepProgress();

private:
    void onConnectClicked();
    void connectDevice();
    void disconnectDevice();
    void finishConnect(const HandshakeResult& result, const PortPreferences& port);

    /// Start sequence: `startWorker` starts the transfer's worker, false when it could not.
    template <class StartWorker>
    void startTransfer(StartWorker startWorker);
    void endTransfer(std::optional<ConfigFields> fromDevice = std::nullopt);
    void onReadDone(const ImageReadResult& result);
    void onWriteDone(bool ok);
    void onDumpDone(DumpResult result);
    void showRepeatOperation();
    void setDeviceButtonsEnabled(bool enabled);

    CGprsConfigView& m_view;
    QTimer m_timer3; // progress sweep while a transfer runs
    bool m_transferRunning = false;
};

} // namespace krn::gui
