#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace krn::sim {

/// The command codes that the device knows. A command arrives as a run of identical bytes of
/// its code: 16 of them, 64 for the release.
enum class DeviceCommand : std::uint8_t {
    Probe = 0xFC,
    ClockRead = 0xCE,
    ClockSet = 0xCD,
    ImageRead = 0xCC,
    ImageWrite = 0xCB,
    Dump = 0xC9,
    Signal = 0xC1,
    Release = 0xCF,
};

inline constexpr std::size_t kMarkerLength = 16;
inline constexpr std::size_t kReleaseLength = 64;
inline constexpr std::size_t kClockRecordSize = 5;

/// The command of a code, if the device knows it.
[[nodiscard]] std::optional<DeviceCommand> commandOf(std::uint8_t code);

/// How many bytes of the code make the command's marker.
[[nodiscard]] std::size_t markerLength(DeviceCommand command);

/// A short name for logs: "probe", "clock-read", ...
[[nodiscard]] std::string_view commandName(DeviceCommand command);

} // namespace krn::sim
