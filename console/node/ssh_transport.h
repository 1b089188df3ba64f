// The SSH transport: libssh's server in the node, on the socket the board accepted. The handshake,
// the authentication and the session channel run in the node's one poll loop: the loop waits on an
// epoll descriptor that holds the socket and a wake-up of the transport's own (data already taken
// from libssh, a fault to report), and on the socket for room while libssh has bytes to send or the
// channel's window takes more.
//
// The board has no accounts: `none`, any password, keyboard-interactive and any public key let the caller
// in to the same name prompt as a telnet caller (SSH here is privacy on the wire, not identity). A
// password is never kept. The one identity is the sysop's key (SshSettings::sysopKeys): a listed key
// whose signature verifies makes the call the sysop's console (node/ssh_console.h). One session channel, a
// pty and a shell; exec, subsystems, environment beyond TERM and LANG, forwarding, X11, the agent and a
// second channel are refused. The handshake and the authentication finish within the login limit, and a
// caller refused too often is let go, before the login or after it. A burst of refusals is logged as one
// line.
//
// What libssh sends of its own (window adjusts, refusals, a key re-exchange) counts as the transport's
// pending output (OwnPending); past kOwnHeld the caller's requests are read no further until the caller
// takes some, so that a caller who sends and never reads cannot make the node queue without bound.
//
// libssh tells some things only in its log (the name of a channel request it has no kind for, an
// authentication request it drops without an answer): the transport reads its log lines for those
// and for nothing else; none is kept or shown.
#pragma once

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/transport.h"

namespace frundak::console {

// A public key a caller offered, as the sysop's keys tell it: its fingerprint for the log, and when it is
// one of them, the words the log names it by ("SHA256:... (sysop_keys line 2, ann@phone)").
struct SshOfferedKey {
    std::string fingerprint;
    std::string sysop;  // empty: no key of the sysop's
};

// The sysop's keys as the transport asks about them. With a key listed, clients are asked for their keys
// first (`none` is refused, and so is the offer of a key that is not listed, neither counted), so that a
// client offers each of its keys before it logs in without one by keyboard-interactive (no prompts) or
// a password, either of which still lets any caller in.
struct SshSysopKeys {
    bool listed = false;
    std::function<SshOfferedKey(ssh_key)> identify;  // may be empty: no key is the sysop's
};

struct SshSettings {
    std::string dataFolder;  // where the host keys are (node/ssh_host_keys.h)
    // Adds the older algorithms some BBS terminals still need (SHA-1 key exchange, ssh-rsa, CBC, HMAC-SHA1).
    bool legacy = false;
    std::chrono::seconds loginLimit{20};        // from connect to the shell
    int mostRefusals = 3;                       // failed or refused authentications before the call ends
    int mostLaterRefusals = 10;                 // refused requests after the login before the call ends
    std::function<void(std::string_view)> log;  // a note for the node's log; may be empty
    std::function<void()> authenticated;        // once the caller is in; may be empty
    SshSysopKeys sysopKeys;
};

class SshTransport : public Transport {
public:
    static constexpr std::size_t kDataHeld = 64 * 1024;  // caller data not yet taken; more is dropped
    // libssh's own output past this: the caller's requests wait in the socket until the caller reads.
    static constexpr std::size_t kOwnHeld = 64 * 1024;

    // Takes the socket (closed with the transport, or at once when this fails). Null with *error set
    // when the session cannot begin (a host key unreadable, an algorithm libssh lacks).
    static std::unique_ptr<SshTransport> Accept(int fd, const SshSettings& settings, std::string* error);
    ~SshTransport() override;
    SshTransport(const SshTransport&) = delete;
    SshTransport& operator=(const SshTransport&) = delete;

