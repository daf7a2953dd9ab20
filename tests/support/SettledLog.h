#pragma once

#include <filesystem>
#include <string>

namespace krn::test {

/// The exchange log of an emulated device once it has taken everything sent to it so far: a
/// probe goes out on `portPath` and its echo comes back first, so the log is complete up to
/// its last line, "probe 16". What the device still sends for an exchange that was cut comes
/// before that echo and is passed over. Empty when the port cannot be opened or the probe goes
/// unanswered.
[[nodiscard]] std::string settledLog(const std::string& portPath, const std::filesystem::path& log);

} // namespace krn::test
