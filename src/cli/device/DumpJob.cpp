/*
 * Builds the per-port job that saves a device's memory block to a file. The job reports the
 * outcome through PortOutput, then purges the link. report maps the three DumpResult cases to
 * output and an exit code.
 */
#include "device/DeviceJobs.h"
#include "util/Messages.h"
#include "util/Utf8Path.h"

namespace krn::cli {
namespace {

// The system's text names the default file; another file takes its place in the text.
std::string notWrittenText(const std::filesystem::path& file) {
    std::string text(messages::kDumpNotWritten);
    // Expects the message to begin with the default dump file's name. Exactly that many leading
    // characters are swapped for the file actually used.
    return text.replace(0, messages::kDumpFile.size(), pathText(file));
}

ExitCode report(DumpResult result, const std::filesystem::path& file, PortOutput& out) {
    switch (result) {
    // On success a "file" result is recorded for JSON output and a line is printed for the lines
    // style.
    case DumpResult::Ok:
        out.result("file", jsonText(pathText(file)));
        out.line("memory dumped to " + pathText(file));
        return ExitCode::Success;
    case DumpResult::FileNotWritten:
        out.error(std::string(messages::kDumpErrorCaption) + ": " + notWrittenText(file));
        out.error(messages::kRepeatOperation);
        return ExitCode::FileError;
    // A failed transfer has no message of its own; it falls through to the generic retry text and
    // ExitCode::Failure.
    case DumpResult::TransferFailed:
        break;
    }
    out.error(messages::kRepeatOperation);
    return ExitCode::Failure;
}

} // namespace

DeviceJob dumpJob(std::filesystem::path file) {
    return [file = std::move(file)](DeviceLink& link, PortOutput& out) {
        out.step("dump");
        const DumpResult result = link.dump(file);
        // The outcome is reported before the purge, so a slow purge does not hold back the user's
        // answer.
        const ExitCode code = report(result, file, out);
        link.purge();
        return code;
    };
}

} // namespace krn::cli
