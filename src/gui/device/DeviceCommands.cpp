#include "DeviceCommands.h"

#include "common/AppServices.h"
#include "common/Latin1.h"
#include "common/MessageBoxes.h"
#include "protocol/ConfigImage.h"
#include "protocol/MemoryDump.h"
#include "serial/SpeedTable.h"
#include "ui/CGprsConfigView.h"
#include "util/Messages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QKeySequence>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <utility>

namespace krn::gui {

namespace {

constexpr int kProgressPeriodMs = 50;
constexpr int kLineWatchPeriodMs = 1000;

QString text(std::string_view message) {
    return fromBytes(message);
}

std::int32_t rateOf(const PortPreferences& port) {
    return baudRate(port.speedIndex).value_or(0);
}

} // namespace

QString DeviceCommands::nameOf(Operation operation) {
    switch (operation) {
    case Operation::Read:
        return QStringLiteral("Read");
    case Operation::Write:
        return QStringLiteral("Write");
    case Operation::Dump:
        return QStringLiteral("Get Firmware");
    default:
        return QStringLiteral("Connection");
    }
}

DeviceCommands::DeviceCommands(CGprsConfigView& view)
    : m_view(view)
    , m_bar(*view.controls().progress, *m_meter) {
    view.session().addObserver(m_meter);
    const FormControls& controls = view.controls();
    connect(controls.connect, &QPushButton::clicked, this, &DeviceCommands::onConnectClicked);
    connect(controls.read, &QPushButton::clicked, this, [this] {
        startTransfer(Operation::Read, [this] {
            return m_view.session().startRead(
                unlessCancelled<ImageReadResult>([this](ImageReadResult r) { onReadDone(r); }));
        });
    });
    connect(controls.write, &QPushButton::clicked, this, [this] {
        if (!m_view.settingsFitTheDevice()) {
            return;
        }
        startTransfer(Operation::Write, [this] {
            return m_view.session().startWrite(
                m_view.values().fields,
                unlessCancelled<bool>([this](bool ok) { onWriteDone(ok); }));
        });
    });
    connect(controls.getFirmware, &QPushButton::clicked, this, [this] {
        const QString file = m_view.askDumpFile();
        if (file.isEmpty()) {
            return; // nothing is fetched for nowhere
        }
        startTransfer(Operation::Dump, [this, file] {
            return m_view.session().startDump(
                QFile::encodeName(file).toStdString(),
                unlessCancelled<DumpResult>([this, file](DumpResult r) { onDumpDone(r, file); }));
        });
    });
    connect(&m_bar, &TransferBar::told, this, &DeviceCommands::reported);
    connect(&m_timer3, &QTimer::timeout, this, &DeviceCommands::stepProgress);
    connect(&m_lineWatch, &QTimer::timeout, this, &DeviceCommands::watchIdleLine);
    m_lineWatch.start(kLineWatchPeriodMs);
    // CONNECT takes no tab stop, so a key of its own lets a keyboard user reach it.
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(kConnectShortcut)), &view);
    connect(shortcut, &QShortcut::activated, this, &DeviceCommands::onConnectKey);
    connect(&view.chosenPort(), &ChosenPort::changed, this, &DeviceCommands::showState);
    showState();
}

void DeviceCommands::onConnectKey() {
    // The key that started the operation ends it: pressed twice, it never does more.
    if (running()) {
        cancel();
    } else {
        m_view.controls().connect->click();
    }
}

void DeviceCommands::onConnectClicked() {
    if (running()) {
        return; // disabled meanwhile; the Cancel control ends the operation
    }
    // The button has already toggled its check mark; the member says what the state was.
    if (m_view.values().connected == 1) {
        disconnectDevice();
    } else {
        connectDevice();
    }
}

void DeviceCommands::disconnectDevice() {
    m_view.session().disconnect();
    showState();
    (void)m_view.ReadControls();
    say(QStringLiteral("Disconnected from %1.").arg(ChosenPort::describe(m_inUse)));
}

void DeviceCommands::connectDevice() {
    say({});
    if (!m_view.chosenPort().hasPort()) {
        // No port was ever chosen: ask for one rather than try a port that nobody chose.
        showState();
        if (!m_view.OnCommSetup() || !m_view.chosenPort().hasPort()) {
            (void)m_view.ReadControls();
            return;
        }
    }
    m_inUse = m_view.port();
    beginOperation(Operation::Connect, m_view.controls().connect);
    // The open runs on the worker, behind the close of the last connection; the window keeps
    // painting meanwhile, and the handshake after it waits on the device for seconds.
    m_connecting = true;
    showState();
    const PortPreferences port = m_inUse;
    const bool started = m_view.session().startOpen(
        port.portName.toStdString(), port.speedIndex,
        unlessCancelled<OpenFailure>(
            [this, port](const OpenFailure& failure) { portOpened(failure, port); }));
    if (!started) {
        connectFailed();
    }
}

