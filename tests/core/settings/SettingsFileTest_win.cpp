/*
 * Checks on Windows that a settings file with a non-ASCII name saves, saves again over itself and
 * opens. It also checks that failed opens map what Windows found to FileOutcome statuses,
 * including a file that another handle holds without sharing it.
 */
#include "settings/SettingsFile.h"

#include "TemporaryDirectory.h"
#include "util/Utf8Path.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace krn {
namespace {

using Status = FileOutcome::Status;

TEST(SettingsFileOnWindows, AFileNamedInCyrillicSavesAndOpens) {
    test::TemporaryDirectory dir;
    // The name is built from UTF-8 through pathFromUtf8, and the check below looks for it as a
    // wide literal, so a wrong conversion would create a file the check cannot find.
    const auto path = dir.path() / pathFromUtf8("\xD1\x82\xD0\xB5\xD1\x80\xD0\xBC\xD0\xB8\xD0\xBD"
                                                "\xD0\xB0\xD0\xBB.krn"); // "терминал.krn"
    SettingsRecord saved = SettingsRecord::newDocument();
    saved.fields.texts[0] = "internet.example";
    ASSERT_TRUE(SaveSettingsFile(path, saved).ok());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / L"терминал.krn"));

    // Saved again over itself: the lock that a save holds must not stop its own replacement.
    saved.fields.texts[1] = "depot7";
    const FileOutcome again = SaveSettingsFile(path, saved);
    ASSERT_TRUE(again.ok()) << again.message(path.string()) << " " << again.reason();

    SettingsRecord opened;
    ASSERT_TRUE(OpenSettingsFile(path, opened).ok());
    EXPECT_EQ(opened.fields.texts, saved.fields.texts);
}

TEST(SettingsFileOnWindows, FailuresSayWhatWindowsFound) {
    test::TemporaryDirectory dir;
    SettingsRecord record;
    EXPECT_EQ(OpenSettingsFile(dir / "missing.krn", record).status, Status::NotFound);
    EXPECT_EQ(OpenSettingsFile(dir.path(), record).status, Status::AccessDenied);
    // NUL is a device and not a file, and the outcome names the kind of file it found.
    EXPECT_EQ(OpenSettingsFile("NUL", record).fileType, "a character device");

    // Another program that holds the file without sharing it.
    SettingsRecord saved = SettingsRecord::newDocument();
    const auto held = dir / "held.krn";
    ASSERT_TRUE(SaveSettingsFile(held, saved).ok());
    // A share mode of zero refuses every other open while this handle lives, so the open reports
    // SharingViolation until CloseHandle.
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenSettingsFile(held, record).status, Status::SharingViolation);
    CloseHandle(holder);
    EXPECT_TRUE(OpenSettingsFile(held, record).ok());
}

} // namespace
} // namespace krn
