#include "args/CommandArguments.h"

#include "util/Utf16_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace krn::cli {

CommandArguments::CommandArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        m_texts.assign(argv, argv + argc); // what the C runtime made of them is all there is
    } else {
        for (int i = 0; i < count; ++i) {
            m_texts.push_back(win32::toUtf8(wide[i]));
        }
        LocalFree(wide);
    }
    pointAtTexts();
}

} // namespace krn::cli
