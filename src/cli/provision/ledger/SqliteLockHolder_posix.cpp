#include "provision/ledger/SqliteLockHolder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace krn::cli {
namespace {

// In write-ahead-log mode SQLite's writer holds a POSIX lock on this byte of the -shm file
// (its WAL_WRITE_LOCK); the kernel lists it, with its process, in /proc/locks. Looking there
// opens nothing: closing a descriptor of the file would drop this process's own locks on it.
constexpr unsigned long long kWalWriteLockByte = 120;

std::string processName(long long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "" : " (" + name + ")";
}

} // namespace

std::string sqliteWriteLockHolder(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat((path.string() + "-shm").c_str(), &status) != 0) {
        return "another process";
    }
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string id, kind, advisory, access, inode, start, end;
        long long pid = 0;
        fields >> id >> kind;
        if (kind == "->") {
            continue; // a process that waits for the lock, not one that holds it
        }
        fields >> advisory >> access >> pid >> inode >> start >> end;
        unsigned int deviceMajor = 0;
        unsigned int deviceMinor = 0;
        unsigned long long inodeNumber = 0;
        const bool sameFile =
            std::sscanf(inode.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inodeNumber) ==
                3 &&
            deviceMajor == major(status.st_dev) && deviceMinor == minor(status.st_dev) &&
            inodeNumber == status.st_ino;
        if (!fields || kind != "POSIX" || access != "WRITE" || !sameFile || pid == getpid()) {
            continue;
        }
        const unsigned long long from = std::stoull(start);
        const unsigned long long to = end == "EOF" ? ~0ULL : std::stoull(end);
        if (from <= kWalWriteLockByte && kWalWriteLockByte <= to) {
            return "PID " + std::to_string(pid) + processName(pid) + " on this host";
        }
    }
    return "another process (not on this host, or not shown)";
}

} // namespace krn::cli
