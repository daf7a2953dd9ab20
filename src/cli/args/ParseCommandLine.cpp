/*
 * Prepares the app and its arguments before CLI11 parses them. It sets the program's name and the
 * version and help-all flags, and drops argv[0]. It moves a command name typed after its options
 * to the front, and refuses a word in the command's place that names no command, with a
 * suggestion.
 */
#include "args/ParseCommandLine.h"

#include "args/ArgumentOrder.h"
#include "args/CommandSuggestion.h"
#include "Version.h"

#include <algorithm>
#include <string>
#include <vector>

namespace krn::cli {

namespace {

constexpr const char* kProgram = "krn570ctl";

std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) {
        names.push_back(command->get_name());
    }
    return names;
}

bool isCommand(const CLI::App& app, const std::string& word) {
    const auto names = commandNames(app);
    return std::find(names.begin(), names.end(), word) != names.end();
}

} // namespace

void parseCommandLine(CLI::App& app, int argc, const char* const* argv) {
    // The name users type, not the path the program was started by (help, manual page).
    app.name(kProgram);
    app.set_version_flag("--version", std::string(kProgram) + " " + kVersion);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");

    // min(argc, 1) skips argv[0] when there is one and copes with an argc of zero.
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    // When no command word is found, the arguments reach the parser as typed, and it reports what
    // is wrong.
    if (const auto word = ArgumentOrder::commandWord(app, arguments)) {
        // A ParseError with ExtrasError carries the suggestion along CLI11's usual error path.
        if (!isCommand(app, arguments[*word])) {
            throw CLI::ParseError(
                CommandSuggestion::message(kProgram, arguments[*word], commandNames(app)),
                CLI::ExitCodes::ExtrasError);
        }
        arguments = ArgumentOrder::commandFirst(std::move(arguments), *word);
    }
    std::reverse(arguments.begin(), arguments.end()); // App::parse takes them last first
    app.parse(arguments);
}

} // namespace krn::cli
