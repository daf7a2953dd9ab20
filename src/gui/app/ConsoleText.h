#pragma once

#include <QString>

namespace krn::gui {

/// Says `text` (--help, --version, a wrong command line) to whoever started the window program.
/// On Linux that is standard output or standard error. On Windows a window program has no
/// console of its own: the text goes to what it was handed (a file, a pipe), else to the
/// console of the command prompt that started it, else, started from Explorer or a shortcut,
/// into a message box.
void sayToStarter(const QString& text, bool isError);

} // namespace krn::gui
