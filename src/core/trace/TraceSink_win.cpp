// How a TraceSink opens its file and writes to it on Windows. Windows cannot wait for a pipe
// to take more without writing: the writer's write itself waits, and a close whose grace runs
// out cancels it.
#include "TraceSink.h"
#include "ports/PortPaths.h"
#include "util/AdoptedHandle_win.h"
#include "util/PrivateFile.h"
#include "util/Utf16_win.h"
#include "util/Utf8Path.h"
#include "util/WriteOutcome.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <pthread.h>
#include <windows.h>

namespace krn {

namespace {

constexpr int kStandardError = 2;

/// How often a close past its grace cancels the writer's write again: a write that is cut
/// short may be followed by the rest of the text before the writer looks at the close.
constexpr std::chrono::milliseconds kCancelAgain{50};

/// A named pipe or a device (\\.\pipe\...) is written to as it is; a file is made private,
/// in place of one that was there.
int openTrace(const std::string& path) {
    if (isDevicePath(path)) {
        return win32::adoptHandle(CreateFileW(win32::toUtf16(path).c_str(), GENERIC_WRITE, 0,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                              nullptr),
                                  _O_WRONLY);
    }
    const std::filesystem::path file = pathFromUtf8(path);
    return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES
               ? createPrivateFile(file)
               : replaceWithPrivateFile(file);
}

} // namespace

struct TraceSink::Platform {
    Platform(int stream, bool ownsStream)
        : fd(stream)
        , owned(ownsStream) {}
    ~Platform() {
        if (owned) {
            ::_close(fd);
        }
    }
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    int fd = -1;
    bool owned = false;
};

std::unique_ptr<TraceSink> TraceSink::open(const std::string& path, std::string& error) {
    if (path == "-") {
        return std::unique_ptr<TraceSink>(
            new TraceSink(std::make_unique<Platform>(kStandardError, false), "standard error"));
    }
    const int fd = openTrace(path);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<TraceSink>(new TraceSink(std::make_unique<Platform>(fd, true), path));
}

TraceSink::TraceSink(std::unique_ptr<Platform> platform, std::string name)
    : m_platform(std::move(platform))
    , m_name(std::move(name)) {
    startWriter();
}

TraceSink::~TraceSink() {
    beginClose();
    if (!m_writer.joinable()) {
        return;
    }
    // The thread's own handle, signalled once it has ended.
    const HANDLE writer = pthread_gethandle(m_writer.native_handle());
    if (writer != nullptr &&
        WaitForSingleObject(writer, static_cast<DWORD>(kCloseGrace.count())) == WAIT_TIMEOUT) {
        while (WaitForSingleObject(writer, static_cast<DWORD>(kCancelAgain.count())) ==
               WAIT_TIMEOUT) {
            CancelSynchronousIo(writer);
        }
    }
    m_writer.join();
}

bool TraceSink::writeOut(std::string_view text) {
    if (writeAll(m_platform->fd, text)) {
        return true;
    }
    const int error = errno;
    // A write that the close cancelled: graceLeft() says why.
    if (const auto left = graceLeft(); !left || left->count() > 0) {
        fail(m_name + ": " + std::strerror(error));
    }
    return false;
}

} // namespace krn
