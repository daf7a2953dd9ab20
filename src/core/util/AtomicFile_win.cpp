#include "util/AtomicFile.h"

#include "SystemError_win.h"
#include "util/SaveTarget.h"
#include "util/TemporaryNames.h"

#include <cerrno>
#include <windows.h>

namespace krn {

namespace {

using Status = WriteOutcome::Status;

WriteOutcome failed(Status fallback, DWORD error) {
    return WriteOutcome::failed(fallback, win32::errnoOf(error));
}

/// The temporary file beside the target, removed when it goes without having taken the
/// target's place. Written through the cache, so that its bytes are on the disk before it
/// replaces anything.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : m_path(TemporaryNames::beside(target)) {
        m_handle = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        m_error = m_handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        close();
        if (!m_placed) {
            DeleteFileW(m_path.c_str());
        }
    }

    [[nodiscard]] bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    /// The Win32 error of the last failed step.
    [[nodiscard]] DWORD error() const { return m_error; }

    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            DWORD written = 0;
            if (!WriteFile(m_handle, bytes.data(), piece, &written, nullptr) || written == 0) {
                return fail();
            }
            bytes = bytes.subspan(written);
        }
        return FlushFileBuffers(m_handle) ? true : fail();
    }

    /// Closes the file and puts it in the target's place: ReplaceFileW keeps an existing
    /// target's attributes and security; a new target takes its name by a rename.
    [[nodiscard]] bool replace(const std::filesystem::path& target, bool exists) {
        close();
        const bool placed =
            exists ? ReplaceFileW(target.c_str(), m_path.c_str(), nullptr,
                                  REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                   : MoveFileExW(m_path.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        m_placed = placed;
        return placed ? true : fail();
    }

private:
    bool fail() {
        m_error = GetLastError();
        return false;
    }
    void close() {
        if (m_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(m_handle);
            m_handle = INVALID_HANDLE_VALUE;
        }
    }

    std::filesystem::path m_path;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    DWORD m_error = ERROR_SUCCESS;
    bool m_placed = false;
};

} // namespace

WriteOutcome writeFileAtomically(const std::filesystem::path& requested,
                                 std::span<const std::uint8_t> bytes) {
    const std::filesystem::path target = resolvedTarget(requested);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A directory is never replaced by a file (a rename over one fails on Linux; Wine's
    // ReplaceFileW would do it).
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return WriteOutcome::failed(Status::CannotCreate, EISDIR);
    }
    // A read-only target stays read-only, although a replacement could take its place.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return failed(Status::CannotCreate, ERROR_ACCESS_DENIED);
    }
    // What a process killed between writing and replacing left here.
    TemporaryNames::removeStale(directoryOf(target));
    TemporaryFile temporary{target};
    if (!temporary.isOpen()) {
        return failed(Status::CannotCreate, temporary.error());
    }
    if (!temporary.write(bytes) || !temporary.replace(target, exists)) {
        return failed(Status::WriteFailed, temporary.error());
    }
    return {};
}

} // namespace krn
