#include "app/admin_commands.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <stdexcept>

#include "app/command_frame.h"
#include "codec/cp437.h"
#include "store/chat_transcript.h"
#include "store/lockouts.h"
#include "store/message_base.h"
#include "store/page_log.h"

namespace frundak::console {
namespace {

constexpr char kMessagesUsage[] =
    "Usage: frundak-host messages [ID]\n"
    "Lists the callers' messages to the sysop, oldest first; with ID, shows that message.\n";
constexpr char kUnlockUsage[] =
    "Usage: frundak-host unlock NAME\n"
    "       frundak-host unlock --list\n"
    "Lifts the lock-out of the caller NAME (letter case does not matter), or lists the lock-outs.\n";
constexpr char kChatsUsage[] =
    "Usage: frundak-host chats [FILE]\n"
    "Lists the chat transcripts (recorded with --transcripts), oldest first; with FILE, one of the names\n"
    "listed, shows that chat.\n";
constexpr char kPagesUsage[] =
    "Usage: frundak-host pages [COUNT]\n"
    "Lists the callers' pages of the sysop, oldest first (all of them, or the last COUNT): when, the node,\n"
    "the caller, their address, how the page ended and the reason they typed.\n";
constexpr char kListHeading[] = "   #  Written           From                 To          Area  Subject\n";
constexpr char kPagesHeading[] =
    "Paged             Node  Caller               Address                How it ended        Reason\n";
// A lock-out is lifted in the store, which only root and the board's user may change.
constexpr char kUnlockTakes[] = ": lifting a lock-out takes root or the board's user";
constexpr char kUnfinishedMark[] = " (unfinished)";
constexpr char kUnfinishedNote[] = "unfinished: the caller's line was lost while writing\n";

// The start of the line that says why a command failed.
constexpr char kFailing[] = "frundak-host: ";

// Whether the store's file is there. A data folder that is missing or cannot be searched is an error,
// not an empty store: "No messages." would hide a wrong --data or a folder the sysop may not read.
bool Exists(const std::string& folder, const std::string& path) {
    struct stat info {};
    int cause = 0;
    if (stat(folder.c_str(), &info) != 0 ||
        (S_ISDIR(info.st_mode) && access(folder.c_str(), R_OK | X_OK) != 0)) {
        cause = errno;
    } else if (!S_ISDIR(info.st_mode)) {
        cause = ENOTDIR;
    }
    if (cause != 0)
        throw std::runtime_error(folder + ": the data folder cannot be read (" + std::strerror(cause) + ")");
    if (stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT) return false;
    throw std::runtime_error(path + ": cannot be read (" + std::strerror(errno) + ")");
}

// Stored texts are code page 437; the sysop's terminal takes UTF-8. Control bytes show as their PC
// glyphs, so a caller's text can never send a command to the terminal.
std::string Shown(std::string_view text, bool keepLineFeeds = false) {
    if (!keepLineFeeds) return Cp437GlyphsAsUtf8(text);
    std::string utf8;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        utf8 += Cp437GlyphsAsUtf8(text.substr(start, end - start));
        if (end == text.size()) break;
        utf8 += '\n';
        start = end + 1;
    }
    return utf8;
}

// Padded in code page 437, where one byte is one column, and then shown.
std::string Column(std::string_view text, std::size_t width) {
    std::string padded(text);
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return Shown(padded);
}

std::string Date(int64_t written) {
    std::time_t when = static_cast<std::time_t>(written);
    std::tm local = {};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

void ListMessages(const MessageBase& base, const std::string& folder, std::ostream& out) {
    std::vector<Message> messages = base.List();
    if (messages.empty()) {
        out << "No messages in " << folder << ".\n";
        return;
    }
    out << "Messages in " << folder << ":\n" << kListHeading;
    for (const Message& message : messages) {
        out << std::setw(4) << message.id << "  " << Date(message.written) << "  " << Column(message.from, 20)
            << " " << Column(message.to, 10) << " " << std::setw(5) << message.area << "  "
            << Shown(message.subject) << (message.finished ? "" : kUnfinishedMark) << "\n";
    }
}

void ShowMessage(const Message& message, std::ostream& out) {
    out << "Message " << message.id << "\n"
        << "   Area: " << message.area << "\n"
        << "   Date: " << Date(message.written) << "\n"
        << "   From: " << Shown(message.from) << "\n"
        << "     To: " << Shown(message.to) << "\n"
        << "Subject: " << Shown(message.subject) << "\n";
    if (!message.finished) out << " Status: " << kUnfinishedNote;
    out << "\n" << Shown(message.body, true);
}

// A number from 1 up, or 0 when the text is none.
int64_t MessageNumber(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoll(text);
}

void ListLockouts(const LockoutStore& store, const std::string& folder, std::ostream& out) {
    std::vector<Lockout> lockouts = store.List();
    out << (lockouts.empty() ? "No callers are locked out in " + folder + ".\n"
                             : "Lock-outs in " + folder + ":\n");
    for (const Lockout& lockout : lockouts) {
        out << Column(lockout.name, 36) << " " << Column(lockout.address, 40) << " since "
            << Date(lockout.since) << "\n";
    }
}

// A transcript is UTF-8 text as the node wrote it; a file changed since could hold anything, so control
// bytes but the line feed and the tab show as '?' and never reach the terminal.
bool ShowTranscript(int fd, std::ostream& out) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        std::string text(buffer, static_cast<std::size_t>(got));
        for (char& ch : text) {
            const auto byte = static_cast<unsigned char>(ch);
            if ((byte < 0x20 && ch != '\n' && ch != '\t') || byte == 0x7F) ch = '?';
        }
        out << text;
    }
}

