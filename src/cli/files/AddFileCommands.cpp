/*
 * Defines the settings-file subcommands: new, show, set, encode, decode and diff. Every subcommand
 * binds its options into one shared Arguments object. addCommand attaches a callback that runs the
 * command's run* function over that object and stores its exit code in `result`. Opening, saving
 * and reading go through FileReport, which returns an empty value or false on failure. The run
 * functions then return FileError.
 */
#include "files/AddFileCommands.h"

#include "files/DeviceLimits.h"
#include "files/FieldText.h"
#include "output/FileReport.h"
#include "files/TerminalText.h"
#include "util/OutputFile.h"
#include "util/Utf8Path.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace krn::cli {

namespace {

/// What the command line names; the subcommands' options write into it.
struct Arguments {
    std::string file;
    // The second path: the image for encode, the settings file for decode, B for diff.
    std::string other;
    bool force = false;
    bool json = false;
    // Raw NAME=VALUE strings, applied in order, so a field assigned twice keeps the last value.
    std::vector<std::string> assignments;
};

// What `new` must not replace without --force: a file or a directory, or a link to one or to
// nothing yet. A FIFO, a device or standard output (whatever the shell sent it to) loses
// nothing by being written.
bool holdsSomething(const std::string& argument) {
    // Errors are ignored: a path that cannot be examined gets a status that neither exists nor is
    // a file, so it counts as holding nothing.
    std::error_code ignored;
    const std::filesystem::path file = pathFromUtf8(argument);
    // "-" and paths to already open descriptors count as holding nothing.
    if (argument == "-" || namesOpenDescriptor(file)) {
        return false;
    }
    // status follows links; symlink_status does not. A link whose target is missing is thus caught
    // by the third test, so a dangling link is not overwritten without --force.
    const auto target = std::filesystem::status(file, ignored);
    return std::filesystem::is_regular_file(target) || std::filesystem::is_directory(target) ||
           (!std::filesystem::exists(target) &&
            std::filesystem::exists(std::filesystem::symlink_status(file, ignored)));
}

ExitCode runNew(const Arguments& args) {
    if (!args.force && holdsSomething(args.file)) {
        std::cerr << args.file << " already exists; give --force to replace it.\n";
        return ExitCode::FileError;
    }
    SettingsRecord record = SettingsRecord::newDocument();
    return FileReport::saveSettings(pathFromUtf8(args.file), record) ? ExitCode::Success
                                                                     : ExitCode::FileError;
}

ExitCode runShow(const Arguments& args) {
    const auto record = FileReport::openSettings(pathFromUtf8(args.file));
    if (!record) {
        return ExitCode::FileError;
    }
    if (args.json) {
        std::cout << FieldText::toJson(record->fields).dump(2) << '\n';
        return ExitCode::Success;
    }
    // Whether stdout is a terminal decides how TerminalText shows values, so piped output and
    // screen output can differ.
    const bool terminal = TerminalText::standardOutputIsTerminal();
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        std::cout << fieldName(field) << ": "
                  << TerminalText::shown(FieldText::value(record->fields, field), terminal) << '\n';
    }
    return ExitCode::Success;
}

ExitCode runSet(const Arguments& args) {
    // Every assignment is checked before the file is touched: a typo changes nothing.
    ConfigFields probe;
    // Assignments are tried on a blank ConfigFields, so syntax and name errors surface as a usage
    // error before the file is opened.
    for (const auto& assignment : args.assignments) {
        if (const auto error = FieldText::assign(probe, assignment)) {
            std::cerr << *error << '\n';
            return ExitCode::Usage;
        }
    }
    auto record = FileReport::openSettings(pathFromUtf8(args.file));
    if (!record) {
        return ExitCode::FileError;
    }
    for (const auto& assignment : args.assignments) {
        (void)FieldText::assign(record->fields, assignment);
    }
    // The file keeps any value; the device does not, which the user should hear now.
    DeviceLimits::warnAssigned(record->fields, args.assignments, std::cerr);
    return FileReport::saveSettings(pathFromUtf8(args.file), *record) ? ExitCode::Success
                                                                      : ExitCode::FileError;
}

ExitCode runEncode(const Arguments& args) {
    const auto record = FileReport::openSettings(pathFromUtf8(args.file));
    if (!record) {
        return ExitCode::FileError;
    }
    // The image is built from the fields alone; the record's other parts do not enter it.
    const image::Image bytes = image::encodeImage(record->fields);
    return FileReport::writeBytes(pathFromUtf8(args.other), bytes) ? ExitCode::Success
                                                                   : ExitCode::FileError;
}

