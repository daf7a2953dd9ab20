// Any command line of krn570sim (words separated by NUL bytes): the option parser, the fault
// plan with its values and C escapes, and the clock's start time. The parser either ends the
// program with 0 (help, version) or 2 (a usage error, explained), or accepts options that keep
// their ranges; an accepted clock start is the very minute that its text names.
#include "FuzzInput.h"
#include "SimOptions.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

using krn::fuzz::check;

/// The runs of decimal digits in a text, as numbers ("2005-03-06 09:15": 2005 3 6 9 15).
std::vector<long> numbersIn(const std::string& text) {
    std::vector<long> numbers;
    bool inNumber = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            const long digit = c - '0';
            if (inNumber) {
                numbers.back() = numbers.back() * 10 + digit;
            } else {
                numbers.push_back(digit);
            }
            // The texts that name a time have at most 4 digits in a run; longer runs need no value.
            numbers.back() %= 100000;
        }
        inNumber = c >= '0' && c <= '9';
    }
    return numbers;
}

void checkClock(std::time_t start, const std::vector<std::string>& words) {
    std::tm t{};
    check(gmtime_r(&start, &t) != nullptr);
    const std::vector<long> named{t.tm_year + 1900L, t.tm_mon + 1L, t.tm_mday, t.tm_hour, t.tm_min};
    // The last --clock counts; its value is the next word or follows "=".
    std::string text;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "--clock" && i + 1 < words.size()) {
            text = words[i + 1];
        } else if (words[i].starts_with("--clock=")) {
            text = words[i].substr(8);
        }
    }
    check(numbersIn(text) == named);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"krn570sim"};
    if (size > 0) {
        for (const auto word : krn::fuzz::split({data, size}, std::string_view("\0", 1))) {
            words.push_back(krn::fuzz::textOf(word));
        }
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    krn::sim::SimOptions options;
    const auto exitCode =
        krn::sim::parseOptions(static_cast<int>(words.size()), argv.data(), options);
    if (exitCode) {
        check(*exitCode == 0 || *exitCode == 2);
        return 0;
    }
    check(options.baud >= 0 && options.baud <= 4'000'000);
    check(options.signalLevel >= 0 && options.signalLevel <= 9);
    if (options.clockStart) {
        checkClock(*options.clockStart, words);
    }
    return 0;
}
