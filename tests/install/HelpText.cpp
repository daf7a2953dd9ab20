/*
 * Parses the programs' help text for the install tests: long options are scraped by regex,
 * subcommands are read from the indented lines under "Subcommands:", and sourceFile reads files
 * below KRN_SOURCE_DIR.
 */
#include "HelpText.h"

#include "TemporaryDirectory.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace krn::test {

std::vector<std::string> longOptions(const std::string& help) {
    std::vector<std::string> options;
    // An option must start the text or follow whitespace or a comma, so "a--b" is not taken. A
    // name is lower-case letters and dashes.
    const std::regex option(R"((?:^|[\s,])(--[a-z][a-z-]*))");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (std::find(options.begin(), options.end(), name) == options.end()) {
            options.push_back(name);
        }
    }
    return options;
}

std::vector<std::string> commandNames(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream in(help.substr(help.find("Subcommands:")));
    std::string line;
    // Drops the heading line itself. The listing then ends at the first line that does not start
    // with two spaces.
    std::getline(in, line);
    while (std::getline(in, line) && line.rfind("  ", 0) == 0) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    return names;
}

std::string sourceFile(const std::string& relativePath) {
    return readFileBytes(std::filesystem::path(KRN_SOURCE_DIR) / relativePath);
}

} // namespace krn::test
