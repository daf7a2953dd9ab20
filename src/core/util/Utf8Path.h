#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "util/Utf16_win.h"
#endif

namespace krn {

/// The path that a UTF-8 text names. Our texts (arguments, file contents) are UTF-8; a plain
/// std::string would be read in the system's legacy code page where paths are UTF-16. It never
/// throws: on Windows a byte sequence that is no UTF-8 becomes U+FFFD (a name that no file has)
/// where the standard library's own conversion would throw and end the program.
[[nodiscard]] inline std::filesystem::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
    return std::filesystem::path(win32::toUtf16(text));
#else
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#endif
}

/// A path as UTF-8 text, for a message or for a library that takes UTF-8 (SQLite). Never
/// path::string(), which on Windows converts to the C library's narrow encoding and throws at
/// a letter that has none there (every Cyrillic one).
[[nodiscard]] inline std::string pathText(const std::filesystem::path& path) {
#ifdef _WIN32
    return win32::toUtf8(path.native());
#else
    return path.native();
#endif
}

} // namespace krn