    int ReadFd() const override { return epollFd; }
    int WriteFd() const override;
    bool WantsWrite() const override;
    std::size_t OwnPending() const override;
    bool Flush() override;
    ssize_t Write(const char* bytes, std::size_t size) override;
    bool Read(std::string& data, std::string& wire) override;
    std::optional<Clock::time_point> Deadline() const override;
    bool Expired(Clock::time_point now) const override;
    std::string TerminalType() const override { return terminalType; }
    std::optional<WindowSize> Window() const override { return window; }
    bool Carrier() const override { return shellStarted; }
    const char* Name() const override { return "ssh"; }
    std::string UserName() const override { return userName; }
    // Past the authentication, and with which of the sysop's keys (its words for the log; empty: a caller).
    bool LoggedIn() const { return authenticated; }
    const std::string& SysopKey() const { return sysopKey; }

    // libssh's callbacks, reached through the userdata pointer.
    int OnAuthNone(const char* user);
    int OnAuthPassword(const char* user);
    int OnAuthPublicKey(const char* user, ssh_key key, char signatureState);
    ssh_channel OnSessionChannel();
    int OnMessage(ssh_message message);
    int OnData(const void* bytes, uint32_t length);
    void OnEnd(const char* why);
    int OnPty(const char* term, int columns, int rows);
    int OnWindowChange(int columns, int rows);
    int OnShell();
    int OnEnv(const char* name, const char* value);
    int OnRefused(const std::string& what);
    ssh_string OnGssapi();
    void OnLibsshLog(std::string_view function, std::string_view text);

private:
    // A probe is what a client sends unasked and expects to be refused (a window probe): answered,
    // logged once, never counted against the caller.
    enum class Refusal { Counted, Probe };

    SshTransport() = default;
    bool Begin(int fd, const SshSettings& settings, std::string* error);
    void Pump();  // lets libssh read, answer and send what it can, without waiting
    void AfterPoll();
    void Wake();  // the loop is to take a turn though the socket shows nothing
    void Note(const std::string& text) const;
    int LetIn(const char* user, const std::string& how, const std::string& sysop = {});
    void Refused(const std::string& what, Refusal kind = Refusal::Counted);
    void LetGo(const std::string& why, const char* toCaller);
    void NoteRefusal(const std::string& what);
    void FlushRefusals();
    void Rebase();
    void WatchSocket();
    bool SocketReady() const;

    SshSettings settings;
    ssh_bind bind = nullptr;
    ssh_session session = nullptr;
    ssh_event event = nullptr;
    ssh_channel channel = nullptr;
    int socketFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    Clock::time_point loginDeadline;
    std::unique_ptr<ssh_server_callbacks_struct> serverCallbacks;
    std::unique_ptr<ssh_channel_callbacks_struct> channelCallbacks;

    std::string incoming;
    std::size_t droppedData = 0;
    std::string userName;
    std::string sysopKey;
    std::string terminalType;
    std::optional<WindowSize> window;
    bool authenticated = false;
    bool ptyGiven = false;
    bool shellStarted = false;
    bool ended = false;     // the caller hung up, the channel closed, or the transport gave up
    bool closing = false;   // the node ends the session
    int refusals = 0;       // before the login
    int laterRefusals = 0;  // after it

    // What libssh has queued and written: its own pending output is their difference, counted from the
    // last time it had nothing pending (base).
    ssh_counter_struct socketCounter{};
    ssh_counter_struct packetCounter{};
    struct {
        uint64_t packets = 0;
        uint64_t payload = 0;
        uint64_t written = 0;
    } base;
    bool socketWatched = true;  // the caller's socket is in the epoll set for input

    // Authentication requests libssh read, and those it passed on: the difference went unanswered.
    int authRequestsSeen = 0;
    int authRequestsAnswered = 0;
    std::string droppedAuth;         // what libssh said of the one it dropped
    std::string authMethod;          // the method of the last one
    std::string channelRequestName;  // the last channel request libssh read

    // The refusals after the first of a burst, logged as one line when it is over.
    struct {
        bool open = false;
        Clock::time_point first;
        Clock::time_point last;
        std::size_t more = 0;
        std::vector<std::pair<std::string, std::size_t>> kinds;
        std::size_t otherKinds = 0;
    } burst;
    std::vector<std::string> probesNoted;
};

}  // namespace frundak::console
