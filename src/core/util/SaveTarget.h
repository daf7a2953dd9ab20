#pragma once

#include <filesystem>

namespace krn {

/// The file that a save of `target` replaces: through a symbolic link, the file that it names
/// (the link stays a link); otherwise `target` itself, made absolute.
[[nodiscard]] std::filesystem::path resolvedTarget(const std::filesystem::path& target);

/// The directory that holds `target` ("." for a bare name), where its temporary goes.
[[nodiscard]] std::filesystem::path directoryOf(const std::filesystem::path& target);

} // namespace krn
