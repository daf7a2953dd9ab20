#include "GuiTestSupport.h"
#include "SimProcess.h"

#include <QPixmap>

namespace krn::gui::test {
namespace {

// Not a check: writes the picture of the window that docs/window.md shows, connected to an
// emulated device, when asked with KRN570CONFIG_SCREENSHOT=PATH (scripts/screenshot runs it on
// a virtual X display).
TEST_F(GuiFixture, Screenshot) {
    const QString target = qEnvironmentVariable("KRN570CONFIG_SCREENSHOT");
    if (target.isEmpty()) {
        GTEST_SKIP() << "KRN570CONFIG_SCREENSHOT not set";
    }
    krn::test::SimProcess sim;
    QSettings({"KRN570Config"}, {"KRN570Config"})
        .setValue("Settings/CommPort", QString::fromStdString(sim.portPath()));
    ASSERT_TRUE(start());
    button(1003)->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return button(1005)->isEnabled(); }, 20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
    QTest::qWait(200); // let the display settle; only ever run by hand
    ASSERT_TRUE(frame().grab().save(target));
}

} // namespace
} // namespace krn::gui::test
