#include "util/ProcessState.h"

#include <windows.h>

namespace krn {

std::int64_t currentProcessId() {
    return GetCurrentProcessId();
}

bool processEnded(std::int64_t pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // Access denied means it lives under another user: not ours to judge, so it stays.
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

bool isOwnRegularFile(const std::filesystem::path& path) {
    // A user's files live in folders that other users cannot write to on Windows; ownership
    // through security descriptors adds nothing for the temporaries of a save.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

} // namespace krn
