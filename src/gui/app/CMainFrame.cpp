#include "CMainFrame.h"

#include "common/Latin1.h"
#include "document/CGprsConfigDoc.h"
#include "ui/CGprsConfigView.h"
#include "util/Messages.h"

#include <QDir>
#include <QLayout>
#include <QMenuBar>

namespace krn::gui {

CMainFrame::CMainFrame(CGprsConfigDoc& document, AppServices& services)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_document(document)
    , m_view(new CGprsConfigView(document, services, this)) {
    setObjectName(QStringLiteral("MainFrame"));
    setCentralWidget(m_view);
    createMenus();
    createShortcuts();
    // The window is exactly as large as the form and its menu; the operator cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    document.setOwner(this);
    connect(&document, &CGprsConfigDoc::titleChanged, this, &CMainFrame::updateTitle);
    updateTitle();
}

void CMainFrame::createMenus() {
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
