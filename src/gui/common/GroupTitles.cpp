#include "GroupTitles.h"

#include <QWidget>

namespace krn::gui {

void putGroupTitlesOnFrames(QWidget& root) {
    // Half a line of margin: the frame's top line at the middle of the title's text.
    root.setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 0.5em; padding: 0 0.2em; }"));
}

} // namespace krn::gui
