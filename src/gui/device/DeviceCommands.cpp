#include "DeviceCommands.h"

#include "common/AppServices.h"
#include "common/Latin1.h"
#include "common/MessageBoxes.h"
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
        startTransfer(m_view.controls().read, [this] {
            return m_view.session().startRead(
                unlessCancelled<ImageReadResult>([this](ImageReadResult r) { onReadDone(r); }));
        });
    });
    connect(controls.write, &QPushButton::clicked, this, [this] {
        startTransfer(m_view.controls().write, [this] {
            return m_view.session().startWrite(
                m_view.values().fields,
                unlessCancelled<bool>([this](bool ok) { onWriteDone(ok); }));
        });
    });
    connect(controls.getFirmware, &QPushButton::clicked, this, [this] {
        startTransfer(m_view.controls().getFirmware, [this] {
            // The file and the word on where it went name the same place.
            const QString file = QDir::current().absoluteFilePath(QString::fromLatin1(kDumpFile));
            return m_view.session().startDump(
                QFile::encodeName(file).toStdString(),
                unlessCancelled<DumpResult>([this, file](DumpResult r) { onDumpDone(r, file); }));
        });
    });
    connect(&m_timer3, &QTimer::timeout, this, &DeviceCommands::stepProgress);
    connect(&m_lineWatch, &QTimer::timeout, this, &DeviceCommands::watchIdleLine);
    m_lineWatch.start(kLineWatchPeriodMs);
    // CONNECT takes no tab stop, so a key of its own lets a keyboard user reach it.
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(kConnectShortcut)), &view);
    connect(shortcut, &QShortcut::activated, controls.connect, &QPushButton::click);
    setCaption(QStringLiteral("CONNECT"));
}

