#include "DeviceCommands.h"

#include "PushButtonAccessible.h"
#include "common/AppServices.h"
#include "common/CorePath.h"
#include "common/Latin1.h"
#include "common/MessageBoxes.h"
#include "protocol/ConfigImage.h"
#include "protocol/MemoryDump.h"
#include "serial/SpeedTable.h"
#include "ui/CGprsConfigView.h"
#include "ui/CSignalQualityDlg.h"
#include "ui/DumpDestination.h"
#include "util/Messages.h"
#include "util/SaveTarget.h"

#include <QApplication>
#include <QDir>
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
const QString kNoThread = QStringLiteral("the window could not start its device thread");

QString text(std::string_view message) {
    return fromBytes(message);
}

std::int32_t rateOf(const PortPreferences& port) {
    return baudRate(port.speedIndex).value_or(0);
}

/// A reason as a message box's secondary text: a sentence.
QString sentence(QString reason) {
    if (!reason.isEmpty()) {
        reason[0] = reason[0].toUpper();
        reason += QLatin1Char('.');
    }
    return reason;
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
    case Operation::Signal:
        return QStringLiteral("Signal quality");
    case Operation::Connect:
        break;
    }
    return QStringLiteral("Connection");
}

DeviceCommands::DeviceCommands(CGprsConfigView& view)
    : m_view(view)
    , m_bar(*view.controls().progress, *m_meter) {
    view.session().addObserver(m_meter);
    view.session().addObserver(m_probe);
    view.session().addObserver(m_quiet);
    const FormControls& controls = view.controls();
    // CONNECT keeps its check mark on the screen, but is a push button to a screen reader.
    PushButtonAccessible::install(controls.connect);
    connect(controls.connect, &QPushButton::clicked, this, &DeviceCommands::onConnectClicked);
    connect(controls.read, &QPushButton::clicked, this, [this] {
        startTransfer(Operation::Read, [this] {
            return m_view.session().startRead([this](ImageReadResult r) { onReadDone(r); });
        });
    });
    connect(controls.write, &QPushButton::clicked, this, [this] {
        if (!m_view.settingsFitTheDevice()) {
            return;
        }
        startTransfer(Operation::Write, [this] {
            return m_view.session().startWrite(m_view.values().fields,
                                               [this](bool ok) { onWriteDone(ok); });
        });
    });
    connect(controls.getFirmware, &QPushButton::clicked, this, [this] {
        const QString file = m_view.askDumpFile();
        if (file.isEmpty()) {
            return; // nothing is fetched for nowhere
        }
        // Found out now, not after minutes of transfer at a slow rate.
        if (const std::string why = whyNotSavable(corePath(file)); !why.empty()) {
            showDumpNotWritten(file, fromCoreText(why));
            return;
        }
        DumpDestination::remember(file);
        startTransfer(Operation::Dump, [this, file] {
            return m_view.session().startDump(
                corePath(file),
                [this, file](DumpResult r) { onDumpDone(r, file); });
        });
    });
    connect(&m_bar, &TransferBar::told, this, &DeviceCommands::progressed);
    connect(&m_timer3, &QTimer::timeout, this, &DeviceCommands::stepProgress);
    connect(&m_lineWatch, &QTimer::timeout, this, &DeviceCommands::watchIdleLine);
    m_lineWatch.start(kLineWatchPeriodMs);
    // CONNECT takes no tab stop, so a key of its own lets a keyboard user reach it.
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(kConnectShortcut)), &view);
    connect(shortcut, &QShortcut::activated, this, &DeviceCommands::onConnectKey);
    connect(&view.chosenPort(), &ChosenPort::changed, this, &DeviceCommands::showState);
    showState();
}

std::optional<PortPreferences> DeviceCommands::portInUse() const {
    if (m_work == DeviceWork::Idle) {
        return std::nullopt;
    }
    return m_inUse;
}

QString DeviceCommands::inUse() const {
    return ChosenPort::describe(m_inUse);
}

bool DeviceCommands::change(DeviceWorkChange change) {
    const std::optional<DeviceWork> next = deviceWorkAfter(m_work, change);
    if (!next) {
        return false;
    }
    m_work = *next;
    showState();
    emit workChanged();
    return true;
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
    switch (m_work) {
    case DeviceWork::Idle:
        connectDevice();
        break;
    case DeviceWork::Connected:
        disconnectDevice();
        break;
    default:
        // Disabled meanwhile; the Cancel control ends the operation. The click has toggled
        // the check mark: the state puts it back.
        showState();
        break;
    }
}

