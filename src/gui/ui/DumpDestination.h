#pragma once

#include <QString>

class QWidget;

namespace krn::gui {

class FileDialogs;

/// Where Get Firmware saves the device's memory block: where the operator says, asked before
/// the transfer. The dialog offers "KRN570.dmp" in the folder of the last block saved, or else
/// in the user's documents folder; never the program's own folder or the current one, which
/// may be a place nobody may write to. The folder of a file that can be made there is kept in
/// the profile (remember()).
class DumpDestination {
public:
    /// The file chosen, or empty when the operator cancelled.
    [[nodiscard]] static QString ask(QWidget* owner, FileDialogs& dialogs);

    /// Keeps the folder of `file` for the next question.
    static void remember(const QString& file);
    /// The path the dialog offers.
    [[nodiscard]] static QString suggestion();
};

} // namespace krn::gui
