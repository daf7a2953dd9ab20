#pragma once

#include "util/Utf8Path.h"

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

namespace krn::gui {

// The window hands every path to the core, and takes every path back, through these alone. The
// core holds a path as UTF-8 text or as a std::filesystem::path made from it, which becomes
// UTF-16 at the Win32 calls: every letter of a QString survives the way there and back. Never
// QFile::encodeName: on Windows that is the legacy code page, which has no letters for most names
// (Cyrillic on a Western PC, and a user's own name at times).

/// A path as the core's UTF-8 text (a trace's name).
[[nodiscard]] inline std::string coreText(const QString& path) {
    return path.toStdString();
}

/// A path for the core's file calls.
[[nodiscard]] inline std::filesystem::path corePath(const QString& path) {
    return pathFromUtf8(path.toStdString());
}

/// A path that the core gave back as UTF-8 text.
[[nodiscard]] inline QString fromCoreText(std::string_view path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

} // namespace krn::gui
