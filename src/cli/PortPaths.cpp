/*
 * Gives each port its own file when several ports share one file name.
 */
#include "PortPaths.h"

#include <algorithm>

namespace krn::cli {

std::filesystem::path fileForPort(const std::filesystem::path& file, const std::string& port,
                                  bool severalPorts) {
    if (!severalPorts) {
        return file;
    }
    // "trace.log" with port "/dev/ttyUSB0": slashes become '_', leading ones are dropped, and the
    // result is "trace.dev_ttyUSB0.log".
    std::string tag = port;
    std::ranges::replace(tag, '/', '_');
    tag.erase(0, tag.find_first_not_of('_'));
    std::filesystem::path named = file;
    named.replace_filename(file.stem().string() + "." + tag + file.extension().string());
    return named;
}

} // namespace krn::cli
