/*
 * Turns Win32 error codes into errno values and into the system's own message text. Both give core
 * failures the same meaning and wording on each platform.
 */
#include "SystemError_win.h"

#include "Utf16_win.h"

#include <cerrno>
#include <windows.h>

namespace krn::win32 {

int errnoOf(unsigned long error) {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    // A bad name and ERROR_DIRECTORY both count as a path part that is not a folder.
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    // A file held open or locked by another process maps to EWOULDBLOCK, the same errno that a
    // refused tryLock reports.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EWOULDBLOCK;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    default:
        return EIO;
    }
}

std::string systemMessage(unsigned long error) {
    wchar_t* text = nullptr;
    // FormatMessageW allocates the buffer itself and stores its address in text; language 0 lets
    // the system choose.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // length counts UTF-16 units without the terminator; 0 means the lookup failed.
    std::string message = length > 0 ? toUtf8({text, length}) : std::string();
    LocalFree(text);
    // Strips the trailing CR, LF and full stop, so "Access is denied.\r\n" becomes "Access is
    // denied".
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    // A code with no system text, such as 12345, gives "system error 12345".
    return message.empty() ? "system error " + std::to_string(error) : message;
}

} // namespace krn::win32
