#pragma once

#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;

namespace krn::gui {

struct AppServices;
class CGprsConfigDoc;
class CGprsConfigView;
class StatusText;
class TraceControl;

/// The main window: fixed size (no sizing border, no maximise), a menu bar, the form and a status
/// line (how the last device operation ended, the port CONNECT uses, that a trace runs, and the
/// Cancel of a running operation), no tool bar. Its title is "KRN570Config - " and
/// the document's title. On a screen too small for the form (a high scale factor), the form
/// scrolls inside a window that fits the screen. Escape cancels the device operation that runs.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CGprsConfigDoc& document, AppServices& services);

    [[nodiscard]] CGprsConfigView& view() const { return *m_view; }
    [[nodiscard]] TraceControl& trace() const { return *m_trace; }

    /// Sizes the window to show the whole form, or as much of it as `available` (the screen's
    /// room for the window, its frame included) allows, the rest reachable by scrolling.
    void fitInto(const QRect& available);

    /// Shows the recent files in the File menu in place of the greyed "Recent File".
    void setRecentFiles(const QStringList& files);
    /// "KRN570Config - " and the document's title, with "*" after it while it is modified.
    void updateTitle();
    /// The status line's whole text: how the last operation ended, or how far one has come.
    [[nodiscard]] QString statusText() const;

    /// The form's last edits go into the document, and a modified document asks whether to
    /// save it. True when the document may be replaced or the window closed.
    bool saveModified();

signals:
    void newRequested();
    void openRequested();
    void openRecentRequested(int index);
    void helpRequested();
    void aboutRequested();

protected:
    void showEvent(QShowEvent* event) override;
    /// Closing keeps unsaved edits unless the operator saves or discards them.
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenus(AppServices& services);
    void createShortcuts();
    void createStatusBar();
    void showPort();
    /// New, Open, the recent files and Save As wait while the device works.
    void enableDocumentCommands();
    /// The room that the window's frame (title bar, borders) takes around it.
    [[nodiscard]] QSize frameRoom() const;

    CGprsConfigDoc& m_document;
    CGprsConfigView* m_view = nullptr;
    QScrollArea* m_scroll = nullptr;
    TraceControl* m_trace = nullptr;
    StatusText* m_outcome = nullptr;
    StatusText* m_portIndicator = nullptr;
    QList<QAction*> m_documentActions; // New, Open, Save As
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentSeparator = nullptr; // the recent entries go right before it
    QList<QAction*> m_recentActions;
};

} // namespace krn::gui
