#pragma once

#include <string>

namespace krn::test {

/// A terminal as a user's shell keeps it, held open by the test while a program uses the same
/// line as its port: canonical, echoing, signals on, at 9600 bit/s, with a control character of
/// its own. Closed when it goes.
class UserTerminal {
public:
    /// Opens `path` and puts the shell's settings on it; throws std::runtime_error when it can't.
    explicit UserTerminal(const std::string& path);
    ~UserTerminal();
    UserTerminal(const UserTerminal&) = delete;
    UserTerminal& operator=(const UserTerminal&) = delete;

    /// The line's settings now, every member that a later user of the line would notice, in a
    /// form that compares whole and prints.
    [[nodiscard]] std::string settings() const;

    /// Whether the line is in raw mode now: no echo, no canonical input.
    [[nodiscard]] bool raw() const;

private:
    int m_fd = -1;
};

} // namespace krn::test
