#include "transport/ssh_transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "codec/text.h"
#include "transport/ssh_host_keys.h"

namespace frundak::console {
namespace {

constexpr std::size_t kLongestWrite = 32 * 1024;  // one channel write; the window bounds it too
// The most a packet adds to its payload on the wire (length, padding length, padding, MAC): the
// estimate of libssh's pending output is never below what it holds.
constexpr uint64_t kPacketOverhead = 96;
constexpr auto kRefusalBurst = std::chrono::seconds(5);  // refusals closer than this are one burst
constexpr std::size_t kBurstKindsNamed = 3;

// The modern set is written out rather than left to libssh's defaults, so that no SHA-1 algorithm is
// offered unless asked for; the legacy set adds what SyncTERM, NetRunner and old PuTTY need.
constexpr char kKeyExchange[] =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,"
    "ecdh-sha2-nistp521,diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,"
    "diffie-hellman-group14-sha256";
constexpr char kLegacyKeyExchange[] = ",diffie-hellman-group14-sha1";
constexpr char kHostKeyAlgorithms[] = "ssh-ed25519,rsa-sha2-512,rsa-sha2-256";
constexpr char kLegacyHostKeyAlgorithms[] = ",ssh-rsa";
constexpr char kCiphers[] =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,"
    "aes128-ctr";
constexpr char kLegacyCiphers[] = ",aes256-cbc,aes128-cbc";
constexpr char kMacs[] =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";
constexpr char kLegacyMacs[] = ",hmac-sha1";

SshTransport& Self(void* userdata) { return *static_cast<SshTransport*>(userdata); }

int AuthNone(ssh_session, const char* user, void* userdata) { return Self(userdata).OnAuthNone(user); }
int AuthPassword(ssh_session, const char* user, const char*, void* userdata) {
    return Self(userdata).OnAuthPassword(user);  // the password itself goes nowhere
}
int AuthPublicKey(ssh_session, const char* user, ssh_key_struct* key, char state, void* userdata) {
    return Self(userdata).OnAuthPublicKey(user, key, state);
}
ssh_channel SessionChannel(ssh_session, void* userdata) { return Self(userdata).OnSessionChannel(); }
int Message(ssh_session, ssh_message message, void* userdata) { return Self(userdata).OnMessage(message); }

int Data(ssh_session, ssh_channel, void* bytes, uint32_t length, int, void* userdata) {
    return Self(userdata).OnData(bytes, length);
}
void Eof(ssh_session, ssh_channel, void* userdata) {
    Self(userdata).OnEnd("The caller closed the SSH channel");
}
void Close(ssh_session, ssh_channel, void* userdata) {
    Self(userdata).OnEnd("The caller closed the SSH channel");
}
int Pty(ssh_session, ssh_channel, const char* term, int columns, int rows, int, int, void* userdata) {
    return Self(userdata).OnPty(term, columns, rows);
}
int WindowChange(ssh_session, ssh_channel, int columns, int rows, int, int, void* userdata) {
    return Self(userdata).OnWindowChange(columns, rows);
}
int Shell(ssh_session, ssh_channel, void* userdata) { return Self(userdata).OnShell(); }
int Env(ssh_session, ssh_channel, const char* name, const char* value, void* userdata) {
    return Self(userdata).OnEnv(name, value);
}
int Exec(ssh_session, ssh_channel, const char*, void* userdata) { return Self(userdata).OnRefused("exec"); }
int Subsystem(ssh_session, ssh_channel, const char* name, void* userdata) {
    return Self(userdata).OnRefused(std::string("the subsystem ") + name);
}
ssh_string GssapiSelectOid(ssh_session, const char*, int, ssh_string*, void* userdata) {
    return Self(userdata).OnGssapi();
}
void LibsshLog(int, const char* function, const char* text, void* userdata) {
    if (userdata != nullptr && function != nullptr && text != nullptr)
        Self(userdata).OnLibsshLog(function, text);
}

// What clients send unasked and expect to be refused: PuTTY's window probe and its note that it opens
// one channel only. OpenSSH's no-more-sessions is refused by libssh without a word, as before.
constexpr std::string_view kProbes[] = {"winadj@putty.projects.tartarus.org",
                                        "simple@putty.projects.tartarus.org"};
constexpr std::string_view kQuietGlobalRequests[] = {"no-more-sessions@openssh.com"};

bool Among(std::string_view name, const auto& names) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// libssh's channel kinds other than a session, as a sysop reads them.
std::string ChannelKind(int subtype) {
    switch (subtype) {
        case SSH_CHANNEL_DIRECT_TCPIP:
            return "a direct-tcpip channel (port forwarding)";
        case SSH_CHANNEL_FORWARDED_TCPIP:
            return "a forwarded-tcpip channel (port forwarding)";
        case SSH_CHANNEL_X11:
            return "an X11 channel";
        case SSH_CHANNEL_AUTH_AGENT:
            return "an agent channel";
        default:
            return "a channel of another kind";
    }
}

std::string_view After(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix ? text.substr(prefix.size()) : std::string_view();
}

// What the log shows of a client's text: its start, in printable ASCII.
constexpr std::size_t kShownClientText = 64;

}  // namespace

std::unique_ptr<SshTransport> SshTransport::Accept(int fd, const SshSettings& settings, std::string* error) {
    std::unique_ptr<SshTransport> transport(new SshTransport());
    if (!transport->Begin(fd, settings, error)) return nullptr;
    return transport;
}

bool SshTransport::Begin(int fd, const SshSettings& settingsValue, std::string* error) {
    settings = settingsValue;
    loginDeadline = Clock::now() + settings.loginLimit;
    bind = ssh_bind_new();
    session = ssh_new();
    if (bind == nullptr || session == nullptr) {
        close(fd);
        *error = "cannot start an SSH session";
        return false;
    }
    const bool no = false;
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG,
                         &no);  // the system's sshd settings are not ours
    // libssh's log comes to this transport alone (never to standard error), at the level of its lines
    // about packets: the few the transport needs are among them (see OnLibsshLog).
    ssh_set_log_callback(LibsshLog);
    ssh_set_log_userdata(this);
    const int verbosity = SSH_LOG_PACKET;
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &verbosity);
    for (const HostKey& key : HostKeyFiles(settings.dataFolder)) {
        if (ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, key.path.c_str()) != SSH_OK) {
            close(fd);
            *error = "cannot use the SSH host key " + key.path + ": " + ssh_get_error(bind);
            return false;
        }
    }
    const struct {
        ssh_bind_options_e option;
        std::string list;
    } algorithms[] = {
        {SSH_BIND_OPTIONS_KEY_EXCHANGE,
         std::string(kKeyExchange) + (settings.legacy ? kLegacyKeyExchange : "")},
        {SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS,
         std::string(kHostKeyAlgorithms) + (settings.legacy ? kLegacyHostKeyAlgorithms : "")},
        {SSH_BIND_OPTIONS_CIPHERS_C_S, std::string(kCiphers) + (settings.legacy ? kLegacyCiphers : "")},
        {SSH_BIND_OPTIONS_CIPHERS_S_C, std::string(kCiphers) + (settings.legacy ? kLegacyCiphers : "")},
        {SSH_BIND_OPTIONS_HMAC_C_S, std::string(kMacs) + (settings.legacy ? kLegacyMacs : "")},
        {SSH_BIND_OPTIONS_HMAC_S_C, std::string(kMacs) + (settings.legacy ? kLegacyMacs : "")},
    };
    for (const auto& algorithm : algorithms) {
        if (ssh_bind_options_set(bind, algorithm.option, algorithm.list.c_str()) != SSH_OK) {
            close(fd);
            *error =
                std::string("libssh refuses the algorithms ") + algorithm.list + ": " + ssh_get_error(bind);
            return false;
        }
    }
    if (ssh_bind_accept_fd(bind, session, fd) != SSH_OK) {
        close(fd);
        *error = std::string("cannot start an SSH session: ") + ssh_get_error(bind);
        return false;
    }
    socketFd = fd;  // the session's now: closed by ssh_free

    serverCallbacks = std::make_unique<ssh_server_callbacks_struct>();
    *serverCallbacks = {};
    serverCallbacks->userdata = this;
    serverCallbacks->auth_none_function = AuthNone;
    serverCallbacks->auth_password_function = AuthPassword;
    serverCallbacks->auth_pubkey_function = AuthPublicKey;
    serverCallbacks->channel_open_request_session_function = SessionChannel;
    // libssh reads gssapi-with-mic though it is not offered, and would run the system's GSSAPI and
    // Kerberos libraries for it: the board refuses it here, before any of that.
    serverCallbacks->gssapi_select_oid_function = GssapiSelectOid;
    ssh_callbacks_init(serverCallbacks.get());
    ssh_set_server_callbacks(session, serverCallbacks.get());
    ssh_set_message_callback(session, Message, this);
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD |
                                      SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_INTERACTIVE);
    ssh_set_blocking(session, 0);
    ssh_set_counters(session, &socketCounter, &packetCounter);

    // Without waiting: the banner goes out, and the key exchange goes on in the loop's turns.
    if (ssh_handle_key_exchange(session) == SSH_ERROR) {
        Note(std::string("The SSH handshake failed: ") + ssh_get_error(session));
        ended = true;
    }
    AfterPoll();
    event = ssh_event_new();
    if (event == nullptr || ssh_event_add_session(event, session) != SSH_OK) {
        *error = "cannot watch the SSH session";
        return false;
    }
    return true;
}

