#include "PrivateFile.h"

#include <fcntl.h>

namespace krn {

namespace {

/// Read and write for the owner alone; the umask can only take from it.
constexpr mode_t kOwnerOnly = 0600;

} // namespace

int createPrivateFile(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnly);
}

} // namespace krn
