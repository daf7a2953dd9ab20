#include "provision/AuditLog.h"

#include "util/WriteOutcome.h"
#include "util/win32/SystemError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace krn::cli {
namespace {

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// One WriteFile for the whole text, appended at the end by the system, so that two stations
// on one machine do not interleave inside a line; on the disk before it counts.
bool appendDurably(int fd, const std::string& text) {
    return krn::writeAll(fd, text) && FlushFileBuffers(handleOf(fd)) != 0;
}

// What must come before the first line of this run: the header in an empty file, a line end
// after a line that a crash cut off.
std::string lead(int fd, const std::string& header) {
    LARGE_INTEGER size{};
    if (GetFileType(handleOf(fd)) != FILE_TYPE_DISK || !GetFileSizeEx(handleOf(fd), &size)) {
        return {};
    }
    if (size.QuadPart == 0) {
        return header;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD got = 0;
    if (ReadFile(handleOf(fd), &last, 1, &got, &at) && got == 1 && last != '\n') {
        return "\n";
    }
    return {};
}

int openForAppending(const std::filesystem::path& path) {
    // Append access only: every write goes to the end, whoever else appends meanwhile.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = win32::errnoOf(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
    }
    return fd;
}

} // namespace

std::optional<AuditLog> AuditLog::open(const std::filesystem::path& path, const std::string& header,
                                       std::string& error) {
    const int fd = openForAppending(path);
    if (fd < 0) {
        error = path.string() + ": cannot be opened for appending (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    AuditLog log(fd, path);
    const std::string first = lead(fd, header);
    if (!first.empty() && !appendDurably(fd, first)) {
        error = path.string() + ": cannot be written (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    return log;
}

AuditLog::AuditLog(int fd, std::filesystem::path path)
    : m_fd(fd)
    , m_path(std::move(path)) {}

AuditLog::AuditLog(AuditLog&& other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

AuditLog::~AuditLog() {
    if (m_fd >= 0) {
        _close(m_fd);
    }
}

bool AuditLog::append(const std::string& line, std::string& error) {
    if (appendDurably(m_fd, line)) {
        return true;
    }
    error = m_path.string() + ": cannot be written (" + std::strerror(errno) + ")";
    return false;
}

} // namespace krn::cli
