// One board per data folder: `<data>/board.lock`, held with flock for the board's life and holding its
// pid, so a second board started on the same folder can say which one is in the way.
#pragma once

#include <string>

namespace frundak::console {

inline constexpr char kBoardLockFile[] = "board.lock";

struct BoardLock {
    int fd = -1;  // -1: not held
};

// Takes the lock; when another board holds it, or the file cannot be opened, fd is -1 and *error says so.
BoardLock TakeBoardLock(const std::string& dataFolder, std::string* error);
void ReleaseBoardLock(BoardLock& lock);

}  // namespace frundak::console
