// The process that started this one, held so that it is signalled only while it is still that process:
// once it has died, this process belongs to whatever adopted it (init, a session's reaper), and a
// signal meant for the parent must never reach that one, nor a process that took the parent's number.
//
// BoardProcess is the board behind a door: the nearest ancestor that is not a shell. Boards start a door
// through `/bin/sh -c` (system()) or a script of the sysop's, and such a shell waits for its child: when
// the board dies the shell stays, so the door's own parent never goes.
#pragma once

#include <sys/types.h>

#include <string>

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

// Whether the program a process runs is a shell (sh, bash, dash, ksh, zsh, busybox ...), by the name of
// its executable or of its argv[0].
bool IsShellProgram(const std::string& name);

class BoardProcess {
public:
    // Walks up from the parent past the shells, and takes hold of the first process that is none. None
    // is held when the walk reaches init (the door was adopted already, or started by init itself).
    BoardProcess();
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    bool Held() const { return pid > 1; }
    pid_t Pid() const { return pid; }
    const std::string& Name() const { return name; }  // its command name ("magicka"), for the log
    int ShellsBetween() const { return shells; }
    // Readable once the board has ended; -1 where the kernel has no pidfds (ask Gone() now and then).
    int Fd() const { return pidfd; }
    // The board has ended (or had already when it was looked for); asks the kernel at once.
    bool Gone() const;

private:
    pid_t pid = 0;
    int pidfd = -1;
    int shells = 0;
    std::string name;
    unsigned long long startTime = 0;  // of the board, to tell it from a process that took its number
    bool goneAtStart = false;
};

}  // namespace frundak::console
