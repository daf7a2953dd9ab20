/*
 * Finds a command's name that comes after that command's options and moves it to the front, so the
 * parser sees the usual order.
 */
#include "args/ArgumentOrder.h"

#include <algorithm>

namespace krn::cli {

namespace {

/// The option named by an argument such as "--port" or "--port=PATH" in any of the commands.
const CLI::Option* commandOption(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands({})) {
        if (const CLI::Option* option = command->get_option_no_throw(name)) {
            return option;
        }
    }
    return nullptr;
}

} // namespace

std::optional<std::size_t> ArgumentOrder::commandWord(const CLI::App& app,
                                                      const std::vector<std::string>& arguments) {
    std::size_t i = 0;
    while (i < arguments.size()) {
        const std::string& argument = arguments[i];
        // A lone "-" or any word that does not begin with '-' ends the options: that word is where
        // the command's name should be.
        if (argument.size() < 2 || argument[0] != '-') {
            return i;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        // "--", the app's own options and unknown options end the search, so the parser reports
        // them where they stand.
        if (argument == "--" || app.get_option_no_throw(name) != nullptr) {
            return std::nullopt;
        }
        const CLI::Option* option = commandOption(app, name);
        if (option == nullptr) {
            return std::nullopt;
        }
        ++i;
        // "--port=PATH" carries its own value, while "--port PATH" also takes the next argument;
        // flags take none. ["--port", "/dev/ttyUSB0", "connect"] gives index 2.
        if (equals == std::string::npos && option->get_expected_max() > 0) {
            ++i; // its value, whatever it looks like
        }
    }
    // Every argument was a command option or its value, so no command name was given.
    return std::nullopt;
}

std::vector<std::string> ArgumentOrder::commandFirst(std::vector<std::string> arguments,
                                                     std::size_t index) {
    if (index < arguments.size()) {
        // Rotating [0, index+1) brings the element at index to the front and shifts those before
        // it right by one. ["--port", "P", "connect", "x"] with index 2 becomes ["connect",
        // "--port", "P", "x"].
        std::rotate(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(index),
                    arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }
    return arguments;
}

} // namespace krn::cli
