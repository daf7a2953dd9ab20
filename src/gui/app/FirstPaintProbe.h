#pragma once

#include <cstdio>

class QApplication;

namespace krn::gui {

/// For the start-up benchmark (bench/gui): when the environment variable
/// KRN570CONFIG_REPORT_FIRST_PAINT is set, prints "first-paint-ns N" on `out` once the
/// first main window (any top-level window but a dialog) has been painted, N being the wall
/// clock in nanoseconds since the epoch, so that a script that noted the time of the launch can
/// tell how long the start took. Without the variable it does nothing. Call it once, right after
/// the application object exists; the probe belongs to the application.
void installFirstPaintProbe(QApplication& app, std::FILE* out = stdout);

} // namespace krn::gui