void DeviceCommands::disconnectDevice() {
    m_view.session().disconnect();
    change(DeviceWorkChange::Disconnect);
    (void)m_view.ReadControls();
    tell(QStringLiteral("Disconnected from %1.").arg(inUse()));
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
    m_probe->reset();
    // The open runs on the worker, behind the close of the last connection; the window keeps
    // painting meanwhile, and the handshake after it waits on the device for seconds.
    beginOperation(Operation::Connect, m_view.controls().connect, DeviceWorkChange::Connect);
    const PortPreferences port = m_inUse;
    const bool started = m_view.session().startOpen(
        port.portName.toStdString(), port.speedIndex,
        [this, port](const OpenFailure& failure) { portOpened(failure, port); });
    if (!started) {
        connectFailed();
    }
}

void DeviceCommands::portOpened(const OpenFailure& failure, const PortPreferences& port) {
    if (failure.kind != OpenFailure::Kind::None) {
        notConnected(text(failure.message()), MessageBoxes::sentence(failure.reason), false);
        return;
    }
    // The caption names the port that was opened, even if Comm Setup changes the choice meanwhile.
    const bool started = m_view.session().startHandshake(
        [this, port](HandshakeResult result) { finishConnect(result, port); });
    if (!started) {
        connectFailed();
    }
}

void DeviceCommands::connectFailed() {
    m_view.session().drop();
    notConnected(text(messages::kRepeatOperation), sentence(kNoThread), false);
}

void DeviceCommands::finishConnect(const HandshakeResult& result, const PortPreferences& port) {
    if (!result.ready()) {
        m_view.session().drop();
        notConnected(text(messages::kDeviceNotReady), MessageBoxes::sentence(result.reason), true);
        return;
    }
    m_view.services().messages.show(&m_view, fromBytes(result.message), MessageBoxes::Icon::None);
    m_view.session().purge();
    finish(DeviceWorkChange::Ready);
    (void)m_view.ReadControls();
    tell(QStringLiteral("Connected to %1.").arg(ChosenPort::describe(port)));
}

void DeviceCommands::notConnected(const QString& message, const QString& reason, bool stopIcon) {
    // CONNECT shows its caption again before the box comes.
    finish(DeviceWorkChange::NotReady);
    m_view.services().messages.showWithReason(
        &m_view, message, stopIcon ? MessageBoxes::Icon::Stop : MessageBoxes::Icon::None, reason);
    (void)m_view.ReadControls();
    tell(QStringLiteral("Not connected to %1: %2 %3").arg(inUse(), message, reason).trimmed());
}

void DeviceCommands::cancel() {
    if (!cancellable()) {
        return;
    }
    const QString what = nameOf(m_operation);
    m_view.session().cancel();
    if (m_work == DeviceWork::Connecting) {
        // The probe may have reached the device: it hears the release before the port closes.
        m_view.session().disconnect();
        finish(DeviceWorkChange::NotReady);
        (void)m_view.ReadControls();
        tell(QStringLiteral("Connection to %1 cancelled.").arg(inUse()));
        return;
    }
    // A device cut off in the middle of its answer may still send the rest of it; the next
    // operation waits until the line is quiet.
    m_view.session().releaseKeepingPort();
    endTransfer();
    tell(QStringLiteral("%1 cancelled.").arg(what));
}

template <class StartWorker>
void DeviceCommands::startTransfer(Operation operation, StartWorker startWorker) {
    if (m_work != DeviceWork::Connected) {
        return; // disabled meanwhile
    }
    say({});
    (void)m_view.ReadControls();
    m_meter->reset();
    QPushButton* origin = operation == Operation::Read    ? m_view.controls().read
                          : operation == Operation::Write ? m_view.controls().write
                                                          : m_view.controls().getFirmware;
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
    beginOperation(operation, origin, DeviceWorkChange::Start);
    if (!startWorker()) {
        showRepeatOperation(kNoThread);
        endTransfer();
    }
}

void DeviceCommands::endTransfer(std::optional<ConfigFields> fromDevice) {
    finish(lineLost() ? DeviceWorkChange::Lose : DeviceWorkChange::End);
    m_view.postMessage2(std::move(fromDevice));
}

bool DeviceCommands::lineLost() {
    if (!m_view.session().lineLost()) {
        return false;
    }
    m_view.session().drop();
    return true;
}

void DeviceCommands::finish(DeviceWorkChange end) {
    m_timer3.stop();
    change(end);
    // The focus leaves the progress bar before it hides, which would hand it to an edit.
    restoreFocus();
    m_bar.end();
}

void DeviceCommands::onReadDone(const ImageReadResult& result) {
    if (!result.ok) {
        showRepeatOperation(failureReason());
        endTransfer();
        return;
    }
    if (result.contents != image::Contents::Settings) {
        // An image that holds no settings is no settings: the form and the document keep theirs.
        const QString problem = text(image::contentsProblem(result.contents));
        m_view.services().messages.showWithReason(
            &m_view, sentence(problem), MessageBoxes::Icon::Exclamation,
            QStringLiteral("The form and the document keep their settings."));
        endTransfer();
        tellFailure(problem);
        return;
    }
    endTransfer(result.fields);
    tell(QStringLiteral("Settings read from %1.").arg(inUse()));
}

