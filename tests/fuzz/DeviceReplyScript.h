#pragma once

#include "protocol/LocalDateTime.h"

#include <cstdint>
#include <string_view>

namespace krn::fuzz {

/// The input of DeviceRepliesFuzz: one byte that picks the host's operation, then the device's
/// replies, one per write of the host, separated by kNextReply; a reply's later parts, separated
/// by kPause, come only after a read of the host ended short, as when the device falls silent.
enum class HostOperation : std::uint8_t { Connect, ReadImage, WriteImage, Dump, Signal, Count };

inline constexpr std::string_view kNextReply = "@@R@";
inline constexpr std::string_view kPause = "@@P@";

/// The PC's time during a connection, so that a reply can carry the very clock record that a
/// device which took the set sends back.
inline constexpr LocalDateTime kHostTime{2026, 12, 13, 10, 20, 0};

} // namespace krn::fuzz