void DeviceCommands::portOpened(const OpenFailure& failure, const PortPreferences& port) {
    if (failure.kind != OpenFailure::Kind::None) {
        m_connecting = false;
        const QString reason = MessageBoxes::sentence(failure.reason);
        m_view.services().messages.showWithReason(&m_view, text(failure.message()),
                                                  MessageBoxes::Icon::None, reason);
        endOperation();
        (void)m_view.ReadControls();
        say(QStringLiteral("Not connected: %1 %2").arg(text(failure.message()), reason).trimmed());
        return;
    }
    // The caption names the port that was opened, even if Comm Setup changes the choice meanwhile.
    const bool started = m_view.session().startHandshake(unlessCancelled<HandshakeResult>(
        [this, port](HandshakeResult result) { finishConnect(result, port); }));
    if (!started) {
        connectFailed();
    }
}

void DeviceCommands::connectFailed() {
    m_connecting = false;
    m_view.session().drop();
    showRepeatOperation(QStringLiteral("Not connected."));
    endOperation();
    (void)m_view.ReadControls();
}

void DeviceCommands::finishConnect(const HandshakeResult& result, const PortPreferences& port) {
    MessageBoxes& boxes = m_view.services().messages;
    m_connecting = false;
    if (result.ready()) {
        boxes.show(&m_view, fromBytes(result.message), MessageBoxes::Icon::None);
        m_view.session().purge();
        m_connectedCaption =
            QString::fromStdString(connectedCaption(port.portName.toStdString(), port.speedIndex));
        say(QStringLiteral("Connected to %1.").arg(ChosenPort::describe(port)));
    } else {
        m_view.session().drop();
        showState();
        const QString reason = MessageBoxes::sentence(result.reason);
        boxes.showWithReason(&m_view, text(messages::kDeviceNotReady), MessageBoxes::Icon::Stop,
                             reason);
        say(QStringLiteral("Not connected: %1 %2").arg(text(messages::kDeviceNotReady), reason)
                .trimmed());
    }
    endOperation();
    (void)m_view.ReadControls();
}

template <class Result>
std::function<void(Result)> DeviceCommands::unlessCancelled(std::function<void(Result)> done) {
    return [this, cancels = m_cancels, done = std::move(done)](Result result) {
        if (cancels == m_cancels) {
            done(std::move(result));
        }
    };
}

void DeviceCommands::cancel() {
    if (!running()) {
        return;
    }
    const QString what = nameOf(m_operation);
    ++m_cancels;
    m_view.session().cancel();
    if (m_connecting) {
        m_connecting = false;
        // The probe may have reached the device: it hears the release before the port closes.
        m_view.session().disconnect();
        endOperation();
        (void)m_view.ReadControls();
        say(QStringLiteral("Connection cancelled."));
        return;
    }
    // A device cut off in the middle of its answer may still send a few bytes after the
    // release; the next transfer begins by discarding them.
    m_view.session().releaseKeepingPort();
    m_cutShort = true;
    endTransfer();
    say(QStringLiteral("%1 cancelled.").arg(what));
}

template <class StartWorker>
void DeviceCommands::startTransfer(Operation operation, StartWorker startWorker) {
    say({});
    (void)m_view.ReadControls();
    if (std::exchange(m_cutShort, false)) {
        m_view.session().purge();
    }
    m_meter->reset();
    m_timer3.start(kProgressPeriodMs);
    QPushButton* origin = operation == Operation::Read    ? m_view.controls().read
                          : operation == Operation::Write ? m_view.controls().write
                                                          : m_view.controls().getFirmware;
    beginOperation(operation, origin);
    const std::int32_t rate = rateOf(m_inUse);
    switch (operation) {
    case Operation::Read:
        m_bar.begin(QStringLiteral("Reading the settings"), image::kImageSize, true, rate);
        break;
    case Operation::Write:
        m_bar.begin(QStringLiteral("Writing the settings"), image::kPayloadSize, false, rate);
        break;
    default:
        m_bar.begin(QStringLiteral("Getting the memory block"), kDumpBlockSize, true, rate);
        break;
    }
    if (!startWorker()) {
        showRepeatOperation(nameOf(operation) + QStringLiteral(" failed."));
        endTransfer();
    }
}

void DeviceCommands::endTransfer(std::optional<ConfigFields> fromDevice) {
    m_bar.end();
    m_timer3.stop();
    dropLostLine();
    endOperation();
    m_view.postMessage2(std::move(fromDevice));
}

void DeviceCommands::onReadDone(const ImageReadResult& result) {
    if (!result.ok) {
        showRepeatOperation(QStringLiteral("Read failed."));
        endTransfer();
        return;
    }
    endTransfer(result.fields);
    say(result.checksumMatched ? QStringLiteral("Settings read from the device.")
                               : QStringLiteral("Settings read from the device, but their "
                                                "checksum did not match: the form shows them "
                                                "as the device's image gave them."));
}

void DeviceCommands::onWriteDone(bool ok) {
    if (!ok) {
        showRepeatOperation(QStringLiteral("Write failed."));
        endTransfer();
        return;
    }
    endTransfer();
    say(QStringLiteral("Settings written and verified."));
}

