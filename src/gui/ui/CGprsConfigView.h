#pragma once

#include "FormControls.h"
#include "FormDataExchange.h"
#include "app/Profile.h"
#include "device/DeviceSession.h"
#include "serial/ChosenPort.h"

#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

namespace krn::gui {

struct AppServices;
class CGprsConfigDoc;
class DeviceCommands;

/// The main form: shows and edits the form's copy of the settings, the PC's date and time, and
/// carries the device buttons. It owns the serial port (through its DeviceSession) and the port
/// name and speed index that the next connection uses (ChosenPort: loaded from the profile at the
/// first initial update, kept across New and Open, stored in the profile the moment Comm Setup
/// changes them). Every edit reaches the document through "message 2", a queued call.
class CGprsConfigView : public QWidget {
    Q_OBJECT
public:
    CGprsConfigView(CGprsConfigDoc& document, AppServices& services, QWidget* parent = nullptr);
    ~CGprsConfigView() override;

    /// Run at start-up and after every New and Open.
    void OnInitialUpdate();

    void WriteControls();
    void ReadControls();
    void CopyDocumentToForm();
    void CopyFormToDocument();

    /// Queues "message 2": the settings (replaced first by `fromDevice` when a read brought
    /// some) go into the controls and the document once the current handler has returned.
    void postMessage2(std::optional<ConfigFields> fromDevice = std::nullopt);

    /// The form's timers by identifier: 1 refreshes the date and time, 2 copies the form into the
    /// document, 3 steps the progress bar of a running transfer.
    void OnTimer(int id);

    /// Before a Write: true when the device can keep every setting as the form holds it;
    /// otherwise the operator is told which do not fit and the focus goes to the first.
    bool settingsFitTheDevice();

    /// Before Get Firmware: where the memory block goes, as the operator says; empty when the
    /// operator cancelled.
    [[nodiscard]] QString askDumpFile();

    /// The "Comm Setup" command; true when the operator ended it with OK.
    bool OnCommSetup();

    [[nodiscard]] const FormControls& controls() const { return m_controls; }
    [[nodiscard]] FormValues& values() { return m_values; }
    [[nodiscard]] const PortPreferences& port() const { return m_port.preferences(); }
    [[nodiscard]] ChosenPort& chosenPort() { return m_port; }
    [[nodiscard]] DeviceSession& session() { return m_session; }
    [[nodiscard]] AppServices& services() { return m_services; }
    [[nodiscard]] QTimer& dateTimeTimer() { return m_timer1; }
    /// The device buttons' commands: what runs, its cancel, its calm words for the status line.
    [[nodiscard]] DeviceCommands& device() { return *m_device; }

private:
    void connectChangeHandlers();
    void onSettingChanged();
    void refreshDateTime();
    void onSignalQuality();
    /// Tints the settings that the device cannot keep (on every exchange).
    void markUnfit();
    /// Names, once, the settings that the device cannot keep, after `what` brought them.
    void tellUnfit(const QString& what);

    CGprsConfigDoc& m_document;
    AppServices& m_services;
    FormControls m_controls;
    FormValues m_values;
    std::unique_ptr<FormDataExchange> m_exchange;
    ChosenPort m_port;
    DeviceSession m_session;
    QTimer m_timer1; // date and time, every 10 s
    std::unique_ptr<DeviceCommands> m_device;
};

} // namespace krn::gui
