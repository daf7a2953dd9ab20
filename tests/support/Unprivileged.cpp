/*
 * Runs test work without root and returns only its string: as root, a forked child drops to user
 * and group 65534 and pipes the result back.
 */
#include "Unprivileged.h"

#include <grp.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace krn::test {

bool runningAsRoot() {
    return ::geteuid() == 0;
}

std::string runUnprivileged(const std::function<std::string()>& work) {
    if (!runningAsRoot()) {
        return work();
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    constexpr id_t kNobody = 65534;
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::close(fds[0]);
        std::string result = "cannot become nobody";
        // Order matters: once setuid leaves root, setgroups and setgid would no longer be
        // permitted; on any failure the fixed message comes back.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            result = work();
        }
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string result;
    char chunk[256];
    // Loops to end of file, reached when the child exits.
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
        result.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return result;
}

} // namespace krn::test
