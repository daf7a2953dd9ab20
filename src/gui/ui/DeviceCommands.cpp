/*
 * Connects the form's CONNECT, Read, Write and Get Firmware buttons to the view's DeviceSession
 * and applies each worker's result to the widgets on the GUI thread. CONNECT toggles on the view's
 * `connected` value. Connecting opens the port and starts a handshake, and finishConnect applies
 * its result; disconnecting releases the port. Every transfer passes through startTransfer, which
 * locks the buttons, shows the progress bar and starts timer 3. Its completion handler reports any
 * failure first and then calls endTransfer, which unlocks the buttons and queues message 2, with
 * the read fields when a Read brought some.
 */
#include "DeviceCommands.h"

#include "CGprsConfigView.h"
#include "common/AppServices.h"
#include "common/Latin1.h"
#include "common/MessageBoxes.h"
#include "util/Messages.h"

#include <QProgressBar>
#include <QPushButton>

namespace krn::gui {

namespace {

// Every 50 ms the sweep advances 10; see stepProgress for the wrap.
constexpr int kProgressPeriodMs = 50;
constexpr int kProgressStep = 10;

QString text(std::string_view message) {
    return fromBytes(message);
}

} // namespace

DeviceCommands::DeviceCommands(CGprsConfigView& view)
    : m_view(view) {
    const FormControls& controls = view.controls();
    connect(controls.connect, &QPushButton::clicked, this, &DeviceCommands::onConnectClicked);
    connect(controls.read, &QPushButton::clicked, this, [this] {
        startTransfer([this] {
            return m_view.session().startRead([this](ImageReadResult r) { onReadDone(r); });
        });
    });
    // startTransfer reads the controls before it calls this lambda, so the image written holds the
    // form as it stands at the click.
    connect(controls.write, &QPushButton::clicked, this, [this] {
        startTransfer([this] {
            return m_view.session().startWrite(m_view.values().fields,
                                               [this](bool ok) { onWriteDone(ok); });
        });
    });
    connect(controls.getFirmware, &QPushButton::clicked, this, [this] {
        startTransfer([this] {
            return m_view.session().startDump(kDumpFile, [this](DumpResult r) { onDumpDone(r); });
        });
    });
    connect(&m_timer3, &QTimer::timeout, this, &DeviceCommands::stepProgress);
}

// 1 means a handshake succeeded; connectDevice and disconnectDevice both reset it to 0.
void DeviceCommands::onConnectClicked() {
    // The button has already toggled its check mark; the member says what the state was.
    if (m_view.values().connected == 1) {
        disconnectDevice();
    } else {
        connectDevice();
    }
}

void DeviceCommands::disconnectDevice() {
    // No port remains afterwards, so the device buttons go disabled while the CONNECT button stays
    // usable.
    m_view.values().connected = 0;
    m_view.WriteControls();
    m_view.session().release();
    m_view.controls().connect->setText(QStringLiteral("CONNECT"));
    setDeviceButtonsEnabled(false);
    (void)m_view.ReadControls();
}

void DeviceCommands::connectDevice() {
    // Stays 0 for the whole handshake and becomes 1 only in finishConnect on a ready device.
    m_view.values().connected = 0;
    m_view.WriteControls();
    const PortPreferences port = m_view.port();
    const OpenFailure failure = m_view.session().open(port.portName.toStdString(), port.speedIndex);
    if (failure.kind != OpenFailure::Kind::None) {
        m_view.services().messages.show(&m_view, text(failure.message()), MessageBoxes::Icon::None);
        (void)m_view.ReadControls();
        return;
    }
    QPushButton* button = m_view.controls().connect;
    button->setText(QStringLiteral("Connecting..."));
    // The handshake waits on the device for seconds; the window keeps painting meanwhile, but
    // a second click must not start another one.
    button->setEnabled(false);
    // The caption names the port that was opened, even if Comm Setup changes the choice meanwhile.
    const bool started = m_view.session().startHandshake(
        [this, port](HandshakeResult result) { finishConnect(result, port); });
    // The handshake thread never ran, so the port opened just above is closed again and the button
    // comes back.
    if (!started) {
        button->setText(QStringLiteral("CONNECT"));
        showRepeatOperation();
        m_view.session().close();
        button->setEnabled(true);
        (void)m_view.ReadControls();
    }
}

// `port` is the choice captured when connecting, so the caption names the port that was really
// opened.
void DeviceCommands::finishConnect(const HandshakeResult& result, const PortPreferences& port) {
    QPushButton* button = m_view.controls().connect;
    MessageBoxes& boxes = m_view.services().messages;
    // On failure the port is closed; in either case the button is re-enabled below, because
    // connectDevice disabled it.
    if (result.ready()) {
        boxes.show(&m_view, fromBytes(result.message), MessageBoxes::Icon::None);
        m_view.session().purge();
        setDeviceButtonsEnabled(true);
        m_view.values().connected = 1;
        m_view.WriteControls();
        button->setText(
            QString::fromStdString(connectedCaption(port.portName.toStdString(), port.speedIndex)));
    } else {
        button->setText(QStringLiteral("CONNECT"));
        boxes.show(&m_view, text(messages::kDeviceNotReady), MessageBoxes::Icon::Stop);
        m_view.session().close();
    }
    button->setEnabled(true);
    (void)m_view.ReadControls();
}

// `startWorker` runs last, after the widgets are locked, so a worker that finishes at once still
// finds them locked.
template <class StartWorker>
void DeviceCommands::startTransfer(StartWorker startWorker) {
    (void)m_view.ReadControls();
    m_timer3.start(kProgressPeriodMs);
    setDeviceButtonsEnabled(false);
    // Releasing the port under a running worker would pull the line from under it.
    m_view.controls().connect->setEnabled(false);
    m_view.controls().progress->show();
    m_transferRunning = true;
    // The worker never started and no callback will come, so the end sequence runs here.
    if (!startWorker()) {
        showRepeatOperation();
        endTransfer();
    }
}

void DeviceCommands::endTransfer(std::optional<ConfigFields> fromDevice) {
    m_view.controls().progress->hide();
    m_timer3.stop();
    // Buttons come back only while a port is open; a transfer started with no port leaves them
    // disabled.
    setDeviceButtonsEnabled(m_view.session().port() != nullptr);
    m_view.controls().connect->setEnabled(true);
    m_transferRunning = false;
    // When message 2 runs, `fromDevice` replaces the settings before they go into the controls and
    // the document.
    m_view.postMessage2(std::move(fromDevice));
}

void DeviceCommands::onReadDone(const ImageReadResult& result) {
    if (!result.ok) {
        showRepeatOperation();
        endTransfer();
        return;
    }
    // Only a successful read brings fields; a failed one ends like a Write or a Dump.
    endTransfer(result.fields);
}

void DeviceCommands::onWriteDone(bool ok) {
    if (!ok) {
        showRepeatOperation();
    }
    endTransfer();
}

// FileNotWritten gets its own box and then the repeat box as well, because it is not Ok; the port
// is purged after every dump.
void DeviceCommands::onDumpDone(DumpResult result) {
    if (result == DumpResult::FileNotWritten) {
        m_view.services().messages.show(&m_view, text(messages::kDumpNotWritten),
                                        MessageBoxes::Icon::None,
                                        text(messages::kDumpErrorCaption));
    }
    if (result != DumpResult::Ok) {
        showRepeatOperation();
    }
    m_view.session().purge();
    endTransfer();
}

void DeviceCommands::stepProgress() {
    QProgressBar* bar = m_view.controls().progress;
    const int next = bar->value() + kProgressStep;
    // Past the maximum the bar starts again at the minimum: with a range of 0..100, a value of 100
    // steps to 110 and becomes 0.
    bar->setValue(next > bar->maximum() ? bar->minimum() : next);
}

void DeviceCommands::showRepeatOperation() {
    m_view.services().messages.show(&m_view, text(messages::kRepeatOperation),
                                    MessageBoxes::Icon::Exclamation);
}

void DeviceCommands::setDeviceButtonsEnabled(bool enabled) {
    for (QPushButton* button : m_view.controls().deviceButtons()) {
        button->setEnabled(enabled);
    }
}

} // namespace krn::gui
