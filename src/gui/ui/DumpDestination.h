#pragma once

#include <QString>

class QWidget;

namespace krn::gui {

class FileDialogs;

/// Where Get Firmware saves the device's memory block: where the operator says, asked before
/// the transfer. The dialog offers "KRN570.dmp" in the folder of the last block saved, or else
/// in the user's documents folder; never the program's own folder or the current one, which
/// may be a place nobody may write to. The folder chosen is kept in the profile.
class DumpDestination {
public:
    /// The file chosen, or empty when the operator cancelled.
    [[nodiscard]] static QString ask(QWidget* owner, FileDialogs& dialogs);

    /// The path the dialog offers.
    [[nodiscard]] static QString suggestion();
};

} // namespace krn::gui
