#pragma once

#include "protocol/CommandCode.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace krn::sim {

/// The command of a code, if the device knows it.
[[nodiscard]] std::optional<CommandCode> commandOf(std::uint8_t code);

/// How many bytes of the code make the command's marker.
[[nodiscard]] std::size_t markerLength(CommandCode command);

/// A short name for logs: "probe", "clock-read", ...
[[nodiscard]] std::string_view commandName(CommandCode command);

} // namespace krn::sim
