#include "store/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace frundak::console {
namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

bool CreateSecretFile(const std::string& path, const std::string& text, std::string* error) {
    const std::string temporary = path + ".new";
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot write " + temporary + " (" + Reason(errno) + ")";
        return false;
    }
    // The mode is set again: a umask cannot widen it, but a file system may ignore the one asked for.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    const int writeError = errno;
    ok = close(fd) == 0 && ok;
    if (!ok || link(temporary.c_str(), path.c_str()) != 0) {
        const int failure = ok ? errno : writeError;
        unlink(temporary.c_str());
        *error = "cannot write " + path + " (" + Reason(failure) + ")";
        return false;
    }
    unlink(temporary.c_str());
    return true;
}

SecretFile ReadSecretFile(const std::string& path, std::size_t bound) {
    SecretFile file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return file;
        file.status = SecretFile::Status::Refused;
        file.error = "cannot read " + path + " (" + Reason(errno) + ")";
        return file;
    }
    struct stat status {};
    file.status = SecretFile::Status::Refused;
    if (fstat(fd, &status) != 0) {
        file.error = "cannot read " + path + " (" + Reason(errno) + ")";
    } else if (!S_ISREG(status.st_mode)) {
        file.error = path + " is no regular file";
    } else if (status.st_uid != geteuid()) {
        file.error = path + " belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    } else if ((status.st_mode & 077) != 0) {
        file.error = path + " may be read or written by others (mode " + Mode(status.st_mode) +
                     "); it holds a secret: chmod 600 " + path;
    } else if (static_cast<std::size_t>(status.st_size) > bound) {
        file.error = path + " is too long for what it should hold";
    } else {
        file.text.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < file.text.size()) {
            const ssize_t count = read(fd, file.text.data() + done, file.text.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            done += static_cast<std::size_t>(count);
        }
        file.text.resize(done);
        file.status = SecretFile::Status::Read;
    }
    close(fd);
    return file;
}

}  // namespace frundak::console
