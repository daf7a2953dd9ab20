#pragma once

#include <filesystem>
#include <optional>
#include <string>

/// What the system says about the places a ledger may be kept in: the machine's folder, the
/// user's, the environment that names another, and whether a folder is on the network.
namespace krn::cli::place {

/// The folder that the package (the MSI on Windows) makes for the ledger of every operator of
/// this machine: /var/lib/krn570config; %PROGRAMDATA%\KRN570Config.
[[nodiscard]] std::filesystem::path machineFolder();
/// The user's data folder: $XDG_DATA_HOME when it is absolute, else ~/.local/share of the
/// user who ran the program (under sudo the one who called sudo); %LOCALAPPDATA% on Windows.
/// Empty when none is known.
[[nodiscard]] std::filesystem::path userDataFolder();
/// The text of the environment variable `name` (UTF-8); nothing when unset or empty.
[[nodiscard]] std::optional<std::string> environment(const char* name);
/// Whether files made in `folder` are for its group too: a folder that asks for it (setgid on
/// POSIX; the machine's folder, whose inherited access list names the users, on Windows).
[[nodiscard]] bool sharedWithGroup(const std::filesystem::path& folder);
/// Gives `path`, just made by root under sudo in the calling user's folder, to that user, so
/// that the user's next run without sudo may use it. Nothing otherwise.
void giveToCallingUser(const std::filesystem::path& path);
/// The kind of network file system `folder` is on ("nfs", "cifs", "a network drive"...), or
/// empty when it is local or cannot be told.
[[nodiscard]] std::string networkFileSystem(const std::filesystem::path& folder);

} // namespace krn::cli::place
