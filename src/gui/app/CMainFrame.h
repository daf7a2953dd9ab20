#pragma once

#include <QMainWindow>
#include <QStringList>

class QAction;
class QMenu;

namespace krn::gui {

struct AppServices;
class CGprsConfigDoc;
class CGprsConfigView;

/// The main window: fixed size (no sizing border, no maximise), a menu bar and the form, no tool
/// bar or status bar. Its title is "KRN570Config - " and the document's title.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CGprsConfigDoc& document, AppServices& services);

    [[nodiscard]] CGprsConfigView& view() const { return *m_view; }

    /// Shows the recent files in the File menu in place of the greyed "Recent File".
    void setRecentFiles(const QStringList& files);
    void updateTitle();

signals:
    void newRequested();
    void openRequested();
    void openRecentRequested(int index);
    void aboutRequested();

private:
    void createMenus();
    void createShortcuts();

    CGprsConfigDoc& m_document;
    CGprsConfigView* m_view = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentSeparator = nullptr; // the recent entries go right before it
    QList<QAction*> m_recentActions;
};

} // namespace krn::gui