// Without the node's loop (a line dropped at once) the caller is told the session is over, unanswered.
SshTransport::~SshTransport() {
    if (channel != nullptr) {
        if (!closing) SayGoodbye();
        ssh_channel_free(channel);
    }
    FlushRefusals();
    if (event != nullptr) {
        if (session != nullptr) ssh_event_remove_session(event, session);
        ssh_event_free(event);
    }
    if (session != nullptr) {
        if (ssh_is_connected(session) != 0) ssh_disconnect(session);
        ssh_free(session);
    }
    if (bind != nullptr) ssh_bind_free(bind);
    if (ssh_get_log_userdata() == this) {
        ssh_set_log_level(SSH_LOG_NOLOG);
        ssh_set_log_callback(nullptr);
        ssh_set_log_userdata(nullptr);
    }
}

void SshTransport::SayGoodbye() {
    if (channel == nullptr || ended || !shellStarted) return;
    ssh_set_log_userdata(this);
    ssh_channel_request_send_exit_status(channel, 0);
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
}

bool SshTransport::BeginClose() {
    if (closing) return !ended;
    closing = true;
    if (channel == nullptr || ended || !shellStarted) return false;
    SayGoodbye();
    return true;
}

void SshTransport::Note(const std::string& text) const {
    if (settings.log) settings.log(text);
}

