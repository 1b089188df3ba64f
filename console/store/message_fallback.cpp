#include "store/message_fallback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "store/file_write.h"

namespace frundak::console {
namespace {

constexpr char kEnd[] = "-- end of message --\n";

// Writes everything or nothing useful: a short write on a full disk is cut back off, so the file never
// ends in half a message that the next block would run into.
bool AppendBlock(const std::string& path, const std::string& block) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool whole = AppendWhole(fd, block);
    close(fd);
    return whole;
}

}  // namespace

std::string UnsavedMessagesPath(const std::string& dataFolder) {
    return dataFolder + "/unsaved-messages.txt";
}

std::string FormatUnsavedMessage(const Message& message) {
    char when[32] = "?";
    const std::time_t written = static_cast<std::time_t>(message.written);
    std::tm utc{};
    if (gmtime_r(&written, &utc) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    std::string block = "From: " + message.from + "\nTo: " + message.to +
                        "\nArea: " + std::to_string(message.area) + "\nSubject: " + message.subject +
                        "\nWritten: " + when + "\n";
    if (!message.finished) block += "Unfinished: the caller's line was lost while writing\n";
    block += "\n" + message.body;
    if (!message.body.empty() && message.body.back() != '\n') block += '\n';
    return block + kEnd;
}

std::optional<std::string> KeepUnsavedMessage(const Message& message, const std::vector<std::string>& files) {
    const std::string block = FormatUnsavedMessage(message);
    for (const std::string& path : files) {
        if (AppendBlock(path, block)) return path;
    }
    return std::nullopt;
}

}  // namespace frundak::console
