#include "TemporaryNames.h"

#include "ProcessState.h"
#include "util/Utf8Path.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace krn {

namespace {

constexpr std::string_view kMark = ".tmp-";

/// The writer's process id of a temporary's name; nothing for any other name.
std::optional<std::int64_t> writerOf(std::string_view name) {
    const std::size_t mark = name.rfind(kMark);
    if (name.size() < 2 || name.front() != '.' || mark == std::string_view::npos || mark == 0) {
        return std::nullopt;
    }
    const std::string_view tail = name.substr(mark + kMark.size());
    std::int64_t pid = 0;
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), pid);
    // PID, counter and tag, each in digits: anything else is some other program's file.
    int dashes = 0;
    for (const char* p = end; p != tail.data() + tail.size(); ++p) {
        if (*p == '-') {
            ++dashes;
        } else if (*p < '0' || *p > '9') {
            return std::nullopt;
        }
    }
    if (error != std::errc{} || pid <= 0 || dashes != 2) {
        return std::nullopt;
    }
    return pid;
}

} // namespace

std::filesystem::path TemporaryNames::beside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    // Built as a path, not as text: the target's name stays in the system's own encoding.
    std::filesystem::path name{"."};
    name += target.filename();
    name += std::string(kMark) + std::to_string(currentProcessId()) + "-" +
            std::to_string(counter++) + "-" + std::to_string(random() % 1000000);
    return target.parent_path() / name;
}

void TemporaryNames::removeStale(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::directory_iterator entries(directory.empty() ? "." : directory, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto writer = writerOf(pathText(entries->path().filename()));
        // Only our own user's: in a shared directory, root must not take another user's file
        // for a temporary because of its name.
        if (writer && processEnded(*writer) && isOwnRegularFile(entries->path())) {
            std::filesystem::remove(entries->path(), error);
            error.clear();
        }
    }
}

} // namespace krn
