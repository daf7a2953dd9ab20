#pragma once

#include <string_view>

namespace krn::messages {

// The texts that the operator sees, word for word; the desktop program, krn570ctl and the
// tests all take them from here.
inline constexpr std::string_view kAppTitle = "KRN570Config";

inline constexpr std::string_view kUnableToOpenPort = "Unable to open comm port!";
inline constexpr std::string_view kOpenUnsuccess = "Open Comm Port: UNSUCCESS";
inline constexpr std::string_view kDeviceNotReady = "Device is not ready!";
inline constexpr std::string_view kRepeatOperation = "Error! Repeat the operation";
/// Why a configuration image read from the device is not taken as its settings.
inline constexpr std::string_view kImageBadChecksum = "the device's settings fail their checksum";
inline constexpr std::string_view kImageErased = "the device holds no settings";
/// The memory dump's file: the name the window offers, and krn570ctl's default.
inline constexpr std::string_view kDumpFile = "KRN570.dmp";
inline constexpr std::string_view kDumpNotWritten = "KRN570.dmp is not written";
static_assert(kDumpNotWritten.starts_with(kDumpFile), "the message names the dump's file");
inline constexpr std::string_view kDumpErrorCaption = "ERROR";
inline constexpr std::string_view kTimeSynchronized = "\n\n\n The time is successfully synchronized";
inline constexpr std::string_view kClockWarning = "\n\n\nWARNING: Possible problem in clock/calendar!";

inline constexpr std::string_view kUnknownFileType = "Unknown file type!";
inline constexpr std::string_view kUnexpectedFormat = "Unexpected file format.";
inline constexpr std::string_view kFileNotFound = "%1 was not found.";
inline constexpr std::string_view kAccessDenied = "Access to %1 was denied.";
inline constexpr std::string_view kSharingViolation = "A sharing violation occurred while accessing %1.";
inline constexpr std::string_view kDiskFull = "Disk full while accessing %1.";
inline constexpr std::string_view kFailedToOpen = "Failed to open document.";
inline constexpr std::string_view kFailedToSave = "Failed to save document.";
inline constexpr std::string_view kTooManyCharacters = "Please enter no more than %1 characters.";

} // namespace krn::messages
