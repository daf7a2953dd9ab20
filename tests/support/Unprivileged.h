#pragma once

#include <functional>
#include <string>

namespace krn::test {

/// Whether the tests run as root, where neither file modes nor a terminal's exclusive flag
/// keep the process out.
[[nodiscard]] bool runningAsRoot();

/// Runs `work` as an ordinary user and returns what it returned. As root, that is a child
/// process that has become nobody (user and group 65534, no supplementary groups); otherwise
/// this process, which is an ordinary user already. Nothing else of the child comes back.
[[nodiscard]] std::string runUnprivileged(const std::function<std::string()>& work);

} // namespace krn::test
