// Runs a piece of a test as a user without privileges, so that a folder's mode stops it even where the
// tests run as root: root drops to nobody in a child process; any other user runs it in the child as it
// is. What the piece returns comes back through a pipe. Or as a member of a group that is not its own
// user's, as a sysop in the group of the board's user.
#pragma once

#include <functional>
#include <string>

namespace frundak::console::testing {

inline constexpr unsigned kNobody = 65534;

std::string RunUnprivileged(const std::function<std::string()>& piece);

// Runs the piece as nobody with `group` among its groups (a sysop in the board's group): in a child of
// root only; false when this process is not root and cannot.
bool CanRunAsGroupMember();
std::string RunAsGroupMember(unsigned group, const std::function<std::string()>& piece);

}  // namespace frundak::console::testing
