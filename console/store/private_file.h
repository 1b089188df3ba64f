// The board's private files in the configuration and data folders (`sysops`, `sysop_keys`, the TOTP steps,
// the VAPID key):
// read only when they are plain files of this user (or of root) that others may not change, and for the
// secret ones not read either; written whole, through a temporary file beside them and a rename, so that
// a crash or a full disk leaves the old file as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace frundak::console {

// What others (the group and everybody else) may not do with the file.
enum class Privacy {
    Secret,      // neither read nor write: the file must be 0600
    Unwritable,  // not write: 0644 at most
};

struct PrivateRead {
    enum class Status { Missing, Read, Refused };
    Status status = Status::Missing;
    std::string text;
    std::string error;  // when refused: the path, and why, in the words the board's other checks use
};

// Reads at most `bound` bytes; a longer file is refused. Never through a symbolic link.
PrivateRead ReadPrivateFile(const std::string& path, Privacy privacy, std::size_t bound);

struct FileOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Who should own a file the sysop's command writes for the board: under root, the owner of an existing
// file, else the owner of the board's data folder (for the service, its own user), so the board can read
// it; for any other user, nobody but that user (nullopt: the file is the writer's).
std::optional<FileOwner> OwnerForBoard(const std::string& path, const std::string& dataFolder);

// Writes the file whole with the mode and owner; an empty text when it is in place, else the error
// (the old file stays then).
std::string ReplacePrivateFile(const std::string& path, const std::string& text, mode_t mode,
                               std::optional<FileOwner> owner = std::nullopt);

// Writes a file that is made once and never replaced (a key): beside its final name first, then linked
// into place, so that a file that is there stays as it is and a half-written one never has the name. An
// empty text when it is in place, else the error (the file exists, the disk is full).
std::string CreatePrivateFile(const std::string& path, const std::string& text, mode_t mode);

// The folder locked against other writers of its private files (the sysop's commands and the board
// writing at the same time): a read, the change and the write go under one lock, so none is lost.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    const std::string& Error() const { return error; }  // empty when the lock is held

private:
    int fd = -1;
    std::string error;
};

}  // namespace frundak::console
