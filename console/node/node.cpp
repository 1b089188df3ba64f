#include "node/node.h"

#include <algorithm>

#include "codec/text.h"
#include "functions/line_input.h"
#include "link_socket/node_exit.h"
#include "node/stop_signal.h"

namespace frundak::console {
namespace {

constexpr std::size_t kLongestName = HOST_USER_NAME_SIZE - 1;
constexpr int kNameTries = 3;
constexpr std::chrono::milliseconds kTerminalTypeWait{500};
constexpr std::chrono::milliseconds kAnsiProbeWait{1000};
constexpr char kLocalUser[] = "Sysop";
constexpr int kCallerColumns = 80;  // the plug-in's screen
constexpr int kCallerRows = 25;

// The node's texts, in code page 437 with the host's control bytes (12 clears, 1..7 colour, 9 resets).
constexpr char kTitle[] = "\x0c\x06 Frundak node\x09\n\n";
// Asks the caller's terminal where its cursor is; a plain terminal shows the bytes, which the carriage
// return and the blanks wipe again.
constexpr char kAnsiProbe[] = "\x1b[6n\r    \r";
// The name prompt: the question, then the colour of the answer; with a name to take by Enter alone,
// "(Enter for NAME) " between the two.
constexpr char kNameQuestion[] = "\x03 What is your name? ";
constexpr char kNameAnswer[] = "\x07";
constexpr char kNameAgain[] = "\x09\n\x01 A name of 1 to 35 letters, please.\x09\n";
constexpr char kNoName[] = "\x09\n Goodbye.\n";
constexpr char kHello[] = " Hello, ";
// "P" and "G" follow their colour byte directly: neither is a hex digit.
constexpr char kMenuItems[] =
    ".\n\n \x07P\x09  Page the sysop\n \x07G\x09  Goodbye\n\n \x03Your choice: \x09";
constexpr char kGoodbye[] = "G\n\n Goodbye, ";
constexpr char kGoodbyeEnd[] = ". Call again!\n";

}  // namespace

bool IsValidCallerName(std::string_view name) {
    if (name.empty() || name.size() > kLongestName) return false;
    if (name.find_first_not_of(' ') == std::string_view::npos) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char ch) { return IsPrintable(static_cast<uint8_t>(ch)); });
}

Node::Node(NodeChannels& channelsRef, HostServices& servicesRef, const PluginFile& pluginRef,
           std::optional<Charset> charset)
    : channels(channelsRef), services(servicesRef), plugin(pluginRef), forcedCharset(charset) {
    channels.SetCallEvents(CallEvents{[this](SysopCommand command) { return TakesCommand(command); },
                                      [this](const NodeEvent& event) { OnCallEvent(event); }});
}

int Node::RunLocal(const std::string& parameter) {
    ResetCallRecord(services.Call(), kLocalUser, true);
    channels.SetCallerName(kLocalUser);
    channels.Status().SetVisible(true);
    channels.Status().SetInfo(
        StatusInfo{kLocalUser, parameter.empty() ? link::NodeState::Chat : link::NodeState::PagingTheSysop,
                   StatusClock::now(), true});
    channels.Log(kLogNote, "Local run of the plug-in" + (parameter.empty() ? "" : " with " + parameter));
    RunPlugin(parameter, parameter.empty() ? link::NodeState::Chat : link::NodeState::PagingTheSysop);
    return 0;
}

int Node::ServeCall(const IncomingCall& call) {
    HandleCall(call);
    return StopRequested() ? kNodeExitStopped : callEnd;
}

// A board's call: the lock-outs by address, the terminal, the name, the lock-outs by name, the menu.
void Node::HandleCall(const IncomingCall& call) {
    callEnd = kNodeExitLostLine;
    channels.SetIdleLimit(idle.login);
    auto line = call.transport ? std::make_unique<CallerLine>(call.transport(), call.address)
                               : std::make_unique<CallerLine>(call.fd, call.address);
    ServeOn(
        BoardCallPolicy(), std::move(line), "", [this] { return channels.CallerAddress(); },
        [this] {
            if (RefuseLockedOut("")) return;
            DetectTerminal();
            if (!AskName() || RefuseLockedOut(channels.CallerName())) return;
            ResetCallRecord(services.Call(), channels.CallerName(), channels.CursorReported());
            Menu();
        });
}

// The terminal type settles the character set; the answer to a cursor-position request, ANSI.
void Node::DetectTerminal() {
    const std::string type = WaitForTerminalType();
    const Charset charset = CharsetOfTerminal(forcedCharset, type);
    channels.SetCallerCharset(charset);
    channels.SendCallerSequence(kAnsiProbe);
    channels.PumpUntil(KeyClock::now() + kAnsiProbeWait, [this] { return channels.CursorReported(); });
    channels.CheckCarrier();
    const bool ansi = channels.CursorReported();
    channels.SetCallerAnsi(ansi);
    channels.Log(kLogNote, "Terminal " + (type.empty() ? std::string("(no type)") : type) + ": " +
                               std::string(CharsetName(charset)) + (ansi ? ", ANSI" : ", no ANSI"));
}

