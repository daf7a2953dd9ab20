#include "CGprsConfigApp.h"

#include "CAboutDlg.h"
#include "CMainFrame.h"
#include "common/AppServices.h"
#include "common/FileDialogs.h"
#include "common/MessageBoxes.h"
#include "document/CGprsConfigDoc.h"
#include "ui/CGprsConfigView.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace krn::gui {

namespace {

/// The settings file named on the command line, which main() has read: its one argument, whatever
/// it begins with ("krn570config -- -a.krn").
QString fileArgument(const QStringList& arguments) {
    return arguments.isEmpty() ? QString() : arguments.constFirst();
}

} // namespace

CGprsConfigApp::CGprsConfigApp(AppServices& services)
    : m_services(services)
    , m_document(std::make_unique<CGprsConfigDoc>(services.messages, services.fileDialogs)) {
    connect(m_document.get(), &CGprsConfigDoc::fileUsed, this, [this](const QString& path) {
        m_recentFiles.add(path);
        if (m_frame) {
            m_frame->setRecentFiles(m_recentFiles.files());
        }
    });
}

// The frame (and the form in it, which saves the profile) goes before the document.
CGprsConfigApp::~CGprsConfigApp() {
    m_frame.reset();
}

void CGprsConfigApp::InitInstance(const QStringList& arguments) {
    // The window opens in any case: a file that cannot be opened is said over a new document.
    m_document->ResetToDefaults();
    createFrame();
    m_frame->view().OnInitialUpdate();
    m_frame->show();
    const QString file = fileArgument(arguments);
    if (!file.isEmpty()) {
        OpenDocumentFile(file);
    }
}

void CGprsConfigApp::createFrame() {
    m_frame = std::make_unique<CMainFrame>(*m_document, m_services);
    m_frame->setRecentFiles(m_recentFiles.files());
    connect(m_frame.get(), &CMainFrame::newRequested, this, &CGprsConfigApp::OnFileNew);
    connect(m_frame.get(), &CMainFrame::openRequested, this, &CGprsConfigApp::OnFileOpen);
    connect(m_frame.get(), &CMainFrame::openRecentRequested, this, &CGprsConfigApp::onOpenRecent);
    connect(m_frame.get(), &CMainFrame::aboutRequested, this, &CGprsConfigApp::OnAppAbout);
    connect(m_frame.get(), &CMainFrame::helpRequested, this, &CGprsConfigApp::OnHelp);
}

void CGprsConfigApp::OnFileNew() {
    if (!m_frame->saveModified()) {
        return;
    }
    m_document->ResetToDefaults();
    m_frame->view().OnInitialUpdate();
}

void CGprsConfigApp::OnFileOpen() {
    const QString path = m_services.fileDialogs.openFileName(m_frame.get());
    if (!path.isEmpty() && m_frame->saveModified()) {
        OpenDocumentFile(path);
    }
}

bool CGprsConfigApp::OpenDocumentFile(const QString& path) {
    if (!m_document->OpenSettingsFile(path)) {
        return false;
    }
    m_frame->view().OnInitialUpdate();
    return true;
}

void CGprsConfigApp::onOpenRecent(int index) {
    const QStringList files = m_recentFiles.files();
    if (index < 0 || index >= files.size()) {
        return;
    }
    if (!m_frame->saveModified()) {
        return;
    }
    // An entry that cannot be opened any more leaves the list.
    if (!OpenDocumentFile(files.at(index))) {
        m_recentFiles.remove(index);
        m_frame->setRecentFiles(m_recentFiles.files());
    }
}

void CGprsConfigApp::OnHelp() {
    const QString& file = m_services.helpFile;
    if (!QFileInfo(file).isFile() || !m_services.openUrl(QUrl::fromLocalFile(file))) {
        m_services.messages.showWithReason(
            m_frame.get(), QStringLiteral("The help cannot be opened."),
            MessageBoxes::Icon::Exclamation,
            QStringLiteral("It was to be %1.").arg(QDir::toNativeSeparators(file)));
    }
}

void CGprsConfigApp::OnAppAbout() {
    CAboutDlg about(m_frame.get());
    about.exec();
}

} // namespace krn::gui
