#pragma once

#include <filesystem>
#include <system_error>

namespace krn {

/// Files that may hold secrets (a line trace with the SIM PIN, the ledger's passwords) are made
/// for this user alone by the very call that creates them: mode 0600 from open() on POSIX
/// systems, a security descriptor that grants the user alone from CreateFileW on Windows. No
/// moment passes in which another user could open them.

/// Who a new file is for besides its owner.
enum class FileSharing {
    Private,   ///< nobody
    WithGroup, ///< those whom its folder names: the group of a setgid folder (read and write,
               ///< whatever the umask); on Windows the access list that the folder hands down
};

/// Creates `path` for writing, private (or shared as `sharing` says); its C runtime descriptor,
/// or -1 with errno set (EEXIST when `path` exists: an existing file keeps whatever rights it
/// has).
[[nodiscard]] int createPrivateFile(const std::filesystem::path& path,
                                    FileSharing sharing = FileSharing::Private);

/// A new private file in place of `path`, which may exist: made beside it under a temporary
/// name and renamed over it, so that the new text never gets the old file's rights and the old
/// file is never cut short under a reader that still holds it. Its descriptor, or -1 with errno
/// set.
[[nodiscard]] int replaceWithPrivateFile(const std::filesystem::path& path);

/// Takes every permission of other users off the regular file `path` when it has any (a file
/// that an older program, or a person, left readable by others before secrets go in); true when
/// it had, with `error` set when they could not be taken off. On Windows "other users" are the
/// entries of its access list that grant anyone but its owner, this user, the system and the
/// administrators; the list is then replaced by one for this user alone.
[[nodiscard]] bool madePrivate(const std::filesystem::path& path, std::error_code& error);

} // namespace krn
