/*
 * Creates a directory with a random, unused name under the system temporary directory and removes
 * it with its contents in the destructor. Two free functions read and write whole files as bytes.
 */
#include "TemporaryDirectory.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace krn::test {

TemporaryDirectory::TemporaryDirectory() {
    // create_directory() fails on a name that exists, so a name is ours once it succeeds.
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // After 100 failures, whether names were taken or the base directory is not writable, the
    // constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("krn-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(candidate, error)) {
            // Restricts access to the owner; an error here is ignored and the directory is kept.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // Errors are ignored because a destructor must not throw.
    std::filesystem::remove_all(m_path, ignored);
}

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields an empty range, so an unreadable file reads as an empty
    // string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace krn::test
