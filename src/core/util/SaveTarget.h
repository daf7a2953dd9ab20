#pragma once

#include <filesystem>
#include <string>

namespace krn {

/// The file that a save of `target` replaces: through a symbolic link, the file that it names
/// (the link stays a link); otherwise `target` itself, made absolute.
[[nodiscard]] std::filesystem::path resolvedTarget(const std::filesystem::path& target);

/// The directory that holds `target` ("." for a bare name), where its temporary goes.
[[nodiscard]] std::filesystem::path directoryOf(const std::filesystem::path& target);

/// Why a save of `target` (as writeOutput makes it) would fail before a byte of it is written:
/// its folder takes no new file (the system's reason), or `target` is a folder. Empty when the
/// save may go ahead, and for what writeOutput writes in place (an open descriptor of this
/// process, a device, a FIFO). Asked before a long transfer, so that the operator does not
/// learn it only at its end; a file made beside the target for the test is removed again.
[[nodiscard]] std::string whyNotSavable(const std::filesystem::path& target);

} // namespace krn
