#include "io/child_exit.h"

#include <sys/wait.h>

#include <cerrno>

namespace frundak::console::io {

pid_t WaitChild(pid_t pid, int* status, int options) {
    for (;;) {
        const pid_t got = waitpid(pid, status, options);
        if (got >= 0 || errno != EINTR) return got;
    }
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (WaitChild(pid, &status) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace frundak::console::io
