#include "util/PrivateFile.h"

#include "AdoptedHandle_win.h"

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
