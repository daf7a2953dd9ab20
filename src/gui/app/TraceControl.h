#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QAction;
class QMainWindow;
class QMenu;

namespace krn::gui {

struct AppServices;

/// The Trace command of the File menu: starts a trace of the serial line into a file that the
/// operator chooses (a dated file in the user's data directory unless they pick another), and
/// stops it again. While a trace runs, the status bar names its file; when it stops, a message
/// says where it is. A trace that cannot be written any more (a full disk) is ended and said,
/// so that nobody relies on a trace that went quiet.
class TraceControl : public QObject {
    Q_OBJECT
public:
    /// How often a running trace is looked at for a failed write.
    static constexpr int kCheckPeriodMs = 500;

    /// Adds its action (Ctrl+T) to `menu` before `before`; its indicator goes into the window's
    /// status bar while a trace runs.
    TraceControl(QMainWindow& window, QMenu& menu, QAction* before, AppServices& services);

    /// The menu item, for the window's menu and the tests.
    [[nodiscard]] QAction& action() const { return *m_action; }
    /// The trace file a new trace is offered: dated, in the user's data directory.
    [[nodiscard]] static QString defaultFile();

    void toggle();

private:
    void startTrace();
    void stopTrace();
    void checkTrace();
    void showState();

    QMainWindow& m_window;
    AppServices& m_services;
    QAction* m_action = nullptr;
    QPointer<QLabel> m_indicator; // in the status bar while a trace runs
    QTimer m_check;
};

} // namespace krn::gui
