#pragma once

#include <filesystem>
#include <string>

namespace krn::cli {

/// The file that one port's run writes. With one port it is `file` itself; with several each
/// port gets its own, the port's path worked into the name before the extension
/// (KRN570.dmp on /dev/ttyUSB0 becomes KRN570.dev_ttyUSB0.dmp), so that runs at once never
/// write the same file.
[[nodiscard]] std::filesystem::path fileForPort(const std::filesystem::path& file,
                                                const std::string& port, bool severalPorts);

/// The /dev/serial/by-id name of `port` (the name that stays with a USB adapter whatever socket
/// it is plugged into): `port` itself when it is one, else the first link there to the same
/// device; empty when there is none.
[[nodiscard]] std::string
byIdNameOf(const std::string& port,
           const std::filesystem::path& byIdDirectory = "/dev/serial/by-id");

} // namespace krn::cli
