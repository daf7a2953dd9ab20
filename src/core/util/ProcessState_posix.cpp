#include "ProcessState.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace krn {

std::int64_t currentProcessId() {
    return ::getpid();
}

bool processEnded(std::int64_t pid) {
    // EPERM means it lives under another user: not ours to judge, so it stays.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool isOwnRegularFile(const std::filesystem::path& path) {
    struct stat node {};
    return ::lstat(path.c_str(), &node) == 0 && S_ISREG(node.st_mode) && node.st_uid == ::geteuid();
}

} // namespace krn
