// Runs a piece of a test as a user without privileges, so that a folder's mode stops it even where the
// tests run as root: root drops to nobody in a child process; any other user runs it in the child as it
// is. What the piece returns comes back through a pipe.
#pragma once

#include <functional>
#include <string>

namespace frundak::console::testing {

inline constexpr unsigned kNobody = 65534;

std::string RunUnprivileged(const std::function<std::string()>& piece);

}  // namespace frundak::console::testing
