/*
 * Builds the message for a word that is no command. nearest() first looks for a single command
 * that the word begins, case ignored. Otherwise it looks for the commands at the smallest
 * optimal-string-alignment distance. message() names those or, when none is near enough, lists
 * every command.
 */
#include "args/CommandSuggestion.h"

#include <algorithm>
#include <cctype>

namespace krn::cli {

namespace {

constexpr std::size_t kNearEnough = 2;

char folded(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string joined(const std::vector<std::string>& names, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The last separator is the given word, as in "'a', 'b' or 'c'".
            text += i + 1 == names.size() ? std::string(last) : std::string(", ");
        }
        text += "'" + names[i] + "'";
    }
    return text;
}

std::vector<std::string> nearest(std::string_view typed, const std::vector<std::string>& commands) {
    std::vector<std::string> begun;
    for (const std::string& command : commands) {
        // A prefix match needs at least two typed characters and a longer command. When two or
        // more commands begin with the word, the distance search decides instead.
        if (typed.size() >= 2 && command.size() > typed.size() &&
            CommandSuggestion::distance(command.substr(0, typed.size()), typed) == 0) {
            begun.push_back(command);
        }
    }
    if (begun.size() == 1) {
        return begun;
    }
    // best starts above kNearEnough, so only distances of 2 or less are kept. A distance as large
    // as the typed word is skipped too, so a two-letter word is never matched at distance 2.
    std::size_t best = kNearEnough + 1;
    std::vector<std::string> found;
    for (const std::string& command : commands) {
        const std::size_t d = CommandSuggestion::distance(typed, command);
        if (d >= typed.size() || d > best) {
            continue;
        }
        // Ties at the best distance are all kept, in the commands' order.
        if (d < best) {
            best = d;
            found.clear();
        }
        found.push_back(command);
    }
    return found;
}

} // namespace

std::size_t CommandSuggestion::distance(std::string_view a, std::string_view b) {
    // Three rows of the optimal string alignment table: two back for the swap of neighbours.
    std::vector<std::size_t> older(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                folded(a[i - 2]) == folded(b[j - 1])) {
                // A swap of neighbours costs one edit: "cnonect" against "connect" gives 1, not 2.
                current[j] = std::min(current[j], older[j - 2] + 1);
            }
        }
        // After the swaps, previous holds the row just computed, so previous[b.size()] is the
        // distance between the whole strings; when a is empty, the first row gives b.size().
        older.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

std::string CommandSuggestion::message(std::string_view program, std::string_view typed,
                                       const std::vector<std::string>& commands) {
    std::string text =
        "'" + std::string(typed) + "' is not a " + std::string(program) + " command.";
    const std::vector<std::string> near = nearest(typed, commands);
    if (!near.empty()) {
        return text + " Did you mean " + joined(near, " or ") + "?";
    }
    // Without a near command every command is listed, as in "'a', 'b' and 'c'".
    return text + " The commands are " + joined(commands, " and ") + ".";
}

} // namespace krn::cli
