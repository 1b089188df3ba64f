#include "unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_process.h"

namespace frundak::console::testing {

namespace {

// The piece's answer from a child that first became the user `drop` makes it; "" when it could not.
std::string RunInChild(const std::function<bool()>& drop, const std::function<std::string()>& piece) {
    return e2e::TextFromChild([&] {
        if (!drop()) _exit(2);
        return piece();
    });
}

}  // namespace

std::string RunUnprivileged(const std::function<std::string()>& piece) {
    return RunInChild(
        [] {
            return geteuid() != 0 ||
                   (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0);
        },
        piece);
}

bool CanRunAsGroupMember() { return geteuid() == 0; }

std::string RunAsGroupMember(unsigned group, const std::function<std::string()>& piece) {
    return RunInChild(
        [group] {
            const gid_t groups[] = {static_cast<gid_t>(group)};
            return setgroups(1, groups) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        },
        piece);
}

}  // namespace frundak::console::testing
