/*
 * Builds the connect, read and write jobs, each a lambda run once per port with that port's
 * DeviceLink and PortOutput. read saves the device's configuration image as a settings file. It
 * refuses an image with content problems unless told to accept it. write sends settings. With
 * verify, it reads the image back and compares through verifyWrite, against the settings as the
 * device would store them.
 */
#include "device/DeviceJobs.h"
#include "device/StoredSettings.h"
#include "output/FileReport.h"
#include "protocol/ConfigImage.h"
#include "serial/SpeedTable.h"
#include "settings/SettingsFile.h"
#include "util/Messages.h"
#include "util/Utf8Path.h"

namespace krn::cli {
namespace {

ExitCode verifyWrite(DeviceLink& link, PortOutput& out, const ConfigFields& written) {
    out.step("read back");
    const ImageReadResult readBack = link.readImage();
    if (!readBack.ok) {
        out.error(messages::kRepeatOperation);
        return ExitCode::Failure;
    }
    out.step("compare");
    // The comparison is against what the image can hold, not against the raw settings. An
    // over-long text the device cuts therefore does not count as a difference.
    const std::string differences = differingFields(asStoredByDevice(written), readBack.fields);
    // The verified flag is recorded on both paths, so JSON output says false as well as true.
    out.result("verified", differences.empty());
    if (!differences.empty()) {
        out.error("read back differs: " + differences);
        return ExitCode::Failure;
    }
    out.line("settings written and verified");
    return ExitCode::Success;
}

} // namespace

DeviceJob connectJob(std::int32_t speedIndex) {
    return [speedIndex](DeviceLink&, PortOutput& out) {
        // Reports the rate of the index it was given, or 0 when that index has no rate. The link
        // itself is not queried.
        out.result("speed", baudRate(speedIndex).value_or(0));
        out.line("connected at " + std::to_string(baudRate(speedIndex).value_or(0)) + " bit/s");
        return ExitCode::Success;
    };
}

DeviceJob readJob(std::filesystem::path file, bool acceptBadChecksum) {
    return [file = std::move(file), acceptBadChecksum](DeviceLink& link, PortOutput& out) {
        out.step("image read");
        const ImageReadResult image = link.readImage();
        if (!image.ok) {
            out.error(messages::kRepeatOperation);
            return ExitCode::Failure;
        }
        // Recorded before the content check, so JSON output carries it even when the job then
        // fails.
        out.result("checksumMatched", image.checksumMatched);
        // Empty settings in place of a script's good file would be a loss reported as success;
        // the window refuses such an image for the same reason, in the same words.
        const std::string problem(image::contentsProblem(image.contents));
        if (!problem.empty() && !acceptBadChecksum) {
            out.error(problem + ": " + pathText(file) +
                      " was not written (--accept-bad-checksum saves the empty settings)");
            return ExitCode::Failure;
        }
        // With --accept-bad-checksum the problem is still reported as an error line, yet the job
        // goes on and can end with Success.
        if (!problem.empty()) {
            out.error(problem + ": the settings saved are empty");
        }
        out.step("settings file");
        // A fresh document supplies the record's other parts; only the fields come from the
        // device.
        SettingsRecord record = SettingsRecord::newDocument();
        record.fields = image.fields;
        const FileOutcome saved = SaveSettingsFile(file, record);
        if (!saved.ok()) {
            out.error(FileReport::text(saved, file));
            return ExitCode::FileError;
        }
        out.result("file", jsonText(pathText(file)));
        out.line("settings read into " + pathText(file));
        return ExitCode::Success;
    };
}

DeviceJob writeJob(ConfigFields fields, bool verify) {
    return [fields = std::move(fields), verify](DeviceLink& link, PortOutput& out) {
        out.step("image write");
        if (!link.writeImage(fields)) {
            out.error(messages::kRepeatOperation);
            return ExitCode::Failure;
        }
        if (verify) {
            // With verify, the job's exit code is the comparison's.
            return verifyWrite(link, out, fields);
        }
        out.line("settings written");
        return ExitCode::Success;
    };
}

} // namespace krn::cli
