#include "provision/ledger/SqliteLockHolder.h"

namespace krn::cli {

// Windows does not list the processes that hold a file's byte-range locks.
std::string sqliteWriteLockHolder(const std::filesystem::path&) {
    return "another process";
}

} // namespace krn::cli
