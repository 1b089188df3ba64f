// Who may read the data folder: the callers' messages, the lock-outs, the chat transcripts, the pages
// and the host log are the sysop's alone. The folder is 0700 and its files 0600, or under the service
// (systemd's StateDirectory=) 0750 and 0640, so that a sysop in the board's group may read them;
// whatever the umask the host was started with. And which data folder the sysop's own commands read.
#pragma once

#include <sys/types.h>

#include <string>

namespace frundak::console {

// The packaged service's folders (StateDirectory=, RuntimeDirectory=).
inline constexpr char kServiceDataFolder[] = "/var/lib/frundak";
inline constexpr char kServiceRunFolder[] = "/run/frundak";

struct DataModes {
    mode_t folder;  // the data folder's mode
    mode_t mask;    // the process's umask: what no file made from now on may grant
};

DataModes DataModesFor(bool service);

// Sets the umask, narrows the folder's mode and that of the files kept in it that exist already (made
// wider by an older host, or by hand) to the modes; a file that is not there is left alone. Returns
// an empty text, or what could not be changed.
std::string SecureDataFolder(const std::string& folder, bool service);

// Whether anything of a board is in the folder: its lock, its log, messages, lock-outs, transcripts or
// pages.
bool HoldsBoardData(const std::string& folder);

struct SysopFolders {
    std::string data;
    std::string run;
    bool service = false;  // the service's, taken for a data folder that holds nothing
};

// Where a sysop's command (messages, chats, pages, unlock) reads, as the console finds its run folder:
// the folders named or looked up, unless no data folder was named, the one looked up holds nothing of
// a board, and the service's data folder is there: then the service's (a sysop in its group).
SysopFolders ChooseSysopFolders(const std::string& data, const std::string& run, bool named,
                                const std::string& serviceData = kServiceDataFolder,
                                const std::string& serviceRun = kServiceRunFolder);

}  // namespace frundak::console
