#include "CMainFrame.h"

#include "TraceControl.h"
#include "common/Latin1.h"
#include "device/DeviceCommands.h"
#include "document/CGprsConfigDoc.h"
#include "ui/CGprsConfigView.h"
#include "util/Messages.h"

#include <QDir>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <algorithm>

namespace krn::gui {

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
    statusBar()->setSizeGripEnabled(false);
    connect(&m_view->device(), &DeviceCommands::reported, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    // The window is exactly as large as its contents; the operator cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    fitInto(screen()->availableGeometry());
    document.setOwner(this);
    connect(&document, &CGprsConfigDoc::titleChanged, this, &CMainFrame::updateTitle);
    updateTitle();
}

void CMainFrame::createMenus(AppServices& services) {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = m_fileMenu->addAction(QStringLiteral("&Open...\tCtrl+O"));
    open->setObjectName(QStringLiteral("57601"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &CMainFrame::openRequested);
    QAction* saveAs = m_fileMenu->addAction(QStringLiteral("Save &As..."));
    saveAs->setObjectName(QStringLiteral("57604"));
    connect(saveAs, &QAction::triggered, &m_document, &CGprsConfigDoc::DoFileSaveAs);
    m_fileMenu->addSeparator();
    m_recentSeparator = m_fileMenu->addSeparator();
    QAction* exit = m_fileMenu->addAction(QStringLiteral("E&xit"));
    QAction* traceSeparator = m_fileMenu->insertSeparator(exit);
    m_trace = new TraceControl(*this, *m_fileMenu, traceSeparator, services);
    exit->setObjectName(QStringLiteral("57665"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QAction* commSetup = menuBar()->addAction(QStringLiteral("Comm Setup"));
    commSetup->setObjectName(QStringLiteral("32771"));
    connect(commSetup, &QAction::triggered, m_view, &CGprsConfigView::OnCommSetup);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("&About KRN570Config..."));
    about->setObjectName(QStringLiteral("57664"));
    connect(about, &QAction::triggered, this, &CMainFrame::aboutRequested);
    setRecentFiles({});
}

void CMainFrame::createShortcuts() {
    // New and Save have no menu item; only their keys reach them.
    auto* fileNew = new QAction(this);
    fileNew->setObjectName(QStringLiteral("57600"));
    fileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(fileNew, &QAction::triggered, this, &CMainFrame::newRequested);
    addAction(fileNew);
    auto* save = new QAction(this);
    save->setObjectName(QStringLiteral("57603"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(save, &QAction::triggered, &m_document, &CGprsConfigDoc::DoFileSave);
    addAction(save);
    // Escape ends the wait for the device, as the CONNECT control's "Cancel" does.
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
        connect(entry, &QAction::triggered, this, [this, i] { emit openRecentRequested(i); });
        m_recentActions.append(entry);
    }
    m_fileMenu->insertActions(m_recentSeparator, m_recentActions);
}

void CMainFrame::updateTitle() {
    setWindowTitle(fromBytes(messages::kAppTitle) + QStringLiteral(" - ") + m_document.title());
}

} // namespace krn::gui