void DeviceCommands::onDumpDone(DumpResult result, const QString& file) {
    if (result == DumpResult::FileNotWritten) {
        m_view.services().messages.present(
            &m_view, text(messages::kDumpNotWritten), MessageBoxes::Icon::None,
            text(messages::kDumpErrorCaption),
            QStringLiteral("It was to be %1.").arg(QDir::toNativeSeparators(file)));
    }
    if (result != DumpResult::Ok) {
        showRepeatOperation(QStringLiteral("Get Firmware failed."));
    }
    m_view.session().purge();
    endTransfer();
    if (result == DumpResult::Ok) {
        say(QStringLiteral("Memory block saved to %1").arg(QDir::toNativeSeparators(file)));
    }
}

void DeviceCommands::checkLine() {
    if (m_view.session().lineLost()) {
        dropLostLineAndSay();
    }
}

void DeviceCommands::dropLostLineAndSay() {
    showRepeatOperation(QStringLiteral("Connection lost."));
    dropLostLine();
    showState();
}

void DeviceCommands::watchIdleLine() {
    // The signal quality dialog polls on the worker; it finds a lost line itself.
    if (running() || QApplication::activeModalWidget() != nullptr ||
        !m_view.session().idleLineLost()) {
        return;
    }
    dropLostLineAndSay();
}

void DeviceCommands::stepProgress() {
    m_bar.refresh();
}

void DeviceCommands::showRepeatOperation(const QString& what) {
    const QString reason = MessageBoxes::sentence(m_view.session().interruption());
    m_view.services().messages.showWithReason(&m_view, text(messages::kRepeatOperation),
                                              MessageBoxes::Icon::Exclamation, reason);
    say((what + QLatin1Char(' ') + reason).trimmed());
}

void DeviceCommands::dropLostLine() {
    if (m_view.session().lineLost()) {
        m_view.session().drop();
    }
}

void DeviceCommands::beginOperation(Operation operation, QPushButton* origin) {
    m_origin = origin;
    // Disabling the focused button would hand the focus to the next control in the tab order,
    // an edit, with its whole text selected: the operator's next key would replace a setting.
    m_view.setFocus(Qt::OtherFocusReason);
    m_operation = operation;
    showState();
    emit runningChanged(true);
}

void DeviceCommands::endOperation() {
    m_operation = Operation::None;
    showState();
    emit runningChanged(false);
    // The focus goes back only if it is still where the operation parked it: an operator who
    // clicked into an edit meanwhile keeps it there.
    QWidget* focus = m_view.window()->focusWidget();
    if (focus != nullptr && focus != &m_view) {
        return;
    }
    QPushButton* back =
        m_origin && m_origin->isEnabled() ? m_origin.data() : m_view.controls().connect;
    back->setFocus(Qt::OtherFocusReason);
}

void DeviceCommands::showState() {
    const bool connected = m_view.session().connected() && !m_connecting;
    m_view.values().connected = connected ? 1 : 0;
    m_view.WriteControls();
    setCaption(m_connecting ? QStringLiteral("Connecting...")
               : connected  ? m_connectedCaption
                            : QStringLiteral("CONNECT"));
    m_view.controls().connect->setEnabled(!running());
    for (QPushButton* button : m_view.controls().deviceButtons()) {
        button->setEnabled(connected && !running());
    }
    describeConnect(connected);
}

void DeviceCommands::setCaption(const QString& caption) {
    QPushButton* button = m_view.controls().connect;
    // A long port path (/dev/serial/by-id/...) loses its middle rather than its end, which
    // holds the speed; the tool tip has it whole.
    const QFontMetrics metrics(button->font());
    const int room = button->width() - 2 * metrics.averageCharWidth();
    button->setText(metrics.elidedText(caption, Qt::ElideMiddle, room));
}

void DeviceCommands::describeConnect(bool connected) {
    QPushButton* button = m_view.controls().connect;
    const ChosenPort& chosen = m_view.chosenPort();
    QString state;
    if (m_connecting) {
        state = QStringLiteral("Connecting to %1.").arg(ChosenPort::describe(m_inUse));
    } else if (connected) {
        state = QStringLiteral("Connected to %1.").arg(ChosenPort::describe(m_inUse));
        if (chosen.preferences() != m_inUse) {
            state += QStringLiteral(" The next connection uses %1.").arg(chosen.describe());
        }
    } else if (chosen.hasPort()) {
        state = QStringLiteral("Not connected. Connects to %1.").arg(chosen.describe());
    } else {
        state = QStringLiteral("Not connected. No port chosen: opens Comm Setup first.");
    }
    // The name says what a press does, whatever the caption shows (a port, "Connecting...").
    button->setAccessibleName(connected ? QStringLiteral("Disconnect")
                                        : QStringLiteral("Connect"));
    button->setAccessibleDescription(state);
    const QString key =
        QKeySequence(QString::fromLatin1(kConnectShortcut)).toString(QKeySequence::NativeText);
    const QString action = running()   ? QStringLiteral("Cancel ends the operation (Esc or %1)")
                           : connected ? QStringLiteral("Release the device and close the port (%1)")
                                       : QStringLiteral("Connect to the device (%1)");
    button->setToolTip(state + QLatin1Char('\n') + action.arg(key));
}

} // namespace krn::gui
