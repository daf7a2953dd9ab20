#pragma once

#include <filesystem>
#include <string>

namespace krn::test {

/// The exchange log of an emulated device once it has taken everything sent to it so far: a
/// probe goes out on `portPath` and its echo comes back first, so the log is complete up to
/// its last line, "probe 16". Empty when the port cannot be opened or the probe goes
/// unanswered.
[[nodiscard]] std::string settledLog(const std::string& portPath, const std::filesystem::path& log);

} // namespace krn::test
