#include "GuiTestSupport.h"

#include <QPixmap>

namespace krn::gui::test {
namespace {

// Not a check: writes the picture of the window that the README shows, when asked with
// KRN570CONFIG_SCREENSHOT=PATH (scripts/screenshot runs it on a virtual X display).
TEST_F(GuiFixture, Screenshot) {
    const QString target = qEnvironmentVariable("KRN570CONFIG_SCREENSHOT");
    if (target.isEmpty()) {
        GTEST_SKIP() << "KRN570CONFIG_SCREENSHOT not set";
    }
    ASSERT_TRUE(start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
    QTest::qWait(200); // let the window manager settle the frame; only ever run by hand
    ASSERT_TRUE(frame().grab().save(target));
}

} // namespace
} // namespace krn::gui::test
