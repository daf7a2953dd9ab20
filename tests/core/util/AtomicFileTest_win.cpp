/*
 * Checks on Windows that writeFileAtomically and writeOutput replace a target whole through a
 * temporary beside it and leave no temporary behind, for relative and non-ASCII names alike.
 * Targets that must not be replaced are refused and left as they were: a read-only file, a
 * directory, a file in a missing folder. Temporaries of ended writers are removed while this
 * process's own are kept, and the standard streams and the null device are written as they stand.
 * Each test works in its own TemporaryDirectory and checks what is left by listing it with
 * namesIn.
 */
#include "util/AtomicFile.h"

#include "TemporaryDirectory.h"
#include "util/OutputFile.h"
#include "util/TemporaryNames.h"
#include "util/Utf8Path.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace krn {
namespace {

using test::readFileBytes;
using test::writeFileBytes;
using Status = WriteOutcome::Status;

// Views the string's own storage as bytes without copying, so the span is valid only while the
// text is; a temporary string passed in lives to the end of the full expression that uses it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::wstring> namesIn(const std::filesystem::path& directory) {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().wstring());
    }
    return names;
}

TEST(AtomicFileOnWindows, ReplacesWholeFilesAndLeavesNoTemporary) {
    test::TemporaryDirectory dir;
    const auto target = dir / "a.krn";
    ASSERT_TRUE(writeFileAtomically(target, bytesOf(std::string(1000, 'x'))).ok());
    // Writes 5 bytes over the earlier 1000; reading back exactly "short" shows that no tail of the
    // old content survives past the new end.
    ASSERT_TRUE(writeFileAtomically(target, bytesOf("short")).ok());
    EXPECT_EQ(readFileBytes(target), "short");
    // A single entry shows that the temporary of each of the two writes was renamed into place or
    // removed.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"a.krn"});
}

// UTF-8 inside, UTF-16 at the system: the name on the disk is the Cyrillic one, not the UTF-8
// bytes read in a legacy code page.
// A name relative to the working directory, as a command line gives it.
TEST(AtomicFileOnWindows, ReplacesAFileNamedRelativeToTheWorkingDirectory) {
    test::TemporaryDirectory dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The results are kept in bools so the working directory is restored before any check runs; an
    // ASSERT here would return early and leave the process inside the directory being removed.
    const bool created = writeFileAtomically("a.krn", bytesOf("first")).ok();
    const bool replaced = writeFileAtomically("a.krn", bytesOf("second")).ok();
    std::filesystem::current_path(previous);
    EXPECT_TRUE(created);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(readFileBytes(dir / "a.krn"), "second");
}

TEST(AtomicFileOnWindows, NamesInCyrillicReachTheDiskAsTheyAre) {
    test::TemporaryDirectory dir;
    const std::string name = "\xD0\xBD\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0"
                             "\xB8.krn"; // "настройки.krn"
    ASSERT_TRUE(writeOutput(dir.path() / pathFromUtf8(name), bytesOf("first")).ok());
    ASSERT_TRUE(writeOutput(dir.path() / pathFromUtf8(name), bytesOf("second")).ok());
    // Compared as wide names, the way the system lists them, so the check does not depend on any
    // code page.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"настройки.krn"});
    EXPECT_EQ(readFileBytes(dir.path() / L"настройки.krn"), "second");
}

TEST(AtomicFileOnWindows, RefusesWhatItMustNotReplaceAndLeavesItAsItWas) {
    test::TemporaryDirectory dir;
    const auto readOnly = dir / "locked.krn";
    writeFileBytes(readOnly, "kept");
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(writeFileAtomically(readOnly, bytesOf("new")).status, Status::AccessDenied);
    EXPECT_EQ(readFileBytes(readOnly), "kept");
    // Windows will not delete a read-only file, so the attribute is cleared before the directory
    // is cleaned up.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    std::filesystem::create_directory(dir / "folder");
    // Only failure is required for a directory target, not a particular status; the directory must
    // still exist afterwards.
    EXPECT_FALSE(writeFileAtomically(dir / "folder", bytesOf("new")).ok());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_EQ(writeFileAtomically(dir / "missing" / "a.krn", bytesOf("new")).status,
              Status::CannotCreate);
    // The two entries are locked.krn and folder: no temporary was left behind, and "missing" was
    // never created.
    EXPECT_EQ(namesIn(dir.path()).size(), 2u); // nothing left behind
}

TEST(AtomicFileOnWindows, RemovesTheTemporariesOfEndedWritersOnly) {
    test::TemporaryDirectory dir;
    // Process ids are multiples of 4 on Windows; 3 is never one.
    writeFileBytes(dir / ".a.krn.tmp-3-0-1", "left by a writer that is gone");
    // A temporary name for b.krn as this process makes it; it must survive because its writer is
    // still running.
    const auto ours = TemporaryNames::beside(dir / "b.krn");
    writeFileBytes(ours, "being written by this process");
    // Saving a.krn is what triggers the sweep, so the stale temporary must be gone once this write
    // returns.
    ASSERT_TRUE(writeFileAtomically(dir / "a.krn", bytesOf("saved")).ok());
    EXPECT_FALSE(std::filesystem::exists(dir / ".a.krn.tmp-3-0-1"));
    EXPECT_TRUE(std::filesystem::exists(ours));
}

TEST(AtomicFileOnWindows, TheStandardStreamsAreWrittenAsTheyStand) {
    EXPECT_TRUE(namesOpenDescriptor("/dev/stdout"));
    EXPECT_TRUE(namesOpenDescriptor("/dev/stderr"));
    // A /dev/fd name counts only for a descriptor that is open, and 999 is not; a bare "stdout" is
    // an ordinary file name.
    EXPECT_FALSE(namesOpenDescriptor("/dev/fd/999"));
    EXPECT_FALSE(namesOpenDescriptor("stdout"));
    test::TemporaryDirectory dir;
    // The null device takes the bytes in place; nothing appears on the disk.
    EXPECT_TRUE(writeOutput("NUL", bytesOf("discarded")).ok());
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

} // namespace
} // namespace krn
