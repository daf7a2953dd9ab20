#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace krn::cli {

/// What to tell a user who typed a word where a command's name belongs.
class CommandSuggestion {
public:
    /// Names what was typed and the nearest command: the one it begins, else those at the
    /// smallest edit distance when that is at most 2 (and less than the word's length); without
    /// one near enough, every command.
    [[nodiscard]] static std::string message(std::string_view program, std::string_view typed,
                                             const std::vector<std::string>& commands);

    /// The edit distance (insert, delete, replace a character, swap two neighbours), case ignored.
    [[nodiscard]] static std::size_t distance(std::string_view a, std::string_view b);
};

} // namespace krn::cli
