#include "store/private_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/file_write.h"

namespace frundak::console {
namespace {

std::string Why(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ModeFault(const std::string& path, const struct stat& info, Privacy privacy) {
    if (!S_ISREG(info.st_mode)) return path + ": is no plain file";
    if (info.st_uid != geteuid() && info.st_uid != 0 && geteuid() != 0) {
        return path + ": belongs to another user (uid " + std::to_string(info.st_uid) +
               "); the board's user must own it";
    }
    const char* want = privacy == Privacy::Secret ? "0600" : "0644";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + ": is writable by others; make it " + want;
    if (privacy == Privacy::Secret && (info.st_mode & (S_IRGRP | S_IROTH)) != 0)
        return path + ": is readable by others; make it " + want;
    return {};
}

}  // namespace

PrivateRead ReadPrivateFile(const std::string& path, Privacy privacy, std::size_t bound) {
    PrivateRead read;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return read;
        read.status = PrivateRead::Status::Refused;
        read.error = errno == ELOOP ? path + ": is a symbolic link; put the file itself there"
                                    : path + ": cannot be read (" + Why(errno) + ")";
        return read;
    }
    struct stat info {};
    read.status = PrivateRead::Status::Refused;
    if (fstat(fd, &info) != 0) {
        read.error = path + ": cannot be read (" + Why(errno) + ")";
    } else if (read.error = ModeFault(path, info, privacy); read.error.empty()) {
        if (static_cast<std::size_t>(info.st_size) > bound) {
            read.error = path + ": is too large (" + std::to_string(bound) + " bytes at most)";
        } else {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) read.error = path + ": cannot be read (" + Why(errno) + ")";
                if (got <= 0) break;
                read.text.append(buffer, static_cast<std::size_t>(got));
                if (read.text.size() > bound) {
                    read.error = path + ": is too large (" + std::to_string(bound) + " bytes at most)";
                    break;
                }
            }
            if (read.error.empty()) read.status = PrivateRead::Status::Read;
        }
    }
    close(fd);
    if (read.status != PrivateRead::Status::Read) read.text.clear();
    return read;
}

std::optional<FileOwner> OwnerForBoard(const std::string& path, const std::string& dataFolder) {
    if (geteuid() != 0) return std::nullopt;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return FileOwner{info.st_uid, info.st_gid};
    if (!dataFolder.empty() && stat(dataFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return FileOwner{info.st_uid, info.st_gid};
    return std::nullopt;
}

std::string ReplacePrivateFile(const std::string& path, const std::string& text, mode_t mode,
                               std::optional<FileOwner> owner) {
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // made 0600, so nobody reads it half written
    if (fd < 0) return path + ": cannot be written (" + Why(errno) + ")";
    int error = 0;
    errno = 0;
    if (fchmod(fd, mode) != 0 || (owner && fchown(fd, owner->uid, owner->gid) != 0) ||
        !WriteFully(fd, text) || fsync(fd) != 0) {
        error = errno != 0 ? errno : EIO;
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        return path + ": cannot be written (" + Why(error) + "); the file is as it was";
    }
    // The rename itself reaches the disk with the folder.
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return {};
}

std::string CreatePrivateFile(const std::string& path, const std::string& text, mode_t mode) {
    const std::string temporary = path + ".new";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return temporary + ": cannot be written (" + Why(errno) + ")";
    int error = 0;
    errno = 0;
    if (fchmod(fd, mode) != 0 || !WriteFully(fd, text) || fsync(fd) != 0) error = errno != 0 ? errno : EIO;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && link(temporary.c_str(), path.c_str()) != 0) error = errno;
    unlink(temporary.c_str());
    if (error != 0) return path + ": cannot be written (" + Why(error) + ")";
    return {};
}

FolderLock::FolderLock(const std::string& folder) {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = folder + ": cannot be opened (" + Why(errno) + ")";
        return;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = folder + ": cannot be locked (" + Why(errno) + ")";
        close(fd);
        fd = -1;
        return;
    }
}

FolderLock::~FolderLock() {
    if (fd >= 0) close(fd);
}

}  // namespace frundak::console
