#include "PrivateFile.h"

#include <fcntl.h>

namespace krn {

int createPrivateFile(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

} // namespace krn
