#pragma once

#include "FormControls.h"

#include <QSize>

class QWidget;

namespace krn::gui {

/// Builds the main form's controls at their places, converted from dialog units with the form's
/// font, with their limits, fonts and tab order.
class FormLayout {
public:
    /// Creates every control as a child of `form` and returns them; `form` gets its fixed size.
    static FormControls build(QWidget& form);

    /// The form's size in pixels for the form's font.
    [[nodiscard]] static QSize formSize(const QWidget& form);

    /// Gives the fixed-pitch font to the controls that show it.
    static void applyFixedFont(const FormControls& controls);
};

} // namespace krn::gui
