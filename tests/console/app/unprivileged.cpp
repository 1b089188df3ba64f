#include "unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace frundak::console::testing {

std::string RunUnprivileged(const std::function<std::string()>& piece) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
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

}  // namespace frundak::console::testing
