// How a TraceSink opens its file and writes to it on Windows; the queue and the writer thread are
// the same everywhere. Windows has no FIFOs to wait on: the writer's write itself waits, and
// a close that finds it waiting ends once the write returns.
#include "trace/TraceSink.h"
#include "util/PrivateFile.h"
#include "util/Utf8Path.h"
#include "util/WriteOutcome.h"

#include <cerrno>
#include <cstring>
#include <io.h>

namespace krn {

namespace {

constexpr int kStandardError = 2;

} // namespace

std::unique_ptr<TraceSink> TraceSink::open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::unique_ptr<TraceSink>(new TraceSink(kStandardError, false, "standard error"));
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
    , m_name(std::move(name)) {
    try {
        m_writer = std::thread(&TraceSink::run, this);
    } catch (const std::system_error& e) {
        m_error = m_name + ": no thread to write it (" + e.what() + ")";
        m_cut = true;
    }
}

TraceSink::~TraceSink() {
    beginClose();
    if (m_writer.joinable()) {
        m_writer.join();
    }
    if (m_owned) {
        ::_close(m_fd);
    }
}

bool TraceSink::writeOut(std::string_view text) {
    if (!writeAll(m_fd, text)) {
        fail(m_name + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool TraceSink::waitWritable() {
    return true;
}

} // namespace krn
