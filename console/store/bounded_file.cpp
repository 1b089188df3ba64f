#include "store/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace frundak::console {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

BoundedFile Refused(const std::string& path, BoundedFile::Refusal refusal, const std::string& why,
                    int systemError = 0) {
    BoundedFile file;
    file.status = BoundedFile::Status::Refused;
    file.error = path + ": " + why;
    file.refusal = refusal;
    file.systemError = systemError;
    return file;
}

BoundedFile SystemRefusal(const std::string& path, int error) {
    return Refused(path, BoundedFile::Refusal::System, std::strerror(error), error);
}

// Reads up to bound + 1 bytes, so that a file grown past its size on disk is still seen as too long.
bool ReadUpTo(int fd, std::size_t most, std::string& bytes) {
    while (bytes.size() < most) {
        const std::size_t before = bytes.size();
        bytes.resize(before + std::min(kReadChunk, most - before));
        const ssize_t count = read(fd, bytes.data() + before, bytes.size() - before);
        if (count < 0 && errno == EINTR) {
            bytes.resize(before);
            continue;
        }
        if (count <= 0) {
            bytes.resize(before);
            return count == 0;
        }
        bytes.resize(before + static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace

BoundedFile ReadBoundedFile(const std::string& path, std::size_t bound, OverBound over) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? BoundedFile{} : SystemRefusal(path, errno);
    struct stat info = {};
    BoundedFile file;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file = Refused(path, BoundedFile::Refusal::NotRegular, "is no regular file");
    } else if (!ReadUpTo(fd, bound + 1, file.bytes)) {
        file = SystemRefusal(path, errno);
    } else if (file.bytes.size() > bound && over == OverBound::Refuse) {
        file = Refused(path, BoundedFile::Refusal::TooLong,
                       "is longer than " + std::to_string(bound) + " bytes");
    } else {
        file.status = BoundedFile::Status::Read;
        file.cut = file.bytes.size() > bound;
        if (file.cut) file.bytes.resize(bound);
    }
    close(fd);
    return file;
}

std::vector<std::string_view> TextLines(std::string_view text, LineEnds ends) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = ends == LineEnds::Any ? text.find_first_of("\r\n") : text.find('\n');
        std::string_view line = text.substr(0, end);
        if (ends == LineEnds::LineFeed && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        const std::size_t next = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        text.remove_prefix(next);
    }
    return lines;
}

}  // namespace frundak::console
