#pragma once

#include <filesystem>
#include <string_view>

namespace krn {

/// The path that a UTF-8 text names. Our texts (arguments, file contents) are UTF-8; a plain
/// std::string would be read in the system's legacy code page where paths are UTF-16.
[[nodiscard]] inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

} // namespace krn
