/*
 * Derives the file that each port writes, and finds a port's stable by-id name by comparing
 * canonical paths.
 */
#include "session/PortPaths.h"

#include <algorithm>
#include <set>

namespace krn::cli {

std::filesystem::path fileForPort(const std::filesystem::path& file, const std::string& port,
                                  bool severalPorts) {
    if (!severalPorts) {
        return file;
    }
    std::string tag = port;
    std::ranges::replace(tag, '/', '_');
    // /dev/ttyUSB0 becomes _dev_ttyUSB0, then dev_ttyUSB0 once the leading underscores are
    // dropped.
    tag.erase(0, tag.find_first_not_of('_'));
    std::filesystem::path named = file;
    // stem() and extension() split at the last dot: KRN570.dmp gives KRN570.dev_ttyUSB0.dmp, and a
    // file without an extension gets the tag at its end.
    named.replace_filename(file.stem().string() + "." + tag + file.extension().string());
    return named;
}

std::string byIdNameOf(const std::string& port, const std::filesystem::path& byIdDirectory) {
    std::error_code error;
    const std::filesystem::path path(port);
    // A path that is already in the directory is returned as spelled, without being resolved.
    if (path.parent_path() == byIdDirectory) {
        return port;
    }
    const auto device = std::filesystem::canonical(path, error);
    if (error) {
        return {};
    }
    std::set<std::filesystem::path> names; // sorted, so the same adapter always gets one name
    for (const auto& entry : std::filesystem::directory_iterator(byIdDirectory, error)) {
        std::error_code unresolved;
        // Entries that cannot be resolved are skipped; a directory that cannot be read yields no
        // entries, and so an empty name.
        if (std::filesystem::canonical(entry.path(), unresolved) == device && !unresolved) {
            names.insert(entry.path());
        }
    }
    // The first name in sort order is returned.
    return names.empty() ? std::string{} : names.begin()->string();
}

} // namespace krn::cli
