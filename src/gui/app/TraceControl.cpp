#include "TraceControl.h"

#include "TraceSwitch.h"
#include "common/AppServices.h"
#include "common/CorePath.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStandardPaths>
#include <QStatusBar>

namespace krn::gui {

namespace {

constexpr int kIndicatorChars = 26;
const QString kStartText = QStringLiteral("Start &Trace...");
const QString kStopText = QStringLiteral("Stop &Trace");

QString shownName(const std::string& name) {
    return QDir::toNativeSeparators(fromCoreText(name));
}

} // namespace

TraceControl::TraceControl(QMainWindow& window, QMenu& menu, QAction* before, AppServices& services)
    : QObject(&window)
    , m_window(window)
    , m_services(services)
    , m_action(new QAction(kStartText, &window)) {
    m_action->setObjectName(QStringLiteral("Trace"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    menu.insertAction(before, m_action);
    connect(m_action, &QAction::triggered, this, &TraceControl::toggle);
    m_check.setInterval(kCheckPeriodMs);
    connect(&m_check, &QTimer::timeout, this, &TraceControl::checkTrace);
    showState(); // a trace that --trace started is on already
    checkTrace();
}

QString TraceControl::defaultFile() {
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The file dialog opens there, so it must exist; if it cannot be made, the dialog says so.
    (void)QDir().mkpath(directory);
    return QDir(directory).filePath(
        QStringLiteral("krn570config-%1.trace")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

void TraceControl::toggle() {
    if (m_services.trace->on()) {
        stopTrace();
    } else {
        startTrace();
    }
}

void TraceControl::startTrace() {
    const QString file = m_services.fileDialogs.traceFileName(&m_window, defaultFile());
    if (file.isEmpty()) {
        return;
    }
    std::string error;
    if (!m_services.trace->start(coreText(file), false, error)) {
        m_services.messages.showWithReason(
            &m_window, QStringLiteral("The trace cannot be started."),
            MessageBoxes::Icon::Exclamation, MessageBoxes::sentence(error));
    }
    showState();
    checkTrace(); // a file that takes not even the first line
}

void TraceControl::stopTrace() {
    const QString name = shownName(m_services.trace->stop());
    showState();
    m_services.messages.show(&m_window, QStringLiteral("The trace of the line is in %1.").arg(name),
                             MessageBoxes::Icon::None);
}

void TraceControl::checkTrace() {
    const std::string error = m_services.trace->error();
    if (error.empty()) {
        return;
    }
    const QString name = shownName(m_services.trace->stop());
    showState();
    m_services.messages.showWithReason(
        &m_window, QStringLiteral("The trace stopped: %1 could not be written.").arg(name),
        MessageBoxes::Icon::Exclamation, MessageBoxes::sentence(error));
}

void TraceControl::showState() {
    const bool on = m_services.trace->on();
    m_action->setText(on ? kStopText : kStartText);
    if (!on) {
        // Gone rather than hidden: a screen reader reads a hidden text out all the same.
        delete m_indicator;
        m_check.stop();
        return;
    }
    if (!m_indicator) {
        m_indicator = new QLabel(&m_window);
        m_indicator->setObjectName(QStringLiteral("TraceIndicator"));
        m_indicator->setAccessibleName(QStringLiteral("Trace"));
        m_window.statusBar()->addPermanentWidget(m_indicator);
    }
    const QString file = shownName(m_services.trace->name());
    // The window has a fixed size: the indicator shows the file's name, shortened if need be,
    // and keeps the whole path for its tool tip and a screen reader.
    const QFontMetrics metrics(m_indicator->font());
    const QString text = QStringLiteral("Trace on: %1").arg(QFileInfo(file).fileName());
    m_indicator->setText(
        metrics.elidedText(text, Qt::ElideMiddle, kIndicatorChars * metrics.averageCharWidth()));
    m_indicator->setToolTip(QStringLiteral("The line is traced into %1").arg(file));
    m_indicator->setAccessibleDescription(m_indicator->toolTip());
    m_check.start();
}

} // namespace krn::gui
