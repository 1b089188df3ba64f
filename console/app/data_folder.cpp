#include "app/data_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/node_setup.h"
#include "store/lockouts.h"
#include "store/message_base.h"
#include "store/message_fallback.h"

namespace frundak::console {
namespace {

// A mode no wider than the mask allows: bits are only taken away, never given.
void Narrow(const std::string& path, mode_t mask, std::string& error) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;  // missing, or not ours to change
    const mode_t mode = info.st_mode & 07777;
    if ((mode & mask) == 0) return;
    if (chmod(path.c_str(), mode & ~mask) != 0 && error.empty())
        error = path + ": its mode cannot be narrowed (" +
                std::error_code(errno, std::generic_category()).message() + ")";
}

}  // namespace

DataModes DataModesFor(bool service) { return service ? DataModes{0750, 0027} : DataModes{0700, 0077}; }

std::string SecureDataFolder(const std::string& folder, bool service) {
    const DataModes modes = DataModesFor(service);
    umask(modes.mask);
    std::string error;
    Narrow(folder, modes.mask, error);
    for (const std::string& base : {MessageBasePath(folder), LockoutStorePath(folder)}) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) Narrow(base + suffix, modes.mask, error);
    }
    Narrow(UnsavedMessagesPath(folder), modes.mask, error);
    Narrow(folder + "/" + kLogFile, modes.mask, error);
    Narrow(folder + "/frundak.dmp", modes.mask, error);  // the chat panes, CTRL-D
    return error;
}

}  // namespace frundak::console
