#pragma once

#include <filesystem>

namespace krn {

/// Creates `path`, or empties it when it exists, for writing by this user alone (mode 0600 where
/// the file system has modes), and returns its C runtime descriptor; -1 with errno set when it
/// cannot. For files that may hold secrets, such as a line trace with the SIM PIN.
[[nodiscard]] int createPrivateFile(const std::filesystem::path& path);

/// Creates `path` for this user alone (mode 0600 where the file system has modes) only when it
/// does not exist yet, in the one call that creates it, and returns its C runtime descriptor,
/// open for reading and writing; -1 with errno set (EEXIST when it exists) when it cannot. For
/// files that others share once made, such as a ledger's database.
[[nodiscard]] int createPrivateFileExclusive(const std::filesystem::path& path);

/// Takes every permission of other users off the regular file `path` when it has any (a file
/// that an older program, or a person, left readable by others before secrets go in); true when
/// it had, with `error` set when they could not be taken off.
[[nodiscard]] bool madePrivate(const std::filesystem::path& path, std::error_code& error);

} // namespace krn
