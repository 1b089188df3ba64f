// The node flow of one call: asks the name, tests for ANSI, and offers a small menu (P pages the sysop,
// G says goodbye). The sysop starts a chat with Alt-C at the menu, hangs up with
// Alt-H and locks the caller out with Alt-L at any time. Each page or chat is one run of the plug-in.
//
// Carrier loss: every host operation throws CarrierLost once the caller's line is gone; the exception
// goes up through the plug-in's frames (it is built with exceptions and keeps nothing across host calls)
// to the run, which ends cleanly, and the call ends. One process, one thread: nothing to hand over.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "link/node_state.h"
#include "node/call_policy.h"
#include "node/door_call.h"
#include "node/node_channels.h"
#include "node/plugin_loader.h"
#include "node/services.h"

namespace frundak::console {

// How long a caller may type nothing at the node's own prompts (0: no limit): before the name, and after.
struct IdleLimits {
    std::chrono::seconds login{120};
    std::chrono::seconds call{600};
};

class Node {
public:
    // charset: what every caller gets; without it, the caller's terminal type decides.
    Node(NodeChannels& channels, HostServices& services, const PluginFile& plugin,
         std::optional<Charset> charset);

    // Serves the one call on the socket (a node process of the board); returns the node's exit code
    // (link_socket/node_exit.h), which tells the board how the call ended.
    int ServeCall(const IncomingCall& call);
    void SetIdleLimits(IdleLimits limits) { idle = limits; }
    // Told the caller's name once they have logged in.
    void OnLogin(std::function<void(const std::string&)> told) { loggedIn = std::move(told); }
    // Runs the plug-in once for the sysop alone (no caller); returns the exit code.
    int RunLocal(const std::string& parameter);
    // Serves the one call a board handed its door: the plug-in once, the line left to the board.
    // Returns the door's exit code: 0 whenever the call was served, however it ended.
    int ServeDoor(DoorCall call);

private:
    void HandleCall(const IncomingCall& call);
    void DetectTerminal();
    std::string WaitForTerminalType();
    bool AskName();
    void TellSmallWindow();
    std::string OfferedName() const;
    void Menu();
    void ShowMenu(bool afterRun = false);
    void RunPlugin(const std::string& parameter, link::NodeState state);
    std::string ReadLine(std::size_t longest);

    // --- the call's flow, for both kinds of call (node/call_flow.cpp) ---
    // What a call settles once its line is attached (the terminal, the charset), and the rest of its
    // opening log line after the policy's label: "203.0.113.5" for a board's call.
    using CallOpening = std::function<std::string()>;
    void ServeOn(CallPolicy callPolicy, std::unique_ptr<CallerLine> line, const std::string& name,
                 const CallOpening& opening, const std::function<void()>& flow);
    bool RefuseLockedOut(const std::string& name);
    std::optional<bool> ReadLockout(const std::string& name, const std::string& address);
    void HoldForCaller();
    bool TakesCommand(SysopCommand command) const;
    void OnCallEvent(const NodeEvent& event);
    void OnClock(ClockEvent event);
    void OnStop(ClockEvent event);
    void HangUpOnCaller();
    void LockOutCaller();
    void AskBoardToHangUp();
    void LogCallEnd(StatusClock::time_point start);

    NodeChannels& channels;
    HostServices& services;
    const PluginFile& plugin;
    std::optional<Charset> forcedCharset;
    CallPolicy policy = BoardCallPolicy();
    bool inCall = false;
    int callEnd = 0;  // how the call in progress is ending, as the node's exit code says it
    IdleLimits idle;
    std::function<void(const std::string&)> loggedIn;
};

// Whether a name a caller gave is one the node takes: 1 to 35 characters, no control byte.
bool IsValidCallerName(std::string_view name);

}  // namespace frundak::console