// While libssh's own answers wait past the bound, the loop waits on the socket for room only (and its
// failure), so libssh's poll, which reads as well as writes, runs only when the socket takes more: what
// the caller sends meanwhile waits in the socket.
void SshTransport::Pump() {
    if (event == nullptr || ended) return;
    // libssh's own poll, without waiting: it reads and writes what the session's socket has ready; the
    // waiting is the node's turn, on that socket.
    ssh_set_log_userdata(this);
    const bool failed = ssh_event_dopoll(event, 0) == SSH_ERROR;
    AfterPoll();
    if (failed || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
        if (!ended)
            Note(authenticated ? "The SSH connection ended" : "The SSH connection ended before login");
        ended = true;
    }
}

// What libssh did in its poll that it tells no callback, and what the node's socket needs after it.
void SshTransport::AfterPoll() {
    // libssh drops some authentication requests without an answer (a public key whose signature does
    // not verify, one it cannot read), and offers no way to send the failure for them: the caller is
    // refused and let go at once instead of waiting out the login limit.
    if (!authenticated && authRequestsSeen > authRequestsAnswered && !ended) {
        authRequestsAnswered = authRequestsSeen;
        const std::string what =
            droppedAuth.empty() ? "an authentication request libssh could not read" : droppedAuth;
        droppedAuth.clear();
        Refused(what);
        LetGo("The SSH caller was let go after " + what, "Authentication failed");
    }
    // During the handshake each of the client's packets is acknowledged at once: a client's next small
    // packet (its key exchange after its KEXINIT) otherwise waits for the delayed acknowledgement.
    if (!shellStarted && socketFd >= 0) {
        const int one = 1;
        setsockopt(socketFd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    Rebase();
}

// libssh's packet counter counts payloads, its socket counter what reached the socket: from a moment
// it had nothing pending, the payloads queued since (with the most a packet adds) less what was
// written is what it holds.
std::size_t SshTransport::OwnPending() const {
    if (session == nullptr || (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) == 0) return 0;
    const uint64_t queued = (packetCounter.out_bytes - base.payload) +
                            kPacketOverhead * (packetCounter.out_packets - base.packets);
    const uint64_t written = socketCounter.out_bytes - base.written;
    return queued > written ? static_cast<std::size_t>(queued - written) : 0;
}

void SshTransport::Rebase() {
    if (session == nullptr || (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) return;
    base.packets = packetCounter.out_packets;
    base.payload = packetCounter.out_bytes;
    base.written = socketCounter.out_bytes;
}

int SshTransport::WriteFd() const {
    if (ended) return socketFd;  // the failure is found by the next write
    if ((ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) return socketFd;
    if (shellStarted && channel != nullptr && ssh_channel_window_size(channel) > 0) return socketFd;
    return -1;  // nothing can go until the caller's side sends (a window, the next handshake step)
}

bool SshTransport::WantsWrite() const {
    return session != nullptr && (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
}

// The socket is read only while libssh's own answers fit the bound; its hang-up is reported anyway.
void SshTransport::Want(io::Wants& wants, bool reading, bool writing) const {
    wants.Watch(reading ? socketFd : -1, OwnPending() <= kOwnHeld ? POLLIN : 0);
    wants.Watch(writing && WriteFd() >= 0 ? socketFd : -1, POLLOUT);
    if (!shellStarted) wants.Due(loginDeadline);
    if (reading && InputWaiting()) wants.Due(wants.Now());
}

// libssh's own output goes once the loop found room (its poll then takes what came too); the line's
// bytes then go into the channel as far as its window and libssh's queue allow.
bool SshTransport::Send(io::OutputQueue& wire, bool room) {
    if (room) Pump();
    if (ended) return false;
    return wire.SendWith([this](std::string_view bytes) -> ssize_t {
        if (!shellStarted || (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) return 0;
        const std::size_t most =
            std::min<std::size_t>({bytes.size(), ssh_channel_window_size(channel), kLongestWrite});
        if (most == 0) return 0;
        ssh_set_log_userdata(this);
        const int written = ssh_channel_write(channel, bytes.data(), static_cast<uint32_t>(most));
        if (written == SSH_ERROR) {
            Note(std::string("The SSH channel failed: ") + ssh_get_error(session));
            ended = true;
            return -1;
        }
        Rebase();
        return written;
    });
}

// Called when the socket had something, or with what libssh handed over already (then without its
// poll: the socket's next readiness brings the rest).
bool SshTransport::Read(std::string& data, io::OutputQueue& /*wire*/) {
    if (!InputWaiting()) Pump();
    data += incoming;
    incoming.clear();
    // What came before the hang-up counts; the hang-up is read at the next turn.
    return !ended || !data.empty();
}

bool SshTransport::Expired(Clock::time_point now) const {
    if (shellStarted || now < loginDeadline) return false;
    Note("The SSH caller did not log in within " + std::to_string(settings.loginLimit.count()) + " s");
    return true;
}

// --- authentication ---

int SshTransport::LetIn(const char* user, const std::string& how, const std::string& sysop) {
    if (!authenticated) {
        authenticated = true;
        facts.userName = user != nullptr ? user : "";
        sysopKey = sysop;
        const std::string name = "user name \"" + PrintableAscii(facts.userName, kShownClientText) + "\"";
        Note(sysop.empty() ? "SSH caller in (" + how + ", " + name + ")"
                           : "SSH sysop in by the key " + sysop + ", " + name + ": the sysop's console");
        if (settings.authenticated) settings.authenticated();
    }
    return SSH_AUTH_SUCCESS;
}

// With the sysop's keys listed, `none` (which a client sends first, to learn the ways in) is refused
// without a count, so that the client goes on to its keys.
int SshTransport::OnAuthNone(const char* user) {
    ++authRequestsAnswered;
    if (settings.sysopKeys.listed) return SSH_AUTH_DENIED;
    return LetIn(user, "no authentication");
}
int SshTransport::OnAuthPassword(const char* user) {
    ++authRequestsAnswered;
    return LetIn(user, "a password");
}

// A key offered without a signature is only a probe, answered as acceptable (with the sysop's keys
// listed, only when it is one of them: the client then offers its next); the signed request that
// follows lets the caller in, and only a signature libssh verified makes the call the sysop's. A bad
// signature counts as a refusal (libssh of this version drops such a request itself; AfterPoll answers
// it).
int SshTransport::OnAuthPublicKey(const char* user, ssh_key key, char signatureState) {
    ++authRequestsAnswered;
    const SshOfferedKey offered =
        settings.sysopKeys.identify && key != nullptr ? settings.sysopKeys.identify(key) : SshOfferedKey{};
    if (signatureState == SSH_PUBLICKEY_STATE_NONE)
        return !settings.sysopKeys.listed || !offered.sysop.empty() ? SSH_AUTH_SUCCESS : SSH_AUTH_DENIED;
    if (signatureState == SSH_PUBLICKEY_STATE_VALID) {
        if (!offered.sysop.empty()) return LetIn(user, "a sysop's key", offered.sysop);
        return LetIn(user,
                     offered.fingerprint.empty() ? "a public key" : "a public key " + offered.fingerprint);
    }
    Refused("a public key with a bad signature");
    return SSH_AUTH_DENIED;
}

// The failure goes back at once (libssh sends it for the null answer).
ssh_string SshTransport::OnGssapi() {
    ++authRequestsAnswered;
    Refused("the authentication method gssapi-with-mic");
    return nullptr;
}

// Before the login a few refused authentications end the call; after it a handful of refused
// requests do (a client that asks for agent or X11 forwarding and a forwarded port or two stays on, a
// flood ends at once). A probe a client sends unasked is answered and never counted. Once the call is
// over, what still comes is refused without a word.
void SshTransport::Refused(const std::string& what, Refusal kind) {
    if (ended) return;
    if (kind == Refusal::Probe) {
        if (std::find(probesNoted.begin(), probesNoted.end(), what) != probesNoted.end()) return;
        probesNoted.push_back(what);
        Note("SSH: refused " + what + " (a client's probe: answered, not counted)");
        return;
    }
    NoteRefusal(what);
    if (!authenticated) {
        if (++refusals >= settings.mostRefusals)
            LetGo("The SSH caller was refused " + std::to_string(refusals) + " times and let go",
                  "Too many refused authentications");
    } else if (++laterRefusals >= settings.mostLaterRefusals) {
        LetGo("The SSH caller was refused " + std::to_string(laterRefusals) +
                  " requests after the login and let go",
              "Too many refused requests");
    }
}

// The first refusal of a burst is logged at once; the rest are counted by kind and logged as one
// line when the burst is over: at the next refusal after a pause, when the caller is let go, or at
// the end of the call.
void SshTransport::NoteRefusal(const std::string& what) {
    const Clock::time_point now = Clock::now();
    if (burst.open && now - burst.last > kRefusalBurst) FlushRefusals();
    if (!burst.open) {
        Note("SSH: refused " + what);
        burst.open = true;
        burst.first = burst.last = now;
        return;
    }
    burst.last = now;
    ++burst.more;
    const auto kind = std::find_if(burst.kinds.begin(), burst.kinds.end(),
                                   [&](const auto& entry) { return entry.first == what; });
    if (kind != burst.kinds.end()) {
        ++kind->second;
    } else if (burst.kinds.size() < kBurstKindsNamed) {
        burst.kinds.emplace_back(what, 1);
    } else {
        ++burst.otherKinds;
    }
}

void SshTransport::FlushRefusals() {
    if (burst.open && burst.more > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f",
                      std::chrono::duration<double>(burst.last - burst.first).count());
        std::string line = "SSH: refused " + std::to_string(burst.more) + " more request" +
                           (burst.more == 1 ? "" : "s") + " within " + seconds + " s:";
        for (std::size_t i = 0; i < burst.kinds.size(); ++i)
            line +=
                (i == 0 ? " " : ", ") + burst.kinds[i].first + " " + std::to_string(burst.kinds[i].second);
        if (burst.otherKinds > 0) line += ", others " + std::to_string(burst.otherKinds);
        Note(line);
    }
    burst = {};
}

// The client is told why as the session ends (the node's loop takes its next turn at once).
void SshTransport::LetGo(const std::string& why, const char* toCaller) {
    if (ended) return;
    FlushRefusals();
    Note(why);
    if (session != nullptr) ssh_session_set_disconnect_message(session, toCaller);
    ended = true;
}

// libssh's log lines, read for three things it tells no callback: that an authentication request was
// read (every one is answered through a callback, unless libssh dropped it), why it dropped one, and
// the name of a channel or global request of a kind it does not know. libssh writes them as
// "function: text".
void SshTransport::OnLibsshLog(std::string_view function, std::string_view text) {
    if (text.substr(0, function.size()) == function && text.substr(function.size(), 2) == ": ")
        text.remove_prefix(function.size() + 2);
    if (function == "ssh_packet_userauth_request") {
        // "Auth request for service SERVICE, method METHOD for user 'USER'"
        if (const std::string_view rest = After(text, "Auth request for service "); !rest.empty()) {
            ++authRequestsSeen;
            const std::size_t method = rest.find(", method ");
            const std::size_t end = rest.rfind(" for user '");
            authMethod = method != std::string_view::npos && end != std::string_view::npos && end > method
                             ? PrintableAscii(rest.substr(method + 9, end - method - 9), kShownClientText)
                             : std::string();
        } else if (text.find("nvalid signature") != std::string_view::npos) {
            droppedAuth = "a public key with a bad signature";
        }
    } else if (function == "ssh_message_handle_channel_request") {
        const std::string_view rest = After(text, "Received a ");
        const std::size_t end = rest.rfind(" channel_request for channel");
        if (end != std::string_view::npos)
            channelRequestName = PrintableAscii(rest.substr(0, end), kShownClientText);
    } else if (function == "ssh_packet_global_request") {
        const std::string_view rest = After(text, "UNKNOWN SSH_MSG_GLOBAL_REQUEST ");
        const std::size_t end = rest.rfind(", want_reply");
        if (end == std::string_view::npos) return;
        const std::string name = PrintableAscii(rest.substr(0, end), kShownClientText);
        if (!Among(name, kQuietGlobalRequests)) Refused("the global request " + name);
    }
}

// What libssh has no callback for: keyboard-interactive comes in here and is let in at once (with no
// prompts, which RFC 4256 allows); everything else (another way to log in, a global request such as
// port forwarding, a channel of another type) is refused and counted.
int SshTransport::OnMessage(ssh_message message) {
    const int type = ssh_message_type(message);
    const int subtype = ssh_message_subtype(message);
    if (type == SSH_REQUEST_AUTH && ssh_message_auth_kbdint_is_response(message) == 0) ++authRequestsAnswered;
    if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE) {
        LetIn(ssh_message_auth_user(message), "keyboard-interactive");
        ssh_message_auth_reply_success(message, 0);
        return 0;
    }
    if (type == SSH_REQUEST_AUTH) {
        Refused(authMethod.empty() ? "an authentication of another kind"
                                   : "the authentication method " + authMethod);
    } else if (type == SSH_REQUEST_CHANNEL_OPEN) {
        Refused(ChannelKind(subtype));
    } else if (type == SSH_REQUEST_GLOBAL) {
        Refused("a global request (port forwarding)");
    } else if (type == SSH_REQUEST_CHANNEL) {
        const std::string name = std::exchange(channelRequestName, {});
        if (name.empty()) {
            Refused("a channel request of kind " + std::to_string(subtype));
        } else {
            Refused("the channel request " + name, Among(name, kProbes) ? Refusal::Probe : Refusal::Counted);
        }
    }
    return 1;  // libssh answers with a refusal
}

// --- the session channel ---

ssh_channel SshTransport::OnSessionChannel() {
    if (!authenticated || channel != nullptr) {
        Refused("a second session channel");
        return nullptr;
    }
    channel = ssh_channel_new(session);
    if (channel == nullptr) return nullptr;
    channelCallbacks = std::make_unique<ssh_channel_callbacks_struct>();
    *channelCallbacks = {};
    channelCallbacks->userdata = this;
    channelCallbacks->channel_data_function = Data;
    channelCallbacks->channel_eof_function = Eof;
    channelCallbacks->channel_close_function = Close;
    channelCallbacks->channel_pty_request_function = Pty;
    channelCallbacks->channel_pty_window_change_function = WindowChange;
    channelCallbacks->channel_shell_request_function = Shell;
    channelCallbacks->channel_env_request_function = Env;
    channelCallbacks->channel_exec_request_function = Exec;
    channelCallbacks->channel_subsystem_request_function = Subsystem;
    ssh_callbacks_init(channelCallbacks.get());
    ssh_set_channel_callbacks(channel, channelCallbacks.get());
    return channel;
}

int SshTransport::OnData(const void* bytes, uint32_t length) {
    const std::size_t room = kDataHeld - std::min(kDataHeld, incoming.size());
    const std::size_t kept = std::min<std::size_t>(room, length);
    incoming.append(static_cast<const char*>(bytes), kept);
    droppedData += length - kept;
    return static_cast<int>(length);
}

void SshTransport::OnEnd(const char* why) {
    if (ended) return;
    if (!closing) Note(why);
    ended = true;
}

int SshTransport::OnPty(const char* term, int columns, int rows) {
    if (ptyGiven || shellStarted) return OnRefused("a second pty") != 0 ? -1 : 0;
    ptyGiven = true;
    facts.terminalType = term != nullptr ? PrintableAscii(term, kShownClientText) : "";
    facts.window = columns > 0 && rows > 0 ? WindowSize{columns, rows} : WindowSize{};
    return 0;
}

int SshTransport::OnWindowChange(int columns, int rows) {
    if (columns > 0 && rows > 0) facts.window = WindowSize{columns, rows};
    return 0;
}

int SshTransport::OnShell() {
    if (shellStarted) return OnRefused("a second shell");
    shellStarted = true;
    facts.carrier = true;
    if (!facts.window) facts.window = WindowSize{};
    return 0;
}

// TERM counts where no pty said it; LANG is taken and ignored; the rest is refused.
int SshTransport::OnEnv(const char* name, const char* value) {
    const std::string key = name != nullptr ? name : "";
    if (key == "TERM") {
        if (facts.terminalType.empty() && value != nullptr)
            facts.terminalType = PrintableAscii(value, kShownClientText);
        return 0;
    }
    return key == "LANG" ? 0 : 1;  // a client sends its locale's variables unasked: refused without a note
}

int SshTransport::OnRefused(const std::string& what) {
    Refused(what);
    return 1;
}

}  // namespace frundak::console
