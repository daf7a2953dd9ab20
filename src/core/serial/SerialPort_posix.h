#pragma once

#include "SerialPort.h"

#include <filesystem>

namespace krn {

/// SerialPort::open() with the port's UUCP lock file kept in `lockDirectory` instead of
/// UucpLock::kDefaultDirectory. The lock is taken before the line and given back after it, or
/// as soon as the line is found gone; a port that a live process has locked is refused.
[[nodiscard]] std::unique_ptr<SerialPort>
openSerialPort(const std::string& name, std::int32_t speedIndex, OpenFailure& failure,
               const std::filesystem::path& lockDirectory);

} // namespace krn