void DeviceCommands::onWriteDone(bool ok) {
    if (!ok) {
        showRepeatOperation(failureReason());
        endTransfer();
        return;
    }
    endTransfer();
    tell(QStringLiteral("Settings written to %1 and verified.").arg(inUse()));
}

void DeviceCommands::showDumpNotWritten(const QString& file, const QString& why) {
    const QString where = QDir::toNativeSeparators(file);
    m_view.services().messages.present(
        &m_view, text(messages::kDumpNotWritten), MessageBoxes::Icon::None,
        text(messages::kDumpErrorCaption),
        why.isEmpty() ? QStringLiteral("It was to be %1.").arg(where)
                      : QStringLiteral("It was to be %1: %2.").arg(where, why));
    if (!why.isEmpty()) {
        tell(QStringLiteral("Nothing was fetched: %1 cannot be written: %2.").arg(where, why));
    }
}

void DeviceCommands::onDumpDone(DumpResult result, const QString& file) {
    if (result == DumpResult::FileNotWritten) {
        showDumpNotWritten(file, {});
        showRepeatOperation(QStringLiteral("%1 could not be written")
                                .arg(QDir::toNativeSeparators(file)));
    } else if (result != DumpResult::Ok) {
        showRepeatOperation(failureReason());
    }
    m_view.session().purge();
    endTransfer();
    if (result == DumpResult::Ok) {
        tell(QStringLiteral("Memory block of %1 saved to %2")
                 .arg(inUse(), QDir::toNativeSeparators(file)));
    }
}

QString DeviceCommands::failureReason() const {
    const std::string interruption = m_view.session().interruption();
    if (!interruption.empty()) {
        return text(interruption);
    }
    if (m_operation == Operation::Write) {
        return QStringLiteral("the device did not confirm the settings");
    }
    const TransferProgress figure = m_meter->figure();
    if (figure.total == 0) {
        return QStringLiteral("the device did not answer");
    }
    if (figure.done < figure.total) {
        return QStringLiteral("the device stopped answering after %1 of %2 bytes")
            .arg(figure.done)
            .arg(figure.total);
    }
    return m_operation == Operation::Dump ? QStringLiteral("the block's sums do not match")
                                          : QStringLiteral("the block's end was wrong");
}

void DeviceCommands::runSignalQuality() {
    if (m_work != DeviceWork::Connected) {
        return;
    }
    m_operation = Operation::Signal;
    change(DeviceWorkChange::Start);
    say({});
    {
        CSignalQualityDlg dialog(m_view.session(), &m_view);
        dialog.exec();
    }
    // A late reply to the last poll must not reach the next exchange; the purge is queued
    // behind the poll that the dialog's close cut short.
    m_view.session().purge();
    if (m_view.session().lineLost()) {
        dropLostLineAndSay();
        return;
    }
    change(DeviceWorkChange::End);
}

void DeviceCommands::dropLostLineAndSay() {
    const QString reason = MessageBoxes::sentence(m_view.session().interruption());
    m_view.services().messages.showWithReason(&m_view, text(messages::kRepeatOperation),
                                              MessageBoxes::Icon::Exclamation, reason);
    if (lineLost()) {
        change(DeviceWorkChange::Lose);
    }
    tell((QStringLiteral("Connection to %1 lost.").arg(inUse()) + QLatin1Char(' ') + reason)
             .trimmed());
}

void DeviceCommands::watchIdleLine() {
    // The signal quality dialog polls on the worker; it finds a lost line itself.
    if (m_work != DeviceWork::Connected || QApplication::activeModalWidget() != nullptr ||
        !m_view.session().idleLineLost()) {
        return;
    }
    dropLostLineAndSay();
}

void DeviceCommands::stepProgress() {
    if (m_work != DeviceWork::Connecting) {
        followQuietWait();
        if (m_work == DeviceWork::Running) {
            m_bar.refresh();
        }
        return;
    }
    if (const auto atMost = m_quiet->waiting()) {
        m_bar.tell(QStringLiteral("waiting for the line to fall quiet, at most %1 s")
                       .arg(std::chrono::ceil<std::chrono::seconds>(*atMost).count()));
        return;
    }
    const ProbeMeter::Attempt attempt = m_probe->attempt();
    if (attempt.number > 0) {
        m_bar.tell(QStringLiteral("attempt %1 of %2").arg(attempt.number).arg(attempt.of));
    }
}

