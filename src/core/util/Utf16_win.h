#pragma once

#include <string>
#include <string_view>

namespace krn::win32 {

/// Our texts are UTF-8 throughout; the Win32 calls take UTF-16. These two convert at that
/// boundary and nowhere else. A byte sequence that is no UTF-8 becomes U+FFFD, never an error:
/// a name is shown or looked up, not stored.
[[nodiscard]] std::wstring toUtf16(std::string_view utf8);
[[nodiscard]] std::string toUtf8(std::wstring_view utf16);

} // namespace krn::win32
