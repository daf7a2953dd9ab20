/*
 * Checks that the first-paint probe, once installed with its environment switch set, writes
 * exactly one "first-paint-ns" line holding a wall-clock time in nanoseconds, and only for a main
 * window. A dialog is shown and painted first, and its paint must not be reported; then a plain
 * widget is shown, and the reported time must fall between the moment before it appeared and the
 * end of the test.
 */
#include "app/FirstPaintProbe.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace krn::gui {
namespace {

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string contents(std::FILE* file) {
    // The stream is positioned at its end after the probe's writes, so ftell gives the size of
    // everything written so far.
    std::string text(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    // Back to the end so that later writes append and ftell keeps giving the full size.
    std::fseek(file, 0, SEEK_END);
    return text;
}

TEST(FirstPaintProbe, ReportsTheFirstPaintOfAMainWindowOnlyAndOnce) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(out);
    // Set only around the install, so the probe must decide whether to report while it is being
    // installed.
    qputenv("KRN570CONFIG_REPORT_FIRST_PAINT", "1");
    installFirstPaintProbe(*qApp, out.get());
    qunsetenv("KRN570CONFIG_REPORT_FIRST_PAINT");

    QDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::processEvents();
    // Taken after the dialog has painted, so a reported time earlier than this would have come
    // from the dialog.
    const long long before = nowNs();
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::ftell(out.get()) > 0; }));
    // A second paint of the same window, which must not produce a second line.
    window.update();
    QCoreApplication::processEvents();

    const std::string text = contents(out.get());
    long long reported = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "first-paint-ns %lld\n", &reported), 1) << text;
    EXPECT_GE(reported, before) << "a dialog's paint was taken for the window's";
    EXPECT_LE(reported, nowNs());
    // Searching from offset 1 skips the first report, so any match here is a repeat.
    EXPECT_EQ(text.find("first-paint-ns", 1), std::string::npos) << "reported twice: " << text;
}

} // namespace
} // namespace krn::gui
