#include "CMainFrame.h"

#include "StatusText.h"
#include "TraceControl.h"
#include "common/Latin1.h"
#include "device/DeviceCommands.h"
#include "document/CGprsConfigDoc.h"
#include "ui/CGprsConfigView.h"
#include "util/Messages.h"

#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>
#include <optional>
#include <utility>

namespace krn::gui {

namespace {

// The widest port indicator, in average characters: a long /dev/serial/by-id name loses its
// middle, and its tool tip has it whole.
constexpr int kPortIndicatorChars = 32;

} // namespace

CMainFrame::CMainFrame(CGprsConfigDoc& document, AppServices& services)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_document(document)
    , m_view(new CGprsConfigView(document, services))
    , m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("MainFrame"));
    m_scroll->setObjectName(QStringLiteral("FormScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from control to control, not to the frame
    m_scroll->setWidget(m_view);
    setCentralWidget(m_scroll);
    createMenus(services);
    createShortcuts();
    createStatusBar();
    // The window is exactly as large as its contents; the operator cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    fitInto(screen()->availableGeometry());
    document.setOwner(this);
    connect(&document, &CGprsConfigDoc::titleChanged, this, &CMainFrame::updateTitle);
    updateTitle();
}

void CMainFrame::createStatusBar() {
    statusBar()->setSizeGripEnabled(false);
    DeviceCommands& device = m_view->device();
    // How the last operation ended, or how far the one in progress has come: a part of its own
    // that stays (a menu's hint, a temporary message, never takes its place).
    m_outcome = new StatusText(QStringLiteral("Outcome"), QStringLiteral("Status"),
                               Qt::ElideRight, this);
    statusBar()->addPermanentWidget(m_outcome, 1);
    connect(&device, &DeviceCommands::progressed, m_outcome,
            [this](const QString& text) { m_outcome->showText(text); });
    connect(&device, &DeviceCommands::told, m_outcome,
            [this](const QString& text) { m_outcome->showText(text, true); });
    // The cancel of a running operation: outside the form, so that scrolling never hides it,
    // and where no other control lies, so that a second click of a double click does nothing.
    auto* cancel = new QPushButton(QStringLiteral("Cancel (Esc)"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setToolTip(QStringLiteral("Ends the wait for the device (Esc, or Alt+C again)"));
    cancel->setAccessibleDescription(cancel->toolTip());
    // The focus stays parked on the progress bar while the operation runs and comes back
    // afterwards.
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->hide();
    statusBar()->addPermanentWidget(cancel);
    connect(cancel, &QPushButton::clicked, &device, &DeviceCommands::cancel);

    // Which port the window holds, and which the next connection uses.
    m_portIndicator = new StatusText(QStringLiteral("PortIndicator"), QStringLiteral("Port"),
                                     Qt::ElideMiddle, this);
    m_portIndicator->setFixedWidth(kPortIndicatorChars * m_portIndicator->fontMetrics().averageCharWidth());
    statusBar()->addPermanentWidget(m_portIndicator);
    connect(&m_view->chosenPort(), &ChosenPort::changed, this, &CMainFrame::showPort);
    connect(&device, &DeviceCommands::workChanged, this, [this, cancel] {
        cancel->setVisible(m_view->device().cancellable());
        showPort();
        enableDocumentCommands();
    });
    showPort();
}

void CMainFrame::showPort() {
    const ChosenPort& chosen = m_view->chosenPort();
    const std::optional<PortPreferences> held = m_view->device().portInUse();
    QString text;
    if (held) {
        text = QStringLiteral("Connected to %1").arg(ChosenPort::describe(*held));
        if (chosen.preferences() != *held) {
            text += QStringLiteral("; next: %1").arg(chosen.describe());
        }
    } else {
        text = chosen.hasPort() ? QStringLiteral("Port: %1").arg(chosen.describe())
                                : QStringLiteral("No port chosen");
    }
    m_portIndicator->showText(text);
    if (!held) {
        m_portIndicator->setToolTip(chosen.hasPort()
                                        ? QStringLiteral("CONNECT uses %1").arg(chosen.describe())
                                        : QStringLiteral("CONNECT asks for a port first"));
        m_portIndicator->setAccessibleDescription(m_portIndicator->toolTip());
    }
}

void CMainFrame::enableDocumentCommands() {
    // While the device works, the document stays the one it works for: a Read's settings never
    // land under another file's title. Save keeps working on the same document.
    const bool free = !m_view->device().running();
    for (QAction* action : m_documentActions) {
        action->setEnabled(free);
    }
    for (QAction* action : std::as_const(m_recentActions)) {
        action->setEnabled(free && !action->data().toString().isEmpty());
    }
}

void CMainFrame::createMenus(AppServices& services) {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    // The items show their keys themselves; their texts are only what a screen reader names.
    QAction* fileNew = m_fileMenu->addAction(QStringLiteral("&New"));
    fileNew->setObjectName(QStringLiteral("57600"));
    fileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(fileNew, &QAction::triggered, this, &CMainFrame::newRequested);
    m_documentActions.append(fileNew);
    QAction* open = m_fileMenu->addAction(QStringLiteral("&Open..."));
    open->setObjectName(QStringLiteral("57601"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &CMainFrame::openRequested);
    m_documentActions.append(open);
    QAction* save = m_fileMenu->addAction(QStringLiteral("&Save"));
    save->setObjectName(QStringLiteral("57603"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save, &QAction::triggered, &m_document, &CGprsConfigDoc::DoFileSave);
    QAction* saveAs = m_fileMenu->addAction(QStringLiteral("Save &As..."));
    saveAs->setObjectName(QStringLiteral("57604"));
    connect(saveAs, &QAction::triggered, &m_document, &CGprsConfigDoc::DoFileSaveAs);
    m_documentActions.append(saveAs);
    m_fileMenu->addSeparator();
    m_recentSeparator = m_fileMenu->addSeparator();
    QAction* exit = m_fileMenu->addAction(QStringLiteral("E&xit"));
    QAction* traceSeparator = m_fileMenu->insertSeparator(exit);
    m_trace = new TraceControl(*this, *m_fileMenu, traceSeparator, services);
    exit->setObjectName(QStringLiteral("57665"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QAction* commSetup = menuBar()->addAction(QStringLiteral("Co&mm Setup"));
    commSetup->setObjectName(QStringLiteral("32771"));
    connect(commSetup, &QAction::triggered, m_view, &CGprsConfigView::OnCommSetup);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* manual = help->addAction(QStringLiteral("KRN570Config &Help"));
    manual->setObjectName(QStringLiteral("57670"));
    manual->setShortcut(QKeySequence(Qt::Key_F1));
    connect(manual, &QAction::triggered, this, &CMainFrame::helpRequested);
    QAction* about = help->addAction(QStringLiteral("&About KRN570Config..."));
    about->setObjectName(QStringLiteral("57664"));
    connect(about, &QAction::triggered, this, &CMainFrame::aboutRequested);
    setRecentFiles({});
}

void CMainFrame::createShortcuts() {
    // Escape ends the wait for the device, as the Cancel control does.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, &m_view->device(), &DeviceCommands::cancel);
}

QSize CMainFrame::frameRoom() const {
    if (isVisible() && frameGeometry() != geometry()) {
        return frameGeometry().size() - geometry().size();
    }
    // Before the window manager has framed the window: about a title bar and two borders.
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return {2 * border, title + 2 * border};
}

void CMainFrame::fitInto(const QRect& available) {
    const QSize form = m_view->size();
    const QSize bars(0, menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    const QSize room = available.size() - frameRoom() - bars;
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
    // A scroll bar for one direction takes room from the other.
    const bool tooHigh = form.height() > room.height();
    const bool tooWide = form.width() + (tooHigh ? scrollBar : 0) > room.width();
    const QSize wanted(form.width() + (tooHigh ? scrollBar : 0),
                       form.height() + (tooWide ? scrollBar : 0));
    m_scroll->setFixedSize(wanted.boundedTo(room));
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Now the frame is known, and the screen the window landed on.
    const QRect available = screen()->availableGeometry();
    fitInto(available);
    adjustSize();
    // A window larger than its screen once had its bottom row off the screen: keep it all on.
    const QRect frame = frameGeometry();
    if (!available.contains(frame)) {
        move(std::clamp(frame.x(), available.left(),
                        std::max(available.left(), available.right() + 1 - frame.width())),
             std::clamp(frame.y(), available.top(),
                        std::max(available.top(), available.bottom() + 1 - frame.height())));
    }
}

void CMainFrame::setRecentFiles(const QStringList& files) {
    qDeleteAll(m_recentActions);
    m_recentActions.clear();
    if (files.isEmpty()) {
        QAction* placeholder = new QAction(QStringLiteral("Recent File"), m_fileMenu);
        placeholder->setEnabled(false);
        m_recentActions.append(placeholder);
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString label =
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(files.at(i)));
        auto* entry = new QAction(label, m_fileMenu);
        entry->setObjectName(QStringLiteral("5761%1").arg(6 + i));
        entry->setData(files.at(i));
        connect(entry, &QAction::triggered, this, [this, i] { emit openRecentRequested(i); });
        m_recentActions.append(entry);
    }
    m_fileMenu->insertActions(m_recentSeparator, m_recentActions);
    enableDocumentCommands();
}

QString CMainFrame::statusText() const {
    return m_outcome->fullText();
}

void CMainFrame::updateTitle() {
    const QString modified = m_document.isModified() ? QStringLiteral("*") : QString();
    setWindowTitle(fromBytes(messages::kAppTitle) + QStringLiteral(" - ") + m_document.title() +
                   modified);
}

bool CMainFrame::saveModified() {
    m_view->CopyFormToDocument();
    return m_document.SaveModified();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!saveModified()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace krn::gui