void DeviceCommands::followQuietWait() {
    const auto atMost = m_quiet->waiting();
    if (atMost && m_work == DeviceWork::Running) {
        change(DeviceWorkChange::Settle);
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(*atMost).count();
        m_bar.tell(QStringLiteral("waiting for the device to stop sending what it had on the "
                                  "way, at most %1 s (Esc cancels)")
                       .arg(seconds));
    } else if (!atMost && m_work == DeviceWork::Draining) {
        change(DeviceWorkChange::Settled);
        m_bar.refresh(true);
    }
}

void DeviceCommands::showRepeatOperation(const QString& reason) {
    m_view.services().messages.showWithReason(&m_view, text(messages::kRepeatOperation),
                                              MessageBoxes::Icon::Exclamation, sentence(reason));
    tellFailure(reason);
}

void DeviceCommands::tellFailure(const QString& reason) {
    tell(QStringLiteral("%1 on %2 failed: %3.").arg(nameOf(m_operation), inUse(), reason));
}

void DeviceCommands::beginOperation(Operation operation, QPushButton* origin,
                                    DeviceWorkChange start) {
    m_operation = operation;
    m_origin = origin;
    if (operation == Operation::Connect) {
        m_bar.beginBusy(QStringLiteral("Looking for the device on %1").arg(inUse()));
    }
    // Disabling the focused button would hand the focus to the next control in the tab order,
    // an edit, with its whole text selected: the operator's next key would replace a setting.
    // The progress bar is named, says how far the operation has come, and takes no key.
    m_view.controls().progress->setFocus(Qt::OtherFocusReason);
    change(start);
    m_timer3.start(kProgressPeriodMs);
}

void DeviceCommands::restoreFocus() {
    // The focus goes back only if it is still where the operation parked it: an operator who
    // clicked into an edit meanwhile keeps it there.
    QWidget* focus = m_view.window()->focusWidget();
    if (focus != nullptr && focus != m_view.controls().progress) {
        return;
    }
    QPushButton* back =
        m_origin && m_origin->isEnabled() ? m_origin.data() : m_view.controls().connect;
    back->setFocus(Qt::OtherFocusReason);
}

void DeviceCommands::showState() {
    const bool connected = m_work == DeviceWork::Connected || m_work == DeviceWork::Running ||
                           m_work == DeviceWork::Draining;
    m_view.values().connected = connected ? 1 : 0;
    m_view.WriteControls();
    setCaption(m_work == DeviceWork::Connecting ? QStringLiteral("Connecting...")
               : connected ? QString::fromStdString(connectedCaption(
                                 m_inUse.portName.toStdString(), m_inUse.speedIndex))
                           : QStringLiteral("CONNECT"));
    m_view.controls().connect->setEnabled(!running());
    for (QPushButton* button : m_view.controls().deviceButtons()) {
        button->setEnabled(m_work == DeviceWork::Connected);
    }
    describeConnect();
}

void DeviceCommands::setCaption(const QString& caption) {
    QPushButton* button = m_view.controls().connect;
    // A long port path (/dev/serial/by-id/...) loses its middle rather than its end, which
    // holds the speed; the tool tip has it whole.
    const QFontMetrics metrics(button->font());
    const int room = button->width() - 2 * metrics.averageCharWidth();
    button->setText(metrics.elidedText(caption, Qt::ElideMiddle, room));
}

void DeviceCommands::describeConnect() {
    QPushButton* button = m_view.controls().connect;
    const ChosenPort& chosen = m_view.chosenPort();
    QString state;
    switch (m_work) {
    case DeviceWork::Connecting:
        state = QStringLiteral("Connecting to %1.").arg(inUse());
        break;
    case DeviceWork::Idle:
        state = chosen.hasPort()
                    ? QStringLiteral("Not connected. Connects to %1.").arg(chosen.describe())
                    : QStringLiteral("Not connected. No port chosen: opens Comm Setup first.");
        break;
    default:
        state = QStringLiteral("Connected to %1.").arg(inUse());
        if (chosen.preferences() != m_inUse) {
            state += QStringLiteral(" The next connection uses %1.").arg(chosen.describe());
        }
        break;
    }
    const bool connected = m_work != DeviceWork::Idle && m_work != DeviceWork::Connecting;
    // The name says what a press does, whatever the caption shows (a port, "Connecting...").
    button->setAccessibleName(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    button->setAccessibleDescription(state);
    const QString key =
        QKeySequence(QString::fromLatin1(kConnectShortcut)).toString(QKeySequence::NativeText);
    const QString action = running() ? QStringLiteral("Cancel ends the operation (Esc or %1)")
                           : connected
                               ? QStringLiteral("Release the device and close the port (%1)")
                               : QStringLiteral("Connect to the device (%1)");
    button->setToolTip(state + QLatin1Char('\n') + action.arg(key));
}

} // namespace krn::gui
