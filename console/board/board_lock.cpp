#include "board/board_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frundak::console {

namespace {

// The pid the other board wrote, as text; empty when the file holds nothing that looks like one.
std::string ReadHolder(int fd) {
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    std::string pid;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) pid += text[i];
    return pid;
}

}  // namespace

BoardLock TakeBoardLock(const std::string& dataFolder, std::string* error) {
    const std::string path = dataFolder + "/" + kBoardLockFile;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        *error = "cannot open the board's lock " + path + " (" + std::strerror(errno) + ")";
        return {};
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        if (cause == EWOULDBLOCK) {
            const std::string holder = ReadHolder(fd);
            *error = "another board" + (holder.empty() ? std::string() : " (pid " + holder + ")") +
                     " is already running on the data folder " + dataFolder + " (it holds " + path +
                     "); stop it first, or give this one another --data folder";
        } else {
            *error = "cannot lock " + path + " (" + std::strerror(cause) + ")";
        }
        close(fd);
        return {};
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    // A failed write leaves the lock held all the same; only a second board's message lacks the pid.
    if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
    return BoardLock{fd};
}

void ReleaseBoardLock(BoardLock& lock) {
    if (lock.fd >= 0) close(lock.fd);
    lock.fd = -1;
}

}  // namespace frundak::console
