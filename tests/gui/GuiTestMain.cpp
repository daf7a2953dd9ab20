// One QApplication for the whole widget test executable: widgets need it before the first test
// builds one, and Qt allows a single instance per process. This main() takes the place of
// GoogleTest's own (the linker pulls gtest_main only when main is still missing).
#include "app/TimerThread.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // As the program does: see there.
    krn::gui::keepTimerThreadToTheEnd();
    // Test discovery runs this executable at build time, outside CTest's environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", KRN_TEST_PLATFORM);
    }
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
