#pragma once

#include "RecentFileList.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace krn::gui {

struct AppServices;
class CGprsConfigDoc;
class CMainFrame;

/// The application: makes the one document, frame and form, opens the settings file named on
/// the command line, and handles New, Open, the recent files and About. Construct it after the
/// QApplication; it lives until the window has closed.
class CGprsConfigApp : public QObject {
    Q_OBJECT
public:
    explicit CGprsConfigApp(AppServices& services);
    ~CGprsConfigApp() override;

    /// Start-up with the settings file to open as its one argument, or none. The window shows
    /// in any case; a file that cannot be opened is said over a new document.
    void InitInstance(const QStringList& arguments);

    void OnFileNew();
    void OnFileOpen();
    void OnAppAbout();
    void OnHelp();
    /// Opens a file as the operator's Open does once the unsaved edits have been dealt with;
    /// false when it failed (its message shown, the document and the form as they were).
    bool OpenDocumentFile(const QString& path);

    [[nodiscard]] CGprsConfigDoc& document() const { return *m_document; }
    /// The main window; null before start-up.
    [[nodiscard]] CMainFrame* mainFrame() const { return m_frame.get(); }
    [[nodiscard]] const RecentFileList& recentFiles() const { return m_recentFiles; }

private:
    void createFrame();
    void onOpenRecent(int index);

    AppServices& m_services;
    RecentFileList m_recentFiles;
    std::unique_ptr<CGprsConfigDoc> m_document;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace krn::gui
