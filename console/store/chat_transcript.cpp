#include "store/chat_transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "codec/cp437.h"
#include "store/file_write.h"

namespace frundak::console {
namespace {

constexpr std::size_t kLongestCallerPart = 32;
constexpr std::size_t kLongestFileName = 255;
constexpr int kMostNamesTried = 1000;

enum class StampOf { Day, Time, Moment };

std::string Stamp(std::time_t when, StampOf what) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[48];
    std::size_t length = 0;
    switch (what) {
        case StampOf::Day:
            length = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
            break;
        case StampOf::Time:
            length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
            break;
        case StampOf::Moment:
            length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
            break;
    }
    return length > 0 ? std::string(text, length) : "?";
}

std::string SafeCallerPart(std::string_view caller) {
    std::string part;
    for (char ch : caller) {
        if (part.size() == kLongestCallerPart) break;
        const bool plain =
            (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
        part += plain ? ch : '_';
    }
    return part.empty() ? "caller" : part;
}

std::string Reason(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

// As readable as the data folder they are in: the sysop's alone (0700 and 0600), or also the group's
// where the data folder lets its group read (the service's 0750: 0750 and 0640, as the messages are).
struct TranscriptModes {
    mode_t folder;
    mode_t file;
};

TranscriptModes ModesFor(const std::string& dataFolder) {
    struct stat info {};
    const bool group =
        stat(dataFolder.c_str(), &info) == 0 && (info.st_mode & (S_IRGRP | S_IXGRP)) == (S_IRGRP | S_IXGRP);
    return group ? TranscriptModes{0750, 0640} : TranscriptModes{0700, 0600};
}

// The folder itself, never a link in its place.
int OpenChatsFolder(const std::string& folder, mode_t mode) {
    if (mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        throw std::runtime_error(Reason(folder + ": the folder cannot be made"));
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) throw std::runtime_error(Reason(folder + ": cannot be opened"));
    return dirFd;
}

std::string Numbered(const std::string& name, int number) {
    if (number == 1) return name;
    const std::size_t dot = name.rfind(".txt");
    return name.substr(0, dot) + "-" + std::to_string(number) + ".txt";
}

}  // namespace

std::string ChatsFolderPath(const std::string& dataFolder) { return dataFolder + "/chats"; }

std::string TranscriptFileName(std::time_t start, int node, std::string_view caller) {
    return Stamp(start, StampOf::Day) + "-node" + std::to_string(node) + "-" + SafeCallerPart(caller) +
           ".txt";
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kLongestFileName || name.front() == '.') return false;
    for (unsigned char ch : name) {
        if (ch == '/' || ch < 0x20 || ch == 0x7F) return false;
    }
    return true;
}

ChatTranscript::ChatTranscript(const std::string& dataFolder, const TranscriptStart& start) {
    const std::string folder = ChatsFolderPath(dataFolder);
    const TranscriptModes modes = ModesFor(dataFolder);
    const int dirFd = OpenChatsFolder(folder, modes.folder);
    const std::string name = TranscriptFileName(start.start, start.node, start.caller);
    for (int number = 1; fd < 0 && number <= kMostNamesTried; ++number) {
        path = folder + "/" + Numbered(name, number);
        fd = openat(dirFd, Numbered(name, number).c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, modes.file);
        if (fd < 0 && errno != EEXIST) break;
    }
    const int cause = errno;
    close(dirFd);
    if (fd < 0) {
        errno = cause;
        throw std::runtime_error(Reason(path + ": cannot be made"));
    }
    const std::string header = "Chat transcript\nCaller:  " + Cp437TextAsUtf8(start.caller) +
                               "\nNode:    " + std::to_string(start.node) +
                               "\nAddress: " + Cp437TextAsUtf8(start.address) +
                               "\nStart:   " + Stamp(start.start, StampOf::Moment) + "\n\n";
    if (!Put(header)) {
        const int writeCause = errno;
        close(fd);
        errno = writeCause;
        throw std::runtime_error(Reason(path + ": cannot be written"));
    }
}

ChatTranscript::~ChatTranscript() {
    if (fd >= 0) close(fd);
}

bool ChatTranscript::Line(std::time_t when, bool byCaller, std::string_view text) {
    return Put(Stamp(when, StampOf::Time) + (byCaller ? " caller: " : " sysop:  ") + Cp437TextAsUtf8(text) +
               "\n");
}

bool ChatTranscript::End(std::time_t when, std::string_view length) {
    return Put("\nEnd:     " + Stamp(when, StampOf::Moment) + ", after " + std::string(length) + "\n");
}

bool ChatTranscript::Put(const std::string& text) { return WriteFully(fd, text); }

}  // namespace frundak::console
