#include "DeviceCommand.h"

#include <array>
#include <utility>

namespace krn::sim {

namespace {

constexpr std::array<std::pair<DeviceCommand, std::string_view>, 8> kCommands{{
    {DeviceCommand::Probe, "probe"},
    {DeviceCommand::ClockRead, "clock-read"},
    {DeviceCommand::ClockSet, "clock-set"},
    {DeviceCommand::ImageRead, "image-read"},
    {DeviceCommand::ImageWrite, "image-write"},
    {DeviceCommand::Dump, "dump"},
    {DeviceCommand::Signal, "signal"},
    {DeviceCommand::Release, "release"},
}};

} // namespace

std::optional<DeviceCommand> commandOf(std::uint8_t code) {
    for (const auto& [command, name] : kCommands) {
        if (static_cast<std::uint8_t>(command) == code) {
            return command;
        }
    }
    return std::nullopt;
}

std::size_t markerLength(DeviceCommand command) {
    return command == DeviceCommand::Release ? kReleaseLength : kMarkerLength;
}

std::string_view commandName(DeviceCommand command) {
    for (const auto& [known, name] : kCommands) {
        if (known == command) {
            return name;
        }
    }
    return "unknown";
}

} // namespace krn::sim
