#include "SystemError_win.h"
#include "util/AtomicFile.h"
#include "util/OutputFile.h"
#include "util/Utf8Path.h"

#include <algorithm>
#include <charconv>
#include <io.h>
#include <optional>
#include <string>
#include <windows.h>

namespace krn {

namespace {

using Status = WriteOutcome::Status;

/// The C runtime descriptor that `path` names with the names the program uses on every
/// platform for its own streams ("-" becomes /dev/stdout); nothing for any other path.
std::optional<int> ownDescriptor(const std::filesystem::path& path) {
    std::string name = pathText(path);
    std::ranges::replace(name, '\\', '/');
    if (name == "/dev/stdout") {
        return 1;
    }
    if (name == "/dev/stderr") {
        return 2;
    }
    constexpr std::string_view kPrefix = "/dev/fd/";
    if (name.rfind(kPrefix, 0) != 0) {
        return std::nullopt;
    }
    int fd = -1;
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    const auto [end, parsed] = std::from_chars(first, last, fd);
    if (parsed != std::errc{} || end != last || _get_osfhandle(fd) == -1) {
        return std::nullopt;
    }
    return fd;
}

WriteOutcome writeHandle(HANDLE handle, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr) || written == 0) {
            return WriteOutcome::failed(Status::WriteFailed, win32::errnoOf(GetLastError()));
        }
        bytes = bytes.subspan(written);
    }
    return {};
}

/// An existing file that is no file on a disk (NUL, a console, a named pipe) is written in
/// place; nothing when `target` names none, or a file on a disk.
std::optional<HANDLE> openDevice(const std::filesystem::path& target) {
    HANDLE handle = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    if (GetFileType(handle) == FILE_TYPE_DISK) {
        CloseHandle(handle);
        return std::nullopt;
    }
    return handle;
}

} // namespace

bool namesOpenDescriptor(const std::filesystem::path& path) {
    return ownDescriptor(path).has_value();
}

WriteOutcome writeOutput(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    if (const auto fd = ownDescriptor(target)) {
        return writeAll(*fd, bytes) ? WriteOutcome{}
                                    : WriteOutcome::failed(Status::WriteFailed, errno);
    }
    // Opening without truncating changes nothing; only what is no file on a disk (NUL, a
    // console, a named pipe) is written in place.
    if (const auto device = openDevice(target)) {
        const WriteOutcome written = writeHandle(*device, bytes);
        CloseHandle(*device);
        return written;
    }
    return writeFileAtomically(target, bytes);
}

} // namespace krn
