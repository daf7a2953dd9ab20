#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace krn {

/// How serial ports are named, on both platforms, and the names that follow from a port's.

/// Where the device nodes are.
inline constexpr std::string_view kDevDirectory = "/dev";
/// Where udev links each USB serial adapter under a name that stays with the adapter whatever
/// socket it is plugged into, below kDevDirectory.
inline constexpr std::string_view kByIdUnderDev = "serial/by-id";
/// The nodes of USB serial adapters and modems, which appear and go as they are plugged in.
inline constexpr std::array<std::string_view, 2> kUsbSerialNames{"ttyUSB", "ttyACM"};

/// The by-id directory below `devRoot` (a test's own tree, or kDevDirectory).
[[nodiscard]] std::filesystem::path
byIdDirectory(const std::filesystem::path& devRoot = std::filesystem::path(kDevDirectory));

/// The /dev/serial/by-id name of `port`: `port` itself when it is one, else the first link in
/// `byIds` to the same device; empty when there is none.
[[nodiscard]] std::string byIdNameOf(const std::string& port,
                                     const std::filesystem::path& byIds = byIdDirectory());

/// True for a name in the Win32 device namespace ("\\.\COM5", "\\.\pipe\trace").
[[nodiscard]] bool isDevicePath(const std::string& name);

/// A COM port as the device path that opens it ("COM5" gives "\\.\COM5"): the plain name
/// reaches only COM1 to COM9. A device path stays as it is.
[[nodiscard]] std::string comDevicePath(const std::string& name);

/// What names one COM port however it is spelled: "com5", "COM5" and "\\.\COM5" all give
/// "COM5". Empty for an empty name.
[[nodiscard]] std::string comPortKey(const std::string& name);

/// The file that one port's run writes. With one port it is `file` itself; with several each
/// port gets its own, the port's path worked into the name before the extension
/// (KRN570.dmp on /dev/ttyUSB0 becomes KRN570.dev_ttyUSB0.dmp), so that runs at once never
/// write the same file.
[[nodiscard]] std::filesystem::path fileForPort(const std::filesystem::path& file,
                                                const std::string& port, bool severalPorts);

} // namespace krn
