#include "unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace frundak::console::testing {

namespace {

std::string RunInChild(const std::function<bool()>& drop, const std::function<std::string()>& piece) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        if (!drop()) _exit(2);
        const std::string result = piece();
        (void)!write(pipeFds[1], result.data(), result.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return result;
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
