/*
 * Sends text meant for the person who started the program. On Windows it tries the standard handle
 * the process was given, then the console of the parent process, and finally a message box.
 * Elsewhere it writes to stdout or stderr.
 */
#include "ConsoleText.h"

#ifdef Q_OS_WIN
#include <string>
#include <windows.h>
#else
#include <cstdio>
#endif

namespace krn::gui {

#ifdef Q_OS_WIN

namespace {

/// Writes to a console in UTF-16 (every letter shows, whatever its code page), to a file or a
/// pipe in UTF-8. False when the handle leads nowhere.
bool writeTo(HANDLE handle, const QString& text) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // GetConsoleMode succeeds only on a console handle, which is how a console is told apart from
    // a file or a pipe.
    if (DWORD mode = 0; GetConsoleMode(handle, &mode)) {
        const std::wstring wide = text.toStdWString();
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                             nullptr) != 0;
    }
    // A handle that is neither a disk file, a character device nor a pipe has nowhere to write.
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN) {
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    return WriteFile(handle, bytes.constData(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) != 0;
}

bool writeToParentConsole(const QString& text) {
    // This fails when the parent has no console, as when the program is started from Explorer.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return false;
    }
    // CONOUT$ reaches the newly attached console directly, because the process's standard handles
    // were not set up for it.
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const bool written = writeTo(console, text);
    if (console != INVALID_HANDLE_VALUE) {
        CloseHandle(console);
    }
    // The program detaches again so that it stays a window program.
    FreeConsole();
    return written;
}

} // namespace

void sayToStarter(const QString& text, bool isError) {
    if (writeTo(GetStdHandle(isError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text) ||
        writeToParentConsole(text)) {
        return;
    }
    // trimmed() drops the trailing newline that console text carries.
    MessageBoxW(nullptr, text.trimmed().toStdWString().c_str(), L"KRN570Config",
                MB_OK | (isError ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
}

#else

void sayToStarter(const QString& text, bool isError) {
    std::fputs(text.toLocal8Bit().constData(), isError ? stderr : stdout);
}

#endif

} // namespace krn::gui
