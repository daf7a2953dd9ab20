#pragma once

#include <QString>

class QDialog;
class QPushButton;

namespace krn::gui {

class DialogUnits;

/// Control ids of the two standard buttons of a dialog template.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

/// Adds a push button of a dialog template to `dialog`: named after its control id, placed at
/// x, y, width, height in dialog units, with the standard meaning of its id: kIdOk accepts the
/// dialog, kIdCancel rejects it. The dialog owns the button.
QPushButton* addDialogButton(QDialog& dialog, const DialogUnits& units, int id, const QString& text,
                             int x, int y, int width, int height);

} // namespace krn::gui
