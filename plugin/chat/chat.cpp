// The chat: the screen is built once, then every key is polled, offered to the commands and otherwise
// typed into the pane of the side it came from.
#include "chat/chat.h"

#include <cstdint>
#include <cstring>

#include "chat/commands.h"
#include "chat/window.h"
#include "host/host.h"
#include "screens/frames.h"
#include "screens/logo.h"
#include "screens/styled.h"
#include "term/screen.h"

namespace frundak {
namespace {

constexpr char kDisplayOff[] = "OFF /Q";

// Draws the greeting on row 3 in the session's font mode and stores it as sysopPane's first line.
void WriteGreeting(const ChatConfig& config, ChatSession& session) {
    const std::size_t length = std::strlen(config.Greet);
    for (std::size_t i = 0; i < length; ++i) {
        PutStyledChar(config, static_cast<int16_t>(i + 1), kSysopFirstRow,
                      static_cast<uint8_t>(config.Greet[i]), session.fontMode, kSysopSelector);
    }
    // Copied verbatim: a "%" in the greeting stays a "%".
    std::memcpy(session.sysopPane.lines[0], config.Greet, length + 1);
    session.sysopPane.cursorColumn = 1;
    session.sysopPane.cursorLine = 2;
}

ChatSession SetUpChat(const ChatConfig& config) {
    HostMenuFunction(HostFunctionDisplay, kDisplayOff);  // off for the whole chat
    SetColour(kWhite);
    ClearScreen();
    DrawChatFrames(config, config.Gravok1);
    PlayLogo(config);
    ChatSession session = MakeChatSession(config);
    MoveCursor(1, kSysopFirstRow);
    if (config.Greet[0] != '\0') WriteGreeting(config, session);
    MoveCursor(session.sysopPane.cursorColumn,
               static_cast<int16_t>(session.sysopPane.cursorLine + kSysopFirstRow - 1));
    return session;
}

// The caller's keys always go to callerPane; the sysop's too while typeAsCaller is on.
ChatWindow& TypingPane(ChatSession& session) {
    if (HostLastKeyRemote() != 0 || session.typeAsCaller == 1) return session.callerPane;
    return session.sysopPane;
}

}  // namespace

void RunChat(const ChatConfig& config) {
    ChatSession session = SetUpChat(config);
    for (;;) {
        // Widened with its sign: bytes 0x80..0xFF become negative and match no command.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        session.key = static_cast<int16_t>(HostPollKey());
        if (session.key == 0) continue;
        const CommandResult result = DispatchCommand(config, session, session.key);
        if (result == CommandResult::ChatOver) return;
        if (result == CommandResult::NotCommand) {
            TypeKey(config, TypingPane(session), static_cast<uint8_t>(session.key & 0xFF), session.fontMode);
        }
    }
}

// HostLastKeyRemote is asked in each test: exactly one of the two moves is made.
void PlaceCursor(const ChatSession& session) {
    if (HostLastKeyRemote() == 0 && session.typeAsCaller != 1) {
        MoveCursor(session.sysopPane.cursorColumn,
                   static_cast<int16_t>(session.sysopPane.cursorLine + kSysopFirstRow - 1));
    }
    if (HostLastKeyRemote() != 0 || session.typeAsCaller == 1) {
        MoveCursor(session.callerPane.cursorColumn,
                   static_cast<int16_t>(session.callerPane.cursorLine + kCallerFirstRow - 1));
    }
}

void RepaintChatScreen(const ChatConfig& config, const ChatSession& session) {
    ClearScreen();
    DrawChatFrames(config, SysopName(config, session));
    PlayLogo(config);
    RedrawPane(session.sysopPane, session.fontMode);
    RedrawPane(session.callerPane, session.fontMode);
    PlaceCursor(session);
}

}  // namespace frundak
