// Chat transcripts: a record of every chat, one text file a chat in `<data>/chats`, written as the chat
// goes so that a crash loses at most the line being typed. The file is UTF-8 text without colour codes:
//
//   Chat transcript
//   Caller:  Ann Example
//   Node:    1
//   Address: 192.0.2.7
//   Start:   2026-12-25 09:30:12 +0000
//
//   09:30:15 caller: hello sysop
//   09:30:20 sysop:  hi Ann
//
//   End:     2026-12-25 09:35:00 +0000, after 0:04:48
//
// Its name is `<date>-node<N>-<caller>.txt`, the caller's name made safe for a file name whatever it
// holds (letters and digits of ASCII and '-' kept, anything else '_', at most 32 characters); a name
// taken already gets "-2", "-3" ... before ".txt".
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace frundak::console {

std::string ChatsFolderPath(const std::string& dataFolder);

// The file's name for a chat started at that local time.
std::string TranscriptFileName(std::time_t start, int node, std::string_view caller);

// Whether a name the sysop gave can only be a file inside the chats folder: no '/', no leading '.'
// (so neither "." nor ".."), no control bytes, not empty and not too long.
bool IsPlainFileName(std::string_view name);

struct TranscriptStart {
    std::string caller;  // code page 437, as the caller gave it
    std::string address;
    int node = 0;
    std::time_t start = 0;
};

class ChatTranscript {
public:
    // Makes the chats folder (mode 0700, or 0750 where the data folder lets its group read) when it is
    // missing and a new file in it (0600, or 0640; never through a link, never over a file), with the
    // header; throws std::runtime_error with the reason.
    ChatTranscript(const std::string& dataFolder, const TranscriptStart& start);
    ~ChatTranscript();
    ChatTranscript(const ChatTranscript&) = delete;
    ChatTranscript& operator=(const ChatTranscript&) = delete;

    const std::string& Path() const { return path; }
    // Each in the file when it returns true (one write each; nothing is held back).
    bool Line(std::time_t when, bool byCaller, std::string_view text);  // text in code page 437
    bool End(std::time_t when, std::string_view length);

private:
    bool Put(const std::string& text);

    std::string path;
    int fd = -1;
};

}  // namespace frundak::console