// The telnet caller's answer to the terminal-type question, waited for a moment; empty without one.
std::string Node::WaitForTerminalType() {
    channels.Flush();
    // An SSH caller's terminal is known once the session is open; its handshake has a time limit of its own.
    channels.PumpUntil(KeyClock::time_point::max(), [this] {
        return channels.CallerTransport() == nullptr || channels.CallerTransport()->Carrier();
    });
    channels.PumpUntil(KeyClock::now() + kTerminalTypeWait, [this] {
        return channels.CallerTransport() == nullptr || channels.CallerTransport()->TerminalTypeSettled();
    });
    return channels.CallerTransport() != nullptr ? channels.CallerTransport()->TerminalType() : "";
}

// A window smaller than the plug-in's screen loses rows of it: the caller hears why, once a call.
void Node::TellSmallWindow() {
    const Transport* transport = channels.CallerTransport();
    const std::optional<WindowSize> window = transport != nullptr ? transport->Window() : std::nullopt;
    if (!window || window->columns == 0 || window->rows == 0) return;
    if (window->columns >= kCallerColumns && window->rows >= kCallerRows) return;
    channels.Write("\x01 Your window is " + std::to_string(window->columns) + " x " +
                   std::to_string(window->rows) + "; the chat needs " + std::to_string(kCallerColumns) +
                   " x " + std::to_string(kCallerRows) + ".\x09\n\n");
}

// The name an SSH caller gave at the authentication, when it would do as an answer to the name
// prompt: printable ASCII only, since the client's character set is not known for it.
std::string Node::OfferedName() const {
    const Transport* transport = channels.CallerTransport();
    if (transport == nullptr) return {};
    const std::string name(Trimmed(transport->UserName()));
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char ch) { return IsPrintableAscii(static_cast<uint8_t>(ch)); });
    return ascii && IsValidCallerName(name) ? name : std::string();
}

bool Node::AskName() {
    channels.Write(kTitle);
    TellSmallWindow();
    const std::string offered = OfferedName();
    const std::string prompt =
        kNameQuestion + (offered.empty() ? std::string() : "(Enter for " + offered + ") ") + kNameAnswer;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        channels.Write(prompt);
        std::string name(Trimmed(ReadLine(kLongestName)));
        if (name.empty()) name = offered;
        if (IsValidCallerName(name)) {
            channels.Write("\x09\n");
            channels.SetCallerName(name);
            channels.SetIdleLimit(idle.call);
            if (loggedIn) loggedIn(name);
            channels.Status().SetInfo(
                StatusInfo{name, link::NodeState::Menu, channels.Status().Info().online, true});
            channels.Log(kLogNote, name + " logged in from " + channels.CallerAddress());
            return true;
        }
        channels.Write(kNameAgain);
    }
    channels.Write(kNoName);
    callEnd = kNodeExitGoodbye;
    channels.HangUp("");
    return false;
}

// Typed and echoed at the cursor by either side.
std::string Node::ReadLine(std::size_t longest) {
    const LineRules rules{longest};
    std::string line;
    for (LineStep step; step.event != LineEvent::Entered;) {
        step = LineKey(line, rules, channels.WaitKey().code);
        if (!step.echo.empty()) channels.Write(step.echo);
    }
    return line;
}

// After a run, a caller without ANSI keeps the plug-in's last words on the screen (its refusal): the
// menu follows them instead of clearing them away.
void Node::ShowMenu(bool afterRun) {
    channels.Status().SetState(link::NodeState::Menu);
    const std::string title =
        afterRun && !channels.CursorReported() ? "\n" + std::string(kTitle + 1) : kTitle;
    channels.Write(title + kHello + channels.CallerName() + kMenuItems);
}

void Node::Menu() {
    ShowMenu();
    for (;;) {
        const NodeKey key = channels.WaitKey();
        if (key.side == KeySide::Local && SysopCommandOf(key.code) == SysopCommand::Chat) {
            RunPlugin("", link::NodeState::Chat);
            ShowMenu(true);
            continue;
        }
        if (key.code > 0xFF) continue;
        const char choice = Upper(std::string(1, static_cast<char>(key.code)))[0];
        if (choice == 'P') {
            RunPlugin("page", link::NodeState::PagingTheSysop);
            ShowMenu(true);
        } else if (choice == 'G') {
            channels.Write(kGoodbye + channels.CallerName() + kGoodbyeEnd);
            channels.Log(kLogNote, channels.CallerName() + " said goodbye");
            callEnd = kNodeExitGoodbye;
            channels.HangUp("");
            return;
        }
        // any other key, such as the carriage return the chat leaves behind, is no choice
    }
}

// A page the sysop cannot take now is the host's to turn away, before the plug-in's dialogue begins.
void Node::RunPlugin(const std::string& parameter, link::NodeState state) {
    const bool page = EqualsIgnoringCase(parameter, "page");
    services.BeginRun(page);
    channels.Status().SetState(state);
    std::string name = plugin.Name();
    std::string argument = parameter;
    char* argv[] = {name.data(), argument.data(), nullptr};
    try {
        if (!page || !services.TurnAwayPage(name)) plugin.Main(2, argv);
    } catch (const CarrierLost&) {
        services.EndRun(true);
        throw;
    } catch (const std::exception& error) {
        channels.Log(kLogError, std::string("The plug-in's run ended in an error: ") + error.what());
    }
    services.EndRun();
}

}  // namespace frundak::console
