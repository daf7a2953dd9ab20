#pragma once

#include <QIcon>

namespace krn::gui {

/// The configurator's icon (a terminal with an antenna), drawn for 16, 32, 48 and 256 pixels:
/// for the main window, the about box and the application (QApplication::setWindowIcon).
[[nodiscard]] QIcon applicationIcon();

} // namespace krn::gui
