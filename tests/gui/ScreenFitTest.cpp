#include "GuiTestSupport.h"
#include "serial/CCommSetupDlg.h"

#include <QFileDialog>

#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

namespace krn::gui::test {
namespace {

/// The main window on the screen it finds itself on: the test's own offscreen screen, or, in the
/// run that CTest makes with QT_SCALE_FACTOR=2 on a 1280x800 screen, a screen of 640x400 units.
class ScreenFit : public GuiFixture {
protected:
    [[nodiscard]] QScrollArea* scroll() const {
        return frame().findChild<QScrollArea*>("FormScroll");
    }

    /// The whole window is on the screen, and every control of the form is shown whole or can
    /// be scrolled into view whole.
    void expectEverythingReachable() {
        frame().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
        const QRect available = frame().screen()->availableGeometry();
        EXPECT_TRUE(available.contains(frame().frameGeometry()))
            << "screen " << available.width() << "x" << available.height() << ", window "
            << frame().frameGeometry().width() << "x" << frame().frameGeometry().height();
        for (const int id : {1003, 1032, 1007, 1018, 1020, 1005, 1035, 1031}) {
            SCOPED_TRACE(id);
            QWidget* widget = control(id);
            scroll()->ensureWidgetVisible(widget, 0, 0);
            const QRect inViewport(widget->mapTo(scroll()->viewport(), QPoint(0, 0)),
                                   widget->size());
            EXPECT_TRUE(scroll()->viewport()->rect().contains(inViewport));
        }
        EXPECT_TRUE(frame().statusBar()->isVisible());
        EXPECT_TRUE(frame().rect().contains(frame().statusBar()->geometry()));
        // The Cancel of a running operation is in the status bar, which never scrolls away.
        EXPECT_TRUE(frame().statusBar()->isAncestorOf(frame().findChild<QPushButton*>("Cancel")));
    }
};

TEST_F(ScreenFit, OnARoomyScreenTheWholeFormShowsWithoutScrollBars) {
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
        GTEST_SKIP() << "the scaled run checks the small screen";
    }
#ifdef _WIN32
    GTEST_SKIP() << "Qt for Windows here has no offscreen platform, whose screen a test sets; the "
                    "minimal platform's is too small for the form";
#endif
    ASSERT_TRUE(start());
    expectEverythingReachable();
    EXPECT_EQ(scroll()->viewport()->size(), view().size());
    EXPECT_FALSE(scroll()->verticalScrollBar()->isVisible());
}

TEST_F(ScreenFit, AtScaleFactorTwoOn1280x800TheWindowStaysOnTheScreen) {
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != "2") {
        GTEST_SKIP() << "run by CTest as test_gui_scaled, with QT_SCALE_FACTOR=2";
    }
    ASSERT_TRUE(start());
    ASSERT_EQ(frame().screen()->size() * frame().screen()->devicePixelRatio(), QSize(1280, 800));
    expectEverythingReachable();

    // The dialogs too: a file dialog, and Comm Setup with a long by-id name in use.
    const QSize room = frame().screen()->availableGeometry().size();
    const auto files = fittedFileDialog(&frame(), {}, {}, "KRN570 Files (*.krn)");
    files->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(files.get()));
    EXPECT_TRUE(QRect(QPoint(), room).contains(QRect(QPoint(), files->frameGeometry().size())))
        << files->frameGeometry().width() << "x" << files->frameGeometry().height();
    CCommSetupDlg setup("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", 6,
                        m_messages, &frame(), [] { return QList<PortChoice>{}; });
    EXPECT_LE(setup.width(), room.width());
}

} // namespace
} // namespace krn::gui::test
