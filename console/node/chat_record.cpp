#include "node/chat_record.h"

#include <ctime>
#include <stdexcept>

#include "node/status_line.h"

namespace frundak::console {

ChatRecord::ChatRecord(ChatRecordSettings value, NodeIo& ioRef) : settings(std::move(value)), io(ioRef) {}

ChatRecord::~ChatRecord() { Ended(); }

void ChatRecord::Started() {
    Ended();
    lines = ChatLines{};
    start = KeyClock::now();
    try {
        file = std::make_unique<ChatTranscript>(
            settings.dataFolder,
            TranscriptStart{io.CallerName(), io.CallerAddress(), settings.node, std::time(nullptr)});
        io.Log(kLogNote, "The chat with " + io.CallerName() + " is recorded in " + file->Path());
    } catch (const std::runtime_error& error) {
        io.Log(kLogError, std::string("The chat is not recorded: ") + error.what());
    }
}

void ChatRecord::Key(const NodeKey& key) {
    if (!file || key.code > 0xFF) return;
    if (auto line = FollowChatKey(lines, key.side, static_cast<uint8_t>(key.code))) Write(*line);
}

void ChatRecord::Ended() {
    if (!file) return;
    for (const ChatLine& line : FinishChatLines(lines)) Write(line);
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(KeyClock::now() - start);
    if (file && !file->End(std::time(nullptr), FormatDuration(length))) Stop("its end cannot be written");
    file.reset();
}

void ChatRecord::Write(const ChatLine& line) {
    if (file && !file->Line(std::time(nullptr), line.side == KeySide::Caller, line.text))
        Stop("a line cannot be written");
}

void ChatRecord::Stop(const std::string& why) {
    io.Log(kLogError, "The chat's transcript " + file->Path() + " stops here: " + why);
    file.reset();
}

}  // namespace frundak::console
