// The process that started this one, held so that it is signalled only while it is still that process:
// once it has died, this process belongs to whatever adopted it (init, a session's reaper), and a
// signal meant for the parent must never reach that one, nor a process that took the parent's number.
#pragma once

#include <sys/types.h>

namespace frundak::console {

class ParentProcess {
public:
    // Takes hold of the parent as it is now (a pidfd where the kernel has them).
    ParentProcess();
    ~ParentProcess();
    ParentProcess(const ParentProcess&) = delete;
    ParentProcess& operator=(const ParentProcess&) = delete;

    // Sends the signal when the parent is still the one taken; false when it is gone (or never was).
    bool Signal(int signal) const;

private:
    pid_t pid = 0;
    int pidfd = -1;
};

}  // namespace frundak::console
