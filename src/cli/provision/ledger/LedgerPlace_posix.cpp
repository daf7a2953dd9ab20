#include "provision/ledger/LedgerPlace.h"

#include <array>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace krn::cli::place {
namespace {

// The calling user's entry when this process runs as root under sudo.
const passwd* sudoCaller() {
    const auto uid = environment("SUDO_UID");
    if (::geteuid() != 0 || !uid) {
        return nullptr;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(uid->c_str(), &end, 10);
    return end && *end == '\0' && value != 0 ? ::getpwuid(static_cast<uid_t>(value)) : nullptr;
}

} // namespace

std::filesystem::path machineFolder() {
    return "/var/lib/krn570config";
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

std::filesystem::path userDataFolder() {
    // The XDG rule: a relative path in the variable is invalid and ignored (it would make one
    // ledger per working folder).
    if (const auto dataHome = environment("XDG_DATA_HOME");
        dataHome && std::filesystem::path(*dataHome).is_absolute()) {
        return *dataHome;
    }
    // sudo may keep HOME or give root's; the ledger is the calling user's either way.
    if (const passwd* caller = sudoCaller(); caller && caller->pw_dir) {
        return std::filesystem::path(caller->pw_dir) / ".local/share";
    }
    const auto home = environment("HOME");
    return home ? std::filesystem::path(*home) / ".local/share" : std::filesystem::path();
}

bool sharedWithGroup(const std::filesystem::path& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && (status.st_mode & S_ISGID) != 0;
}

void giveToCallingUser(const std::filesystem::path& path) {
    if (const passwd* caller = sudoCaller()) {
        // Best effort: a ledger left root's tells the user so at the next run without sudo.
        const int given = ::chown(path.c_str(), caller->pw_uid, caller->pw_gid);
        (void)given;
    }
}

std::string networkFileSystem(const std::filesystem::path& folder) {
#ifdef __linux__
    struct Kind {
        unsigned long magic;
        const char* name;
    };
    // statfs(2)'s magic numbers of the file systems that reach another machine.
    constexpr std::array<Kind, 8> kNetwork{{{0x6969, "nfs"},
                                            {0x517B, "smb"},
                                            {0xFF534D42, "cifs"},
                                            {0xFE534D42, "smb2"},
                                            {0x564C, "ncp"},
                                            {0x5346414F, "afs"},
                                            {0x00C36400, "ceph"},
                                            {0x01021997, "9p"}}};
    struct statfs status {};
    if (::statfs(folder.c_str(), &status) != 0) {
        return {};
    }
    for (const Kind& kind : kNetwork) {
        if (static_cast<unsigned long>(status.f_type) == kind.magic) {
            return kind.name;
        }
    }
#else
    (void)folder;
#endif
    return {};
}

} // namespace krn::cli::place
