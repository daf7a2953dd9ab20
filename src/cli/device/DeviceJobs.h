#pragma once

#include "session/RunDeviceSession.h"
#include "settings/ConfigFields.h"

#include <chrono>
#include <filesystem>

namespace krn::cli {

/// Nothing beyond the handshake: tells the line speed the device answered at.
[[nodiscard]] DeviceJob connectJob(std::int32_t speedIndex);

/// Reads the configuration image and saves its settings as a settings file. An image whose
/// checksum does not match decodes to empty settings: those are saved only when
/// `acceptBadChecksum`, else the file stays as it was and the job fails.
[[nodiscard]] DeviceJob readJob(std::filesystem::path file, bool acceptBadChecksum);

/// Writes the settings into the device; with `verify`, reads the image back and compares the
/// settings with what the image can carry of them.
[[nodiscard]] DeviceJob writeJob(ConfigFields fields, bool verify);

/// Saves the memory block to `file`; purges after the outcome is told.
[[nodiscard]] DeviceJob dumpJob(std::filesystem::path file);

/// `count` signal polls, `interval` apart; purges after the last one.
[[nodiscard]] DeviceJob signalJob(int count, std::chrono::milliseconds interval);

} // namespace krn::cli
