#include "functions/message_writer.h"

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "functions/line_editor.h"
#include "functions/message_data.h"
#include "store/message_base.h"
#include "store/message_fallback.h"

namespace frundak::console {
namespace {

constexpr char kNoBase[] =
    "\r\n\x1b[1;31mSorry, messages cannot be taken just now.\x1b[0m Press a key to go on.\r\n";
constexpr char kSaved[] = "\x1b[1;32mYour message is saved for the sysop. Thank you!\x1b[0m\r\n";
constexpr char kNotSaved[] = "\x1b[1;31mSorry, your message could not be saved.\x1b[0m\r\n";
constexpr char kKept[] =
    "\x1b[1;33mThe message base could not take your message; it is kept for the sysop.\x1b[0m\r\n";
constexpr char kKeptInLog[] =
    "\x1b[1;33mThe message base could not take your message; the log keeps it for the sysop.\x1b[0m\r\n";
// The sysop's screen only, when the log could not say it: the host's control bytes (1 red, 9 reset).
constexpr char kSysopKeptIn[] = "\x09\r\n\x01 A message the base could not take is kept in ";
constexpr char kSysopLost[] =
    "\x09\r\n\x01 A message could not be kept: the data folder and the log take nothing.";
constexpr char kSysopEnd[] = "\x09\r\n";
constexpr char kPressKey[] = "Press a key to go on.";

std::unique_ptr<MessageBase> OpenBase(NodeIo& io) {
    try {
        return std::make_unique<MessageBase>(MessageBasePath(io.DataFolder()), kNodeBusyTimeoutMs);
    } catch (const std::runtime_error& error) {
        io.Log(kLogError, std::string("message base: ") + error.what());
        return nullptr;
    }
}

Message MessageOf(const LineEditor& editor, bool finished) {
    Message message;
    message.area = editor.area;
    message.to = editor.to;
    message.from = editor.from;
    message.subject = editor.subject;
    message.written = static_cast<int64_t>(std::time(nullptr));
    message.body = EditorBody(editor);
    message.finished = finished;
    return message;
}

enum class Kept { InBase, InFile, InLog, Lost };

// Every line of the message in the log; whether the log took them all.
bool KeepInLog(NodeIo& io, const Message& message) {
    if (!io.Log(kLogError, "The message from " + message.from + " could not be kept in a file; here it is:"))
        return false;
    const std::string block = FormatUnsavedMessage(message);
    bool all = true;
    for (std::size_t start = 0; start < block.size();) {
        const std::size_t end = block.find('\n', start);
        all = io.Log(kLogError, "| " + block.substr(start, end - start)) && all;
        start = end == std::string::npos ? block.size() : end + 1;
    }
    return all;
}

// Where the base cannot take the message (a full disk, a read-only folder, a base held or damaged), the
// text goes to the fallback file beside it, else to one in the spare folder (on another disk, as a run
// folder in memory usually is), else into the host log itself, which was opened before the trouble
// began. The sysop is told where by the log, or on the screen when the log takes nothing either.
Kept KeepElsewhere(NodeIo& io, const Message& message) {
    std::vector<std::string> files{UnsavedMessagesPath(io.DataFolder())};
    if (!io.SpareFolder().empty() && io.SpareFolder() != io.DataFolder())
        files.push_back(UnsavedMessagesPath(io.SpareFolder()));
    if (auto file = KeepUnsavedMessage(message, files)) {
        if (!io.Log(kLogError, "The message from " + message.from + " is kept in " + *file))
            io.WriteLocal(kSysopKeptIn + *file + kSysopEnd);
        return Kept::InFile;
    }
    if (KeepInLog(io, message)) return Kept::InLog;
    io.WriteLocal(std::string(kSysopLost) + kSysopEnd);
    return Kept::Lost;
}

const char* CallerToldOf(Kept kept) {
    switch (kept) {
        case Kept::InBase:
            return kSaved;
        case Kept::InFile:
            return kKept;
        case Kept::InLog:
            return kKeptInLog;
        case Kept::Lost:
            break;
    }
    return kNotSaved;
}

// Saves and logs.
Kept Store(NodeIo& io, MessageBase* base, const LineEditor& editor, bool finished) {
    const Message message = MessageOf(editor, finished);
    try {
        if (base == nullptr) throw std::runtime_error("the message base could not be opened");
        int64_t id = base->Save(message);
        io.Log(kLogNote, "Message " + std::to_string(id) + " from " + editor.from + " to " + editor.to +
                             (finished ? " saved" : " saved unfinished: the line was lost"));
        return Kept::InBase;
    } catch (const std::runtime_error& error) {
        io.Log(kLogError, std::string("message base: ") + error.what());
    }
    return KeepElsewhere(io, message);
}

// Saves, logs, and tells the node a message was left.
Kept Keep(NodeIo& io, MessageBase* base, const LineEditor& editor, bool finished) {
    const Kept kept = Store(io, base, editor, finished);
    if (kept != Kept::Lost) io.TellMessageLeft(finished ? editor.subject : editor.subject + " (unfinished)");
    return kept;
}

// Keys until the caller saves or aborts; the sysop's keys type too, as on any node.
void Edit(NodeIo& io, LineEditor& editor) {
    io.Write(StartEditor(editor));
    while (editor.stage != EditorStage::Saved && editor.stage != EditorStage::Aborted) {
        io.Flush();
        NodeKey key = io.WaitKey();
        if (key.code > 0xFF) continue;  // an extended local key
        io.Write(EditorKey(editor, static_cast<uint8_t>(key.code)));
    }
}

}  // namespace

void RunMessageWriter(NodeIo& io, std::string_view data) {
    MessageData parsed = ParseMessageData(data);
    std::unique_ptr<MessageBase> base = OpenBase(io);
    if (base == nullptr) {
        io.Write(kNoBase);
        io.Flush();
        io.WaitKey();
        return;
    }
    LineEditor editor;
    editor.area = parsed.area;
    editor.to = parsed.to;
    editor.from = io.CallerName();
    editor.subject = parsed.subject;
    try {
        Edit(io, editor);
    } catch (const CarrierLost&) {
        if (EditorHasText(editor)) Keep(io, base.get(), editor, false);
        throw;
    }
    if (editor.stage == EditorStage::Aborted) {
        io.Log(kLogNote, editor.from + " aborted a message to " + editor.to);
    } else {
        io.Write(CallerToldOf(Keep(io, base.get(), editor, true)));
    }
    // The screen is cleared as soon as the writer returns; the caller reads the outcome first.
    io.Write(kPressKey);
    io.Flush();
    io.WaitKey();
}

}  // namespace frundak::console
