// A child's exit, taken with one waitpid that a signal does not cut short.
#pragma once

#include <sys/types.h>

namespace frundak::console::io {

// waitpid, tried again while a signal interrupts it: the pid that ended (0 with WNOHANG when none did
// yet, -1 on an error other than EINTR). The status is stored when `status` is not null.
pid_t WaitChild(pid_t pid, int* status = nullptr, int options = 0);

// Waits for the child's end; its exit code, or -1 when it did not end by itself (a signal, no child).
int ExitCodeOf(pid_t pid);

}  // namespace frundak::console::io
