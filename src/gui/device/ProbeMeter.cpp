/*
 * Picks the attempt number and count out of the probe's step lines and keeps them in atomics,
 * written by step on the worker and read by attempt on the window's timer.
 */
#include "ProbeMeter.h"

#include <charconv>
#include <system_error>

namespace krn::gui {

namespace {

// How the connection sequence names each attempt as it begins: "probe attempt 3 of 10".
constexpr std::string_view kAttemptStep = "probe attempt ";
constexpr std::string_view kOf = " of ";

// Accepts only a decimal int that fills the whole text: "3" passes, "3x" fails.
bool parse(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

void ProbeMeter::reset() {
    m_of.store(0);
    m_number.store(0);
}

ProbeMeter::Attempt ProbeMeter::attempt() const {
    return {m_number.load(), m_of.load()};
}

void ProbeMeter::step(std::string_view text) {
    if (!text.starts_with(kAttemptStep)) {
        return;
    }
    text.remove_prefix(kAttemptStep.size());
    const std::size_t of = text.find(kOf);
    int number = 0;
    int attempts = 0;
    // For "probe attempt 3 of 10" the rest splits at " of " into 3 and 10; a line that fails keeps
    // the last figures.
    if (of == std::string_view::npos || !parse(text.substr(0, of), number) ||
        !parse(text.substr(of + kOf.size()), attempts)) {
        return;
    }
    m_of.store(attempts);
    m_number.store(number);
}

} // namespace krn::gui
