// The node's chat transcript: told when the plug-in's chat starts, each key either side types in it,
// and when it ends, it follows the typed lines (node/chat_lines.h) and writes each finished one to the
// chat's file (store/chat_transcript.h) at once. A file that cannot be made or written costs the
// transcript, never the chat: the log says so.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "functions/node_io.h"
#include "node/chat_lines.h"
#include "node/node_events.h"
#include "store/chat_transcript.h"

namespace frundak::console {

struct ChatRecordSettings {
    std::string dataFolder;
    int node = 0;
};

class ChatRecord {
public:
    ChatRecord(ChatRecordSettings settings, NodeIo& io);
    ~ChatRecord();
    ChatRecord(const ChatRecord&) = delete;
    ChatRecord& operator=(const ChatRecord&) = delete;

    void Started();
    void Key(const NodeKey& key);
    void Ended();  // also when the line was lost; once a chat, whatever calls it again

private:
    void Write(const ChatLine& line);
    void Stop(const std::string& why);

    ChatRecordSettings settings;
    NodeIo& io;
    std::unique_ptr<ChatTranscript> file;
    ChatLines lines;
    KeyClock::time_point start{};
};

}  // namespace frundak::console