std::vector<std::string> TranscriptNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (IsPlainFileName(name) && !entry.is_symlink(error) && entry.is_regular_file(error))
            names.push_back(name);
    }
    if (error) throw std::runtime_error(folder + ": cannot be read (" + error.message() + ")");
    std::sort(names.begin(), names.end());
    return names;
}

int ShowChat(const std::string& folder, const std::string& name, std::ostream& out, std::ostream& err) {
    if (!IsPlainFileName(name)) {
        err << "frundak-host chats: " << name << ": not a name in the chats folder\n";
        return 2;
    }
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int cause = fd < 0 ? errno : EINVAL;
        if (fd >= 0) close(fd);
        err << "frundak-host chats: " << path << ": cannot be shown ("
            << (cause == ENOENT ? "there is no such chat" : std::strerror(cause)) << ")\n";
        return 1;
    }
    const bool whole = ShowTranscript(fd, out);
    const int cause = errno;
    close(fd);
    if (whole) return 0;
    err << "frundak-host chats: " << path << ": cannot be read (" << std::strerror(cause) << ")\n";
    return 1;
}

// Who may change the store: its owner, the board's user (named for the sysop where the system knows it).
std::string OwnerOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {};
    const passwd* owner = getpwuid(info.st_uid);
    return owner != nullptr ? std::string(owner->pw_name) : std::to_string(info.st_uid);
}

// A sysop who may read the lock-outs but not change them (a member of the board's group) hears that it
// takes root or the board's user, in the words of the other commands, before SQLite would refuse.
std::string UnlockRefusal(const std::string& dataFolder, const std::string& path, const std::string& name) {
    // SQLite writes a journal beside the file: the folder must take files too.
    int cause = access(path.c_str(), W_OK) == 0 ? 0 : errno;
    if (cause == 0 && access(dataFolder.c_str(), W_OK) != 0) cause = errno;
    if (cause == 0) return {};
    std::string text = "frundak-host unlock: ";
    text.append(path).append(" cannot be changed by this user (").append(std::strerror(cause)).append(")");
    if (cause == EACCES || cause == EPERM) {
        const std::string owner = OwnerOf(dataFolder);
        text.append(kUnlockTakes);
        if (!owner.empty()) text.append(" (").append(owner).append(")");
        text.append(": sudo frundak-host unlock ").append(name);
    }
    return text + "\n";
}

void ListPages(const PageList& list, const std::string& folder, std::ostream& out) {
    if (list.pages.empty()) {
        out << "No pages in " << folder << ".\n";
        return;
    }
    out << "Pages in " << folder << ":\n" << kPagesHeading;
    for (const PageRecord& page : list.pages) {
        std::string outcome(PageOutcomeText(page.outcome));
        if (!page.reason.empty()) outcome.resize(std::max<std::size_t>(outcome.size(), 19), ' ');
        out << Date(page.when) << "  " << std::setw(4) << page.node << "  " << Column(page.caller, 20) << " "
            << Column(page.address, 22) << " " << outcome << (page.reason.empty() ? "" : " ")
            << Shown(page.reason) << "\n";
    }
}

}  // namespace

