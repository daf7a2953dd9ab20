#include "util/PrivateFile.h"

#include <fcntl.h>

namespace krn {

namespace {
constexpr mode_t kOwnerOnly = 0600;
} // namespace

int createPrivateFile(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerOnly);
}

int createPrivateFileExclusive(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
}

} // namespace krn
