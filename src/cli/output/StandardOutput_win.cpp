#include "output/StandardOutput.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace krn::cli {

void prepareStandardStreams() {
    // Our texts are UTF-8; a console shows them as such only in code page 65001.
    SetConsoleOutputCP(CP_UTF8);
    // `encode - ` writes an image, `new -` a settings file: the C runtime's text mode would add
    // a CR before every LF byte of them.
    for (FILE* stream : {stdin, stdout, stderr}) {
        _setmode(_fileno(stream), _O_BINARY);
    }
}

} // namespace krn::cli