int RunPagesCommand(const std::string& dataFolder, const std::string& runFolder,
                    const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const int64_t count = args.size() == 1 ? MessageNumber(args[0]) : 0;
    const auto words = [&]() -> std::optional<std::string> {
        if (args.size() > 1) return "";
        if (args.size() == 1 && count == 0)
            return "frundak-host pages: not a number of pages: " + args[0] + "\n";
        return std::nullopt;
    };
    return RunInFrame({kPagesUsage, kFailing}, args, out, err, words, [&] {
        (void)Exists(dataFolder, PageLogPath(dataFolder));  // a folder that cannot be read is no empty list
        const PageList list =
            RecentPages(dataFolder, runFolder, count == 0 ? kAllPages : static_cast<std::size_t>(count));
        ListPages(list, dataFolder, out);
        if (list.error.empty()) return 0;
        err << kFailing << list.error << "\n";
        return 1;
    });
}

int RunChatsCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err) {
    const auto words = [&]() -> std::optional<std::string> {
        if (args.size() > 1) return "";
        return std::nullopt;
    };
    return RunInFrame({kChatsUsage, kFailing}, args, out, err, words, [&] {
        const std::string folder = ChatsFolderPath(dataFolder);
        const std::string none = "No chats are recorded in " + folder + ".\n";
        if (!Exists(dataFolder, folder)) {
            if (args.empty()) out << none;
            if (!args.empty()) err << "frundak-host chats: no chats are recorded in " << folder << "\n";
            return args.empty() ? 0 : 1;
        }
        if (!args.empty()) return ShowChat(folder, args[0], out, err);
        const std::vector<std::string> names = TranscriptNames(folder);
        out << (names.empty() ? none : "Chats in " + folder + ":\n");
        for (const std::string& name : names) out << name << "\n";
        return 0;
    });
}

int RunMessagesCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                       std::ostream& err) {
    const int64_t id = args.size() == 1 ? MessageNumber(args[0]) : 0;
    const auto words = [&]() -> std::optional<std::string> {
        if (args.size() > 1) return "";
        if (args.size() == 1 && id == 0)
            return "frundak-host messages: not a message number: " + args[0] + "\n";
        return std::nullopt;
    };
    return RunInFrame({kMessagesUsage, kFailing}, args, out, err, words, [&] {
        const std::string path = MessageBasePath(dataFolder);
        const std::string none =
            "frundak-host messages: there is no message " + std::to_string(id) + " in " + dataFolder + "\n";
        if (!Exists(dataFolder, path)) {
            if (id == 0) out << "No messages in " << dataFolder << ".\n";
            if (id != 0) err << none;
            return id == 0 ? 0 : 1;
        }
        MessageBase base(path);
        if (id == 0) {
            ListMessages(base, dataFolder, out);
            return 0;
        }
        std::optional<Message> message = base.Find(id);
        if (!message) {
            err << none;
            return 1;
        }
        ShowMessage(*message, out);
        return 0;
    });
}

int RunUnlockCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err) {
    const auto words = [&]() -> std::optional<std::string> {
        if (args.empty()) return "";
        return std::nullopt;
    };
    return RunInFrame({kUnlockUsage, kFailing}, args, out, err, words, [&] {
        const std::string path = LockoutStorePath(dataFolder);
        const bool list = args.size() == 1 && args[0] == "--list";
        std::string name;
        for (const std::string& word : args)
            name += (name.empty() ? "" : " ") + word;  // NAME may be unquoted
        if (!Exists(dataFolder, path)) {
            if (list) out << "No callers are locked out in " << dataFolder << ".\n";
            if (!list) err << "frundak-host unlock: " << name << " is not locked out\n";
            return list ? 0 : 1;
        }
        if (const std::string refusal = list ? std::string() : UnlockRefusal(dataFolder, path, name);
            !refusal.empty()) {
            err << refusal;
            return 1;
        }
        try {
            LockoutStore store(path);
            if (list) {
                ListLockouts(store, dataFolder, out);
                return 0;
            }
            // The sysop types UTF-8; the names are kept in code page 437, by the same rule as callers' keys.
            if (!store.Unlock(Utf8ToCp437(name))) {
                err << "frundak-host unlock: " << name << " is not locked out\n";
                return 1;
            }
        } catch (const std::runtime_error& error) {
            // Refused by SQLite in spite of the check above (a journal left behind that it may not touch).
            if (std::string_view(error.what()).find("readonly database") == std::string_view::npos) throw;
            err << "frundak-host unlock: " << path << " cannot be changed by this user" << kUnlockTakes
                << "\n";
            return 1;
        }
        out << "Lifted the lock-out of " << name << ".\n";
        return 0;
    });
}

}  // namespace frundak::console
