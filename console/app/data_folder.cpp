#include "app/data_folder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/node_setup.h"
#include "board/board_lock.h"
#include "store/chat_transcript.h"
#include "store/lockouts.h"
#include "store/message_base.h"
#include "store/message_fallback.h"
#include "store/page_log.h"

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

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? info.st_mode & 07777 : 0;
}

// Each regular file the folder holds, not following a link.
template <typename Act>
void ForEachFile(const std::string& folder, Act act) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder;
        act(path.append("/").append(name));
    }
    closedir(listing);
}

// The transcripts: narrowed as the other files are. Under the service, an older host's 0700 folder
// and 0600 files are opened to the group (0750, 0640), as the messages are: transcripts are the
// group's to read too; a mode the sysop chose otherwise is left as it is.
void SecureTranscripts(const std::string& folder, const DataModes& modes, bool service, std::string& error) {
    const std::string chats = ChatsFolderPath(folder);
    const mode_t mode = ModeOf(chats);
    if (mode == 0) return;
    if ((mode & modes.mask) != 0) {
        Narrow(chats, modes.mask, error);
        ForEachFile(chats, [&](const std::string& file) { Narrow(file, modes.mask, error); });
    } else if (service && mode == 0700 && chmod(chats.c_str(), 0750) == 0) {
        ForEachFile(chats, [](const std::string& file) {
            struct stat info {};
            if (lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600)
                chmod(file.c_str(), 0640);
        });
    }
}

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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
    Narrow(PageLogPath(folder), modes.mask, error);
    SecureTranscripts(folder, modes, service, error);
    Narrow(folder + "/" + kLogFile, modes.mask, error);
    Narrow(folder + "/frundak.dmp", modes.mask, error);  // the chat panes, CTRL-D
    return error;
}

bool HoldsBoardData(const std::string& folder) {
    for (const std::string& path :
         {folder + "/" + kBoardLockFile, folder + "/" + kLogFile, MessageBasePath(folder),
          LockoutStorePath(folder), ChatsFolderPath(folder), PageLogPath(folder)}) {
        if (Exists(path)) return true;
    }
    return false;
}

SysopFolders ChooseSysopFolders(const std::string& data, const std::string& run, bool named,
                                const std::string& serviceData, const std::string& serviceRun) {
    if (named || data == serviceData || HoldsBoardData(data) || !IsFolder(serviceData))
        return {data, run, false};
    return {serviceData, serviceRun, true};
}

}  // namespace frundak::console
