#include "functions/message_writer.h"

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "functions/line_editor.h"
#include "functions/message_data.h"
#include "store/message_base.h"

namespace frundak::console {
namespace {

constexpr char kNoBase[] =
    "\r\n\x1b[1;31mSorry, messages cannot be taken just now.\x1b[0m Press a key to go on.\r\n";
constexpr char kSaved[] = "\x1b[1;32mYour message is saved for the sysop. Thank you!\x1b[0m\r\n";
constexpr char kNotSaved[] = "\x1b[1;31mSorry, your message could not be saved.\x1b[0m\r\n";
constexpr char kPressKey[] = "Press a key to go on.";

std::unique_ptr<MessageBase> OpenBase(NodeIo& io) {
    try {
        return std::make_unique<MessageBase>(MessageBasePath(io.DataFolder()));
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

// Saves and logs; false when the base refused it.
bool Keep(NodeIo& io, MessageBase& base, const LineEditor& editor, bool finished) {
    try {
        int64_t id = base.Save(MessageOf(editor, finished));
        io.Log(kLogNote, "Message " + std::to_string(id) + " from " + editor.from + " to " + editor.to +
                             (finished ? " saved" : " saved unfinished: the line was lost"));
        return true;
    } catch (const std::runtime_error& error) {
        io.Log(kLogError, std::string("message base: ") + error.what());
        return false;
    }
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
        if (EditorHasText(editor)) Keep(io, *base, editor, false);
        throw;
    }
    if (editor.stage == EditorStage::Aborted) {
        io.Log(kLogNote, editor.from + " aborted a message to " + editor.to);
    } else {
        io.Write(Keep(io, *base, editor, true) ? kSaved : kNotSaved);
    }
    // The screen is cleared as soon as the writer returns; the caller reads the outcome first.
    io.Write(kPressKey);
    io.Flush();
    io.WaitKey();
}

}  // namespace frundak::console
