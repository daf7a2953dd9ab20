/*
 * Derives names from a port's name: the file each port's run writes, the /dev/serial/by-id link of
 * a POSIX node, and the device-path and key forms of a Win32 COM name. The functions share no
 * state; byIdNameOf's default directory comes from byIdDirectory.
 */
#include "ports/PortPaths.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace krn {

namespace {

/// What comes before a name in the Win32 device namespace.
constexpr std::string_view kDeviceNamespace = "\\\\.\\";

} // namespace

std::filesystem::path byIdDirectory(const std::filesystem::path& devRoot) {
    return devRoot / kByIdUnderDev;
}

std::filesystem::path fileForPort(const std::filesystem::path& file, const std::string& port,
                                  bool severalPorts) {
    if (!severalPorts) {
        return file;
    }
    // For /dev/ttyUSB0, replacing slashes gives _dev_ttyUSB0 and erasing the leading underscores
    // gives dev_ttyUSB0, the tag put between stem and extension.
    std::string tag = port;
    std::ranges::replace(tag, '/', '_');
    tag.erase(0, tag.find_first_not_of('_'));
    std::filesystem::path named = file;
    // Built as a path: the file's own name may hold letters that a narrow text cannot.
    std::filesystem::path name = file.stem();
    name += "." + tag;
    name += file.extension();
    named.replace_filename(name);
    return named;
}

std::string byIdNameOf(const std::string& port, const std::filesystem::path& byIds) {
    std::error_code error;
    const std::filesystem::path path(port);
    // A name already in the by-id directory is returned without checking the link; the test
    // compares path text, so byIds must be spelled as the port's parent is.
    if (path.parent_path() == byIds) {
        return port;
    }
    // canonical follows every link; a port that does not exist yields an empty name.
    const auto device = std::filesystem::canonical(path, error);
    if (error) {
        return {};
    }
    std::set<std::filesystem::path> names; // sorted, so the same adapter always gets one name
    // If byIds cannot be read the loop runs no time and the result is empty; links that do not
    // resolve are skipped.
    for (const auto& entry : std::filesystem::directory_iterator(byIds, error)) {
        std::error_code unresolved;
        if (std::filesystem::canonical(entry.path(), unresolved) == device && !unresolved) {
            names.insert(entry.path());
        }
    }
    return names.empty() ? std::string{} : names.begin()->string();
}

bool isDevicePath(const std::string& name) {
    return name.starts_with(kDeviceNamespace);
}

std::string comDevicePath(const std::string& name) {
    return isDevicePath(name) ? name : std::string(kDeviceNamespace) + name;
}

std::string comPortKey(const std::string& name) {
    // The prefix is cut before upper-casing: \\.\com5 gives com5, then COM5. Each char goes
    // through unsigned char because toupper of a negative value is undefined.
    std::string key = isDevicePath(name) ? name.substr(kDeviceNamespace.size()) : name;
    std::ranges::transform(key, key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

} // namespace krn
