#pragma once

class QWidget;

namespace krn::gui {

/// Draws the titles of the group boxes under `root` on their frames, where the layout's dialog
/// units put them (the frame's top line runs through the middle of the title), instead of above
/// a frame that the style moves down by a line.
void putGroupTitlesOnFrames(QWidget& root);

} // namespace krn::gui
