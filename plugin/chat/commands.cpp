// The sysop commands. A key is compared with the table in order; the first row whose code matches and
// whose guard holds is carried out. A key that matches a code but fails its guard goes on through the
// later rows and, matching none, is typed (typing ignores control bytes, so it has no effect).
#include "chat/commands.h"

#include "chat/chat.h"
#include "chat/dump.h"
#include "chat/window.h"
#include "host/host.h"
#include "screens/exit_banner.h"
#include "screens/frames.h"
#include "screens/help.h"
#include "screens/styled.h"
#include "term/keyboard.h"
#include "term/screen.h"

namespace frundak {
namespace {

constexpr int16_t kCtrlC = 3;
constexpr int16_t kCtrlD = 4;
constexpr int16_t kCtrlF = 6;
constexpr int16_t kTab = 9;
constexpr int16_t kCtrlR = 18;
constexpr int16_t kCtrlS = 19;
constexpr int16_t kCtrlT = 20;
constexpr int16_t kCtrlU = 21;
constexpr int16_t kCtrlZ = 26;
constexpr int16_t kEsc = 27;

constexpr char kDisplayOn[] = "ON /Q";
constexpr char kDisplayOff[] = "OFF /Q";
constexpr char kSendFileData[] = "/a";

// The file prompt; \x04 and \x07 are the host's own colour bytes, passed on unchanged.
constexpr char kShowFileTitle[] = "\x04 \xfe \x07View Text / ANSI file\n\n";
constexpr char kShowFilePrompt[] =
    "\x04 \xfe \x07"
    "Enter FileName ";
constexpr int kFileNameMax = 55;
constexpr int kLineInputPlain = 0;

constexpr int16_t kLastFontMode = 5;
constexpr int16_t kBarWipeSteps = 79;
constexpr int16_t kTitleBarRow = 1;
constexpr int16_t kStatusBarRow = 13;
constexpr uint8_t kCarriageReturn = 13;

int16_t SysopCursorRow(const ChatSession& session) {
    return static_cast<int16_t>(session.sysopPane.cursorLine + kSysopFirstRow - 1);
}

int16_t CallerCursorRow(const ChatSession& session) {
    return static_cast<int16_t>(session.callerPane.cursorLine + kCallerFirstRow - 1);
}

void SendFile(const ChatConfig& config, ChatSession& session) {
    ClearScreen();
    HostMenuFunction(HostFunctionSendFile, kSendFileData);
    RepaintChatScreen(config, session);
}

void DumpScreen(const ChatConfig&, ChatSession& session) { WriteScreenDump(session); }

// The host shows the file with its display feature on; the name goes to it exactly as typed.
void ShowFile(const ChatConfig& config, ChatSession& session) {
    ClearScreen();
    HostPrintf(kShowFileTitle);
    HostPrintf(kShowFilePrompt);
    char fileName[kFileNameMax + 1];
    HostInputLine(fileName, kFileNameMax, kLineInputPlain);
    HostMenuFunction(HostFunctionDisplay, kDisplayOn);
    ClearScreen();
    HostMenuFunction(HostFunctionShowFile, fileName);
    HostMenuFunction(HostFunctionDisplay, kDisplayOff);
    HostPrintf("\t");
    RepaintChatScreen(config, session);
}

// The caller never sees the help box: remote output is off until the chat screen is rebuilt.
void ShowHelp(const ChatConfig& config, ChatSession& session) {
    HostSetRemoteOutput(0);
    ShowHelpWindow();
    RepaintChatScreen(config, session);
    HostSetRemoteOutput(1);
}

void ToggleTypeAsCaller(const ChatConfig&, ChatSession& session) {
    session.typeAsCaller = static_cast<int16_t>(-session.typeAsCaller);
    if (session.typeAsCaller == 1) {
        MoveCursor(session.callerPane.cursorColumn, CallerCursorRow(session));
    } else {
        MoveCursor(session.sysopPane.cursorColumn, SysopCursorRow(session));
    }
}

// Frames, titles and bars stay; only the pane text changes style.
void NextFont(const ChatConfig&, ChatSession& session) {
    const int next = session.fontMode + 1;
    session.fontMode = static_cast<int16_t>(next > kLastFontMode ? 1 : next);
    SetColour(kWhite);
    RedrawPane(session.sysopPane, session.fontMode);
    RedrawPane(session.callerPane, session.fontMode);
    PlaceCursor(session);
}

void Repaint(const ChatConfig& config, ChatSession& session) { RepaintChatScreen(config, session); }

void ClearPaneAndRows(ChatWindow& pane) {
    for (int16_t line = 0; line < kPaneLines; ++line) {
        MoveCursor(1, static_cast<int16_t>(pane.firstRow + line));
        HostClearEol();
        MoveCursor(1, pane.firstRow);
    }
    ClearPane(pane);
}

// Clears the pane of the side that pressed the key; the two tests exclude each other.
void ClearYourWindow(const ChatConfig&, ChatSession& session) {
    SetColour(kWhite);
    if (HostLastKeyRemote() == 0 && session.typeAsCaller != 1) ClearPaneAndRows(session.sysopPane);
    if (HostLastKeyRemote() != 0 || session.typeAsCaller == 1) ClearPaneAndRows(session.callerPane);
}

void SwitchSysopName(const ChatConfig& config, ChatSession& session) {
    const int next = session.nameChoice + 1;
    session.nameChoice = static_cast<int16_t>(next > 2 ? 1 : next);
    RetitleSysopPane(config, SysopName(config, session));
    MoveCursor(session.sysopPane.cursorColumn, SysopCursorRow(session));
}

// Wipes the title bar from the left and the status bar from the right in step, plays the banner and
// leaves one carriage return on the local keyboard for whatever reads it next.
void EndChat(const ChatConfig& config, ChatSession&) {
    for (int16_t i = 1; i <= kBarWipeSteps; ++i) {
        MoveCursor(i, kTitleBarRow);
        HostPrintf(" ");
        MoveCursor(static_cast<int16_t>(80 - i), kStatusBarRow);
        HostPrintf(" ");
        BusyWait(config.delay);
    }
    HostMenuFunction(HostFunctionDisplay, kDisplayOn);
    PlayExitBanner(config, kExitBanner);
    HostChatEnd();
    FlushKeyboard();
    StuffKey(kCarriageReturn);
}

enum class Guard {
    Either,      // whichever side pressed it
    Sysop,       // the local keyboard only
    RemoteExit,  // the caller, when the remoteexit setting allows it
};

struct Command {
    int16_t code;
    Guard guard;
    void (*run)(const ChatConfig&, ChatSession&);
    CommandResult outcome;
};

constexpr Command kCommands[] = {
    {kCtrlF, Guard::Sysop, SendFile, CommandResult::Done},
    {kCtrlD, Guard::Sysop, DumpScreen, CommandResult::Done},
    {kCtrlT, Guard::Sysop, ShowFile, CommandResult::Done},
    {kCtrlZ, Guard::Sysop, ShowHelp, CommandResult::Done},
    {kCtrlU, Guard::Sysop, ToggleTypeAsCaller, CommandResult::Done},
    {kTab, Guard::Either, NextFont, CommandResult::Done},
    {kCtrlR, Guard::Either, Repaint, CommandResult::Done},
    {kCtrlC, Guard::Either, ClearYourWindow, CommandResult::Done},
    {kCtrlS, Guard::Sysop, SwitchSysopName, CommandResult::Done},
    {kEsc, Guard::Sysop, EndChat, CommandResult::ChatOver},
    {kEsc, Guard::RemoteExit, EndChat, CommandResult::ChatOver},
};

// Asked afresh at every test: the host reports on the most recent key it read.
bool GuardHolds(const ChatConfig& config, Guard guard) {
    switch (guard) {
        case Guard::Either:
            return true;
        case Guard::Sysop:
            return HostLastKeyRemote() == 0;
        case Guard::RemoteExit:
            return HostLastKeyRemote() != 0 && config.remoteexit;
    }
    return false;
}

}  // namespace

CommandResult DispatchCommand(const ChatConfig& config, ChatSession& session, int16_t key) {
    for (const Command& command : kCommands) {
        if (command.code != key || !GuardHolds(config, command.guard)) continue;
        command.run(config, session);
        return command.outcome;
    }
    return CommandResult::NotCommand;
}

}  // namespace frundak
