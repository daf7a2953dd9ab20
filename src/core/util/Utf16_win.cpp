/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls. Each direction makes two
 * passes: one to measure the result, one to fill it.
 */
#include "Utf16_win.h"

#include <climits>
#include <windows.h>

namespace krn::win32 {

std::wstring toUtf16(std::string_view utf8) {
    // Empty input, or input longer than an int can count, gives an empty string, because the API
    // takes int lengths.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    // needed is 0 when measuring fails, which yields an empty string.
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), needed);
    return wide;
}

std::string toUtf8(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

} // namespace krn::win32
