/*
 * Loops over short and interrupted writes until all bytes are out, and builds an append that can
 * be undone on that.
 */
#include "store/file_write.h"

#include <unistd.h>

#include <cerrno>

namespace frundak::console {

bool WriteFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool AppendWhole(int fd, std::string_view bytes) {
    const off_t start = lseek(fd, 0, SEEK_END);
    const bool whole = WriteFully(fd, bytes) && fdatasync(fd) == 0;
    // lseek gives -1 where there is no position, as on a pipe; then nothing is cut.
    if (!whole && start >= 0) (void)!ftruncate(fd, start);
    return whole;
}

}  // namespace frundak::console
