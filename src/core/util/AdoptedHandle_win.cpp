/*
 * Turns a Win32 handle into a C runtime descriptor, setting errno from the Win32 error when there
 * is no handle.
 */
#include "AdoptedHandle_win.h"

#include "SystemError_win.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace krn::win32 {

int adoptHandle(void* handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        // Kept so that the close cannot change the errno the caller sees.
        const int error = errno;
        CloseHandle(handle);
        errno = error;
    }
    return fd;
}

} // namespace krn::win32
