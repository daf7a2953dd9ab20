#include "util/PrivateFile.h"

#include "AdoptedHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <windows.h>

namespace krn {

int createPrivateFile(const std::filesystem::path& path) {
    // A new file takes the security of its folder: under the user's profile, the user's alone.
    return win32::adoptHandle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                              _O_WRONLY);
}

} // namespace krn

namespace krn {

int createPrivateFileExclusive(const std::filesystem::path& path) {
    // CREATE_NEW fails when the file exists, as O_EXCL does; the folder's security makes it
    // the user's alone.
    const int fd = win32::adoptHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                                      _O_RDWR);
    if (fd < 0 && GetLastError() == ERROR_FILE_EXISTS) {
        errno = EEXIST;
    }
    return fd;
}

} // namespace krn
