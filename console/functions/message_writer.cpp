#include "functions/message_writer.h"

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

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

enum class Kept { InBase, InFallback, Lost };

// Where the base cannot take the message (a full disk, a read-only folder, a base held or damaged), the
// text goes to the fallback file beside it, or else into the host log itself, which was opened before
// the trouble began: the sysop is told where it is.
Kept KeepElsewhere(NodeIo& io, const Message& message) {
    if (auto file = KeepUnsavedMessage(message, {UnsavedMessagesPath(io.DataFolder())})) {
        io.Log(kLogError, "The message from " + message.from + " is kept in " + *file);
        return Kept::InFallback;
    }
    io.Log(kLogError, "The message from " + message.from + " could not be kept in a file; here it is:");
    const std::string block = FormatUnsavedMessage(message);
    for (std::size_t start = 0; start < block.size();) {
        const std::size_t end = block.find('\n', start);
        io.Log(kLogError, "| " + block.substr(start, end - start));
        start = end == std::string::npos ? block.size() : end + 1;
    }
    return Kept::Lost;
}

// Saves and logs.
Kept Keep(NodeIo& io, MessageBase* base, const LineEditor& editor, bool finished) {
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
        const Kept kept = Keep(io, base.get(), editor, true);
        io.Write(kept == Kept::InBase ? kSaved : kept == Kept::InFallback ? kKept : kNotSaved);
    }
    // The screen is cleared as soon as the writer returns; the caller reads the outcome first.
    io.Write(kPressKey);
    io.Flush();
    io.WaitKey();
}

}  // namespace frundak::console