ExitCode runDecode(const Arguments& args) {
    const auto bytes = FileReport::readImage(pathFromUtf8(args.file));
    if (!bytes) {
        return ExitCode::FileError;
    }
    // A mismatch would decode to empty settings; writing those would only hide the damage.
    if (!image::checksumMatches(*bytes)) {
        std::cerr << args.file << ": the image's checksum does not match its content; "
                  << args.other << " was not written.\n";
        return ExitCode::FileError;
    }
    // The record gets the file magic and the decoded fields; nothing else is carried over from the
    // image.
    SettingsRecord record{std::string(kFileMagic), image::decode(*bytes)};
    return FileReport::saveSettings(pathFromUtf8(args.other), record) ? ExitCode::Success
                                                                      : ExitCode::FileError;
}

ExitCode runDiff(const Arguments& args) {
    const auto first = FileReport::openSettings(pathFromUtf8(args.file));
    // Both files are opened before either failure is acted on.
    const auto second = FileReport::openSettings(pathFromUtf8(args.other));
    if (!first || !second) {
        return ExitCode::FileError;
    }
    const bool terminal = TerminalText::standardOutputIsTerminal();
    bool differ = false;
    for (int i = 0; i < kFieldCount; ++i) {
        const auto field = static_cast<Field>(i);
        // Fields are compared by their quoted text, so FiscalMemoryType too is compared as shown.
        const std::string a = FieldText::quoted(first->fields, field);
        const std::string b = FieldText::quoted(second->fields, field);
        if (a != b) {
            differ = true;
            std::cout << fieldName(field) << ": " << TerminalText::shown(a, terminal) << " | "
                      << TerminalText::shown(b, terminal) << '\n';
        }
    }
    // Like diff, the exit status tells whether anything differs: Failure means differences were
    // printed.
    return differ ? ExitCode::Failure : ExitCode::Success;
}

/// A subcommand whose callback stores the result of `run` over the shared arguments.
CLI::App* addCommand(CLI::App& app, ExitCode& result, const std::shared_ptr<Arguments>& args,
                     const std::string& name, const std::string& description,
                     ExitCode (*run)(const Arguments&)) {
    CLI::App* command = app.add_subcommand(name, description);
    // `result` is captured by reference and must outlive parsing; `args` by value keeps the shared
    // arguments alive.
    command->callback([&result, args, run] { result = run(*args); });
    return command;
}

} // namespace

void addFileCommands(CLI::App& app, ExitCode& result) {
    const auto args = std::make_shared<Arguments>();

    CLI::App* create = addCommand(app, result, args, "new",
                                  "Write a settings file with the "
                                  "settings of a new document",
                                  runNew);
    create->add_option("FILE", args->file, "Settings file (*.krn) to create")->required();
    create->add_flag("--force", args->force, "Replace the file if it exists");

    CLI::App* show = addCommand(app, result, args, "show",
                                "Print the fourteen settings of a settings file", runShow);
    show->add_option("FILE", args->file, "Settings file (*.krn)")->required();
    show->add_flag("--json", args->json, "Print one JSON object instead of Name: value lines");

    CLI::App* set = addCommand(app, result, args, "set",
                               "Change settings of an existing settings file", runSet);
    set->add_option("FILE", args->file, "Settings file (*.krn)")->required();
    set->add_option("NAME=VALUE", args->assignments,
                    "A field name as 'show' prints it and its new value")
        ->required();

    CLI::App* encode =
        addCommand(app, result, args, "encode",
                   "Write the 16384-byte configuration image of a settings file", runEncode);
    encode->add_option("FILE", args->file, "Settings file (*.krn)")->required();
    encode->add_option("IMAGE", args->other, "Image file to write")->required();

    CLI::App* decode =
        addCommand(app, result, args, "decode",
                   "Write the settings file of a 16384-byte configuration image", runDecode);
    // decode binds the image to `file` and the settings file to `other`, the reverse of encode's
    // roles.
    decode->add_option("IMAGE", args->file, "Image file")->required();
    decode->add_option("FILE", args->other, "Settings file (*.krn) to write")->required();

    CLI::App* diff = addCommand(app, result, args, "diff",
                                "Print the settings that differ between two settings files; "
                                "exit 1 when any differ",
                                runDiff);
    diff->add_option("A", args->file, "First settings file")->required();
    diff->add_option("B", args->other, "Second settings file")->required();
}

} // namespace krn::cli
