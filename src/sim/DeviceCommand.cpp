/*
 * Maps the protocol's command codes to log names through one table. commandOf recognises a byte
 * only when it equals a listed code, and markerLength gives how many bytes of that code form the
 * command, with Release using its own length.
 */
#include "DeviceCommand.h"

#include <array>
#include <utility>

namespace krn::sim {

namespace {

constexpr std::array<std::pair<CommandCode, std::string_view>, 8> kCommands{{
    {CommandCode::Probe, "probe"},
    {CommandCode::ClockRead, "clock-read"},
    {CommandCode::ClockSet, "clock-set"},
    {CommandCode::ImageRead, "image-read"},
    {CommandCode::ImageWrite, "image-write"},
    {CommandCode::Dump, "dump"},
    {CommandCode::Signal, "signal"},
    {CommandCode::Release, "release"},
}};

} // namespace

std::optional<CommandCode> commandOf(std::uint8_t code) {
    for (const auto& [command, name] : kCommands) {
        // Linear search over the eight entries; the first match wins.
        if (static_cast<std::uint8_t>(command) == code) {
            return command;
        }
    }
    return std::nullopt;
}

std::size_t markerLength(CommandCode command) {
    return command == CommandCode::Release ? kReleaseLength : kMarkerLength;
}

std::string_view commandName(CommandCode command) {
    for (const auto& [known, name] : kCommands) {
        if (known == command) {
            return name;
        }
    }
    return "unknown";
}

} // namespace krn::sim
