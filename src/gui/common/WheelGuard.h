#pragma once

class QWidget;

namespace krn::gui {

/// Lets `control` (a list, a spin box) take the mouse wheel only while it has the keyboard
/// focus: a wheel turned to scroll the form over it scrolls the form and changes no setting
/// that the next Write would send. The control takes the focus by Tab or a click.
void takeWheelOnlyWhenFocused(QWidget& control);

} // namespace krn::gui
