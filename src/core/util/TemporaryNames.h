#pragma once

#include <filesystem>

namespace krn {

/// The names of the temporary files that a save puts beside its target, and the clean-up of
/// those that an ended process left behind. A name carries the writer's process id, so that a
/// later save can tell a temporary whose writer is gone from one that is still being written.
class TemporaryNames {
public:
    /// A name beside `target` that no other writer picks: ".NAME.tmp-PID-COUNTER-RANDOM".
    [[nodiscard]] static std::filesystem::path beside(const std::filesystem::path& target);

    /// Removes this user's temporaries in `directory` whose writing process no longer exists.
    /// Files of live processes or of other users, and every file not named like a temporary,
    /// stay.
    static void removeStale(const std::filesystem::path& directory);
};

} // namespace krn
