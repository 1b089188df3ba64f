// What /proc tells of a running process, for benchmarks and end-to-end tests of the board: its
// children, the CPU it has used, its memory and its open descriptors.
#pragma once

#include <sys/types.h>

#include <vector>

namespace frundak::e2e {

std::vector<pid_t> ChildrenOf(pid_t parent);
long CpuTicks(pid_t pid);        // user and system time so far, in clock ticks; 0 once it is gone
long ResidentKb(pid_t pid);      // VmRSS
long UniqueKb(pid_t pid);        // USS: Private_Clean + Private_Dirty of smaps_rollup
int OpenDescriptors(pid_t pid);  // the entries of /proc/PID/fd
// The state letter (R, S, T stopped, Z a zombie not reaped yet, ...); '\0' once it is gone.
char StateOf(pid_t pid);

}  // namespace frundak::e2e
