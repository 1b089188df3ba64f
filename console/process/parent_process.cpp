#include "process/parent_process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>

namespace frundak::console {

ParentProcess::ParentProcess() : pid(getppid()) {
    if (pid <= 1) return;  // adopted already: there is no parent of ours to hold
#ifdef SYS_pidfd_open
    pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
    // The parent may have died between getppid and the pidfd: then the pidfd may be another's.
    if (getppid() != pid) {
        if (pidfd >= 0) close(pidfd);
        pidfd = -1;
        pid = 0;
    }
}

ParentProcess::~ParentProcess() {
    if (pidfd >= 0) close(pidfd);
}

bool ParentProcess::Signal(int signal) const {
    if (pid <= 1) return false;
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0) return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#endif
    // Without a pidfd: while the parent lives we are its child; once it died we were adopted.
    return getppid() == pid && kill(pid, signal) == 0;
}

}  // namespace frundak::console
