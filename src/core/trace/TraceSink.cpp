#include "TraceSink.h"

#include "util/PrivateFile.h"
#include "util/Utf8Path.h"
#include "util/WriteOutcome.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace krn {

std::unique_ptr<TraceSink> TraceSink::open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::unique_ptr<TraceSink>(new TraceSink(STDERR_FILENO, false, "standard error"));
    }
    const int fd = createPrivateFile(pathFromUtf8(path));
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(fd, true, path));
}

TraceSink::TraceSink(int fd, bool owned, std::string name)
    : m_fd(fd)
    , m_owned(owned)
    , m_name(std::move(name)) {}

TraceSink::~TraceSink() {
    if (m_owned) {
        ::close(m_fd);
    }
}

void TraceSink::write(std::string_view text) {
    if (m_error.empty() && !writeAll(m_fd, text)) {
        m_error = m_name + ": " + std::strerror(errno);
    }
}

} // namespace krn