void DeviceCommands::onConnectClicked() {
    // While an operation runs, the control offers its cancel.
    if (m_operationRunning) {
        cancel();
        return;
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
}

void DeviceCommands::connectDevice() {
    beginOperation(m_view.controls().connect);
    const PortPreferences port = m_view.port();
    // The open runs on the worker, behind the close of the last connection; the window keeps
    // painting meanwhile, and the handshake after it waits on the device for seconds.
    m_connecting = true;
    showState();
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
        m_view.services().messages.showWithReason(&m_view, text(failure.message()),
                                                  MessageBoxes::Icon::None,
                                                  MessageBoxes::sentence(failure.reason));
        endOperation();
        (void)m_view.ReadControls();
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
    showRepeatOperation();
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
    } else {
        m_view.session().drop();
        showState();
        boxes.showWithReason(&m_view, text(messages::kDeviceNotReady), MessageBoxes::Icon::Stop,
                             MessageBoxes::sentence(result.reason));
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
    if (!m_operationRunning) {
        return;
    }
    ++m_cancels;
    m_view.session().cancel();
    if (m_connecting) {
        m_connecting = false;
        // The probe may have reached the device: it hears the release before the port closes.
        m_view.session().disconnect();
        endOperation();
        (void)m_view.ReadControls();
        emit reported(QStringLiteral("Connection cancelled."));
        return;
    }
    // A device cut off in the middle of its answer may still send a few bytes after the
    // release; the next transfer begins by discarding them.
    m_view.session().releaseKeepingPort();
    m_cutShort = true;
    endTransfer();
    emit reported(QStringLiteral("Cancelled."));
}

template <class StartWorker>
void DeviceCommands::startTransfer(QPushButton* origin, StartWorker startWorker) {
    (void)m_view.ReadControls();
    if (std::exchange(m_cutShort, false)) {
        m_view.session().purge();
    }
    m_timer3.start(kProgressPeriodMs);
    // CONNECT turns into the transfer's cancel rather than a release: closing the port under a
    // running worker would pull the line from under it.
    beginOperation(origin);
    m_view.controls().progress->show();
    if (!startWorker()) {
        showRepeatOperation();
        endTransfer();
    }
}

void DeviceCommands::endTransfer(std::optional<ConfigFields> fromDevice) {
    m_view.controls().progress->hide();
    m_timer3.stop();
    dropLostLine();
    endOperation();
    m_view.postMessage2(std::move(fromDevice));
}

void DeviceCommands::onReadDone(const ImageReadResult& result) {
    if (!result.ok) {
        showRepeatOperation();
        endTransfer();
        return;
    }
    endTransfer(result.fields);
}

void DeviceCommands::onWriteDone(bool ok) {
    if (!ok) {
        showRepeatOperation();
    }
    endTransfer();
}

void DeviceCommands::onDumpDone(DumpResult result, const QString& file) {
    if (result == DumpResult::FileNotWritten) {
        m_view.services().messages.present(
            &m_view, text(messages::kDumpNotWritten), MessageBoxes::Icon::None,
            text(messages::kDumpErrorCaption),
            QStringLiteral("It was to be %1.").arg(QDir::toNativeSeparators(file)));
    }
    if (result == DumpResult::Ok) {
        emit reported(
            QStringLiteral("Memory block saved to %1").arg(QDir::toNativeSeparators(file)));
    }
    if (result != DumpResult::Ok) {
        showRepeatOperation();
    }
    m_view.session().purge();
    endTransfer();
}

void DeviceCommands::checkLine() {
    if (m_view.session().lineLost()) {
        dropLostLineAndSay();
    }
}

void DeviceCommands::dropLostLineAndSay() {
    showRepeatOperation();
    dropLostLine();
    showState();
}

void DeviceCommands::watchIdleLine() {
    // The signal quality dialog polls on the worker; it finds a lost line itself.
    if (m_operationRunning || QApplication::activeModalWidget() != nullptr ||
        !m_view.session().idleLineLost()) {
        return;
    }
    dropLostLineAndSay();
}

void DeviceCommands::stepProgress() {
    QProgressBar* bar = m_view.controls().progress;
    const int next = bar->value() + kProgressStep;
    bar->setValue(next > bar->maximum() ? bar->minimum() : next);
}

void DeviceCommands::showRepeatOperation() {
    m_view.services().messages.showWithReason(
        &m_view, text(messages::kRepeatOperation), MessageBoxes::Icon::Exclamation,
        MessageBoxes::sentence(m_view.session().interruption()));
}

void DeviceCommands::dropLostLine() {
    if (m_view.session().lineLost()) {
        m_view.session().drop();
    }
}

void DeviceCommands::beginOperation(QPushButton* origin) {
    m_origin = origin;
    // Disabling the focused button would hand the focus to the next control in the tab order,
    // an edit, with its whole text selected: the operator's next key would replace a setting.
    m_view.setFocus(Qt::OtherFocusReason);
    m_operationRunning = true;
    showState();
}

void DeviceCommands::endOperation() {
    m_operationRunning = false;
    showState();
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
    const QString state = m_connecting ? QStringLiteral("Connecting...")
                          : connected  ? m_connectedCaption
                                       : QStringLiteral("CONNECT");
    setCaption(m_operationRunning ? state + QLatin1Char('\n') + QLatin1String(kCancelCaption)
                                  : state);
    for (QPushButton* button : m_view.controls().deviceButtons()) {
        button->setEnabled(connected && !m_operationRunning);
    }
}

void DeviceCommands::setCaption(const QString& caption) {
    QPushButton* button = m_view.controls().connect;
    // A long port path (/dev/serial/by-id/...) loses its middle rather than its end, which
    // holds the speed; the tool tip has it whole.
    const QFontMetrics metrics(button->font());
    const int room = button->width() - 2 * metrics.averageCharWidth();
    QStringList lines = caption.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line = metrics.elidedText(line, Qt::ElideMiddle, room);
    }
    const QString shown = lines.join(QLatin1Char('\n'));
    button->setText(shown);
    // A screen reader speaks the caption as one phrase, the whole port name included.
    button->setAccessibleName(QString(caption).replace(QLatin1Char('\n'), QStringLiteral(", ")));
    QString key =
        QKeySequence(QString::fromLatin1(kConnectShortcut)).toString(QKeySequence::NativeText);
    if (m_operationRunning) {
        key += QStringLiteral(" or Esc");
    }
    const QString action = m_operationRunning ? QStringLiteral("Cancel the operation")
                           : m_view.session().connected() && !m_connecting
                               ? QStringLiteral("Release the device and close the port")
                               : QStringLiteral("Connect to the device");
    button->setToolTip((shown == caption ? QString() : caption + QLatin1Char('\n')) + action +
                       QStringLiteral(" (") + key + QLatin1Char(')'));
}

} // namespace krn::gui
