// The SSH transport: libssh's server in the node, on the socket the board accepted. The handshake,
// the authentication and the session channel run on the node's one loop: the loop waits on the socket
// for input, and for room while libssh has bytes to send or the channel's window takes more; libssh
// reads and writes (its poll, without waiting) only right after the loop found the socket ready. What
// libssh handed over meanwhile (data, the session's end) makes the loop take its next turn at once.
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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport/transport.h"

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

// Where an SSH call's login stands, as the node asks while it waits for it (node/ssh_console.h).
struct SshLogin {
    bool loggedIn = false;
    bool sysop = false;                                    // with one of the sysop's keys
    std::optional<Transport::Clock::time_point> deadline;  // none once the shell started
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

    TransportKind Kind() const override { return TransportKind::Ssh; }
    int ReadFd() const override { return socketFd; }
    int WriteFd() const override;
    void Want(io::Wants& wants, bool reading, bool writing) const override;
    // Data or the session's end that libssh handed over already.
    bool InputWaiting() const override { return !incoming.empty() || ended; }
    bool WantsWrite() const override;
    std::size_t OwnPending() const override;
    bool Send(io::OutputQueue& wire, bool room) override;
    bool Read(std::string& data, io::OutputQueue& wire) override;
    bool Expired(Clock::time_point now) const override;
    // The caller is told the session is over (an exit status, EOF, close), and the client's own close
    // is worth a moment's wait, as sshd does: a connection closed before it makes OpenSSH report that
    // the remote host closed it.
    bool BeginClose() override;
    const CallerFacts& Facts() const override { return facts; }
    // Past the authentication, and with which of the sysop's keys (its words for the log; empty: a caller).
    bool LoggedIn() const { return authenticated; }
    // When the login's time runs out (Expired says so, once, in the log); none once the shell started.
    std::optional<Clock::time_point> LoginDeadline() const {
        return shellStarted ? std::nullopt : std::optional<Clock::time_point>(loginDeadline);
    }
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
    // Lets libssh read, answer and send what it can, without waiting: only once the loop found the
    // socket ready.
    void Pump();
    void AfterPoll();
    void SayGoodbye();  // exit status, EOF and close on the channel
    void Note(const std::string& text) const;
    int LetIn(const char* user, const std::string& how, const std::string& sysop = {});
    void Refused(const std::string& what, Refusal kind = Refusal::Counted);
    void LetGo(const std::string& why, const char* toCaller);
    void NoteRefusal(const std::string& what);
    void FlushRefusals();
    void Rebase();

    SshSettings settings;
    ssh_bind bind = nullptr;
    ssh_session session = nullptr;
    ssh_event event = nullptr;
    ssh_channel channel = nullptr;
    int socketFd = -1;
    Clock::time_point loginDeadline;
    std::unique_ptr<ssh_server_callbacks_struct> serverCallbacks;
    std::unique_ptr<ssh_channel_callbacks_struct> channelCallbacks;

    std::string incoming;
    std::size_t droppedData = 0;
    CallerFacts facts{{}, true, std::nullopt, {}, false, 0, false};  // no data before the shell request
    std::string sysopKey;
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
