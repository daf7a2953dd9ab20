#pragma once

#include <QString>

namespace krn::gui {

/// The manual that Help opens (KRN570Config Help, made from docs/ at build time): on Windows
/// beside the program, where the installer puts it; on Linux in the package's doc folder.
[[nodiscard]] QString installedHelpFile();

} // namespace krn::gui
