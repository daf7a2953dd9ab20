#include "session/PortIdentity.h"

#include <sys/stat.h>

namespace krn::cli {

std::optional<PortIdentity> PortIdentity::of(const std::string& name) {
    struct stat node {};
    if (::stat(name.c_str(), &node) != 0) {
        return std::nullopt;
    }
    std::string where = std::to_string(node.st_dev) + ":" + std::to_string(node.st_ino) + ":" +
                        std::to_string(node.st_rdev);
    // A device node is its device number; any other file (a test's) is known by itself.
    std::string device =
        S_ISCHR(node.st_mode) ? "device " + std::to_string(node.st_rdev) : "file " + where;
    return PortIdentity(std::move(device), std::move(where));
}

} // namespace krn::cli
