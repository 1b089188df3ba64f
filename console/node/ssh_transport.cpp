#include "node/ssh_transport.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "node/ssh_host_keys.h"

namespace frundak::console {
namespace {

constexpr std::size_t kLongestWrite = 32 * 1024;  // one channel write; the window bounds it too
constexpr auto kLastWait = std::chrono::seconds(1);
constexpr int kLastWaitStepMs = 100;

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
int AuthPublicKey(ssh_session, const char* user, ssh_key_struct*, char state, void* userdata) {
    return Self(userdata).OnAuthPublicKey(user, state);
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

std::string Printable(std::string_view text) {
    std::string shown;
    for (char c : text.substr(0, 64)) shown += c >= 0x20 && c < 0x7f ? c : '?';
    return shown;
}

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
    const int quiet = SSH_LOG_NOLOG;
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG,
                         &no);  // the system's sshd settings are not ours
    ssh_bind_options_set(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &quiet);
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
    ssh_callbacks_init(serverCallbacks.get());
    ssh_set_server_callbacks(session, serverCallbacks.get());
    ssh_set_message_callback(session, Message, this);
    ssh_set_auth_methods(session, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD |
                                      SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_INTERACTIVE);
    ssh_set_blocking(session, 0);

    epollFd = epoll_create1(EPOLL_CLOEXEC);
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event watchSocket{EPOLLIN, {}};
    watchSocket.data.fd = socketFd;
    epoll_event watchWake{EPOLLIN, {}};
    watchWake.data.fd = wakeFd;
    if (epollFd < 0 || wakeFd < 0 || epoll_ctl(epollFd, EPOLL_CTL_ADD, socketFd, &watchSocket) != 0 ||
        epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &watchWake) != 0) {
        *error = "cannot watch the SSH caller's socket";
        return false;
    }
    // Without waiting: the banner goes out, and the key exchange goes on in the loop's turns.
    if (ssh_handle_key_exchange(session) == SSH_ERROR) {
        Note(std::string("The SSH handshake failed: ") + ssh_get_error(session));
        ended = true;
        Wake();
    }
    event = ssh_event_new();
    if (event == nullptr || ssh_event_add_session(event, session) != SSH_OK) {
        *error = "cannot watch the SSH session";
        return false;
    }
    return true;
}

SshTransport::~SshTransport() {
    // The caller's client is told the session is over (an exit status, EOF, close) and the node waits a
    // moment for the client's own close, as sshd does: a connection closed before it makes OpenSSH
    // report that the remote host closed it.
    if (channel != nullptr) {
        if (!ended && shellStarted) {
            closing = true;
            ssh_channel_request_send_exit_status(channel, 0);
            ssh_channel_send_eof(channel);
            ssh_channel_close(channel);
            const auto until = Clock::now() + kLastWait;
            // libssh polls the session's socket itself (its event, not the node's turn): the node's loop
            // is over by now, and only libssh knows what the session still waits for.
            while (!ended && Clock::now() < until && ssh_event_dopoll(event, kLastWaitStepMs) != SSH_ERROR) {
            }
        }
        ssh_channel_free(channel);
    }
    if (event != nullptr) {
        if (session != nullptr) ssh_event_remove_session(event, session);
        ssh_event_free(event);
    }
    if (session != nullptr) {
        if (ssh_is_connected(session) != 0) ssh_disconnect(session);
        ssh_free(session);
    }
    if (bind != nullptr) ssh_bind_free(bind);
    if (epollFd >= 0) close(epollFd);
    if (wakeFd >= 0) close(wakeFd);
}

void SshTransport::Note(const std::string& text) const {
    if (settings.log) settings.log(text);
}

void SshTransport::Wake() {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    (void)!write(wakeFd, &one, sizeof one);
}

void SshTransport::Pump() {
    if (event == nullptr || ended) return;
    // libssh's own poll, without waiting: it reads and writes what the session's socket has ready; the
    // waiting is the node's turn, on the epoll descriptor that holds that socket.
    if (ssh_event_dopoll(event, 0) == SSH_ERROR ||
        (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
        if (!ended)
            Note(authenticated ? "The SSH connection ended" : "The SSH connection ended before login");
        ended = true;
    }
    if (ended) Wake();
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

bool SshTransport::Flush() {
    Pump();
    return !ended;
}

ssize_t SshTransport::Write(const char* bytes, std::size_t size) {
    if (ended) {
        errno = EPIPE;
        return -1;
    }
    if (size == 0 || !shellStarted || (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0) return 0;
    const std::size_t room = std::min<std::size_t>({size, ssh_channel_window_size(channel), kLongestWrite});
    if (room == 0) return 0;
    const int written = ssh_channel_write(channel, bytes, static_cast<uint32_t>(room));
    if (written == SSH_ERROR) {
        Note(std::string("The SSH channel failed: ") + ssh_get_error(session));
        ended = true;
        errno = EPIPE;
        return -1;
    }
    return written;
}

bool SshTransport::Read(std::string& data, std::string& wire) {
    (void)wire;
    uint64_t count = 0;
    (void)!read(wakeFd, &count, sizeof count);
    Pump();
    data += incoming;
    incoming.clear();
    (void)!read(wakeFd, &count, sizeof count);  // what the wake-ups were for is taken
    if (ended && !data.empty()) {
        Wake();  // what came before the hang-up counts; the hang-up is read next turn
        return true;
    }
    return !ended;
}

std::optional<Transport::Clock::time_point> SshTransport::Deadline() const {
    if (shellStarted) return std::nullopt;
    return loginDeadline;
}

bool SshTransport::Expired(Clock::time_point now) const {
    if (shellStarted || now < loginDeadline) return false;
    Note("The SSH caller did not log in within " + std::to_string(settings.loginLimit.count()) + " s");
    return true;
}

// --- authentication ---

int SshTransport::LetIn(const char* user, const char* how) {
    if (!authenticated) {
        authenticated = true;
        userName = user != nullptr ? user : "";
        Note("SSH caller in (" + std::string(how) + ", user name \"" + Printable(userName) + "\")");
        if (settings.authenticated) settings.authenticated();
    }
    return SSH_AUTH_SUCCESS;
}

int SshTransport::OnAuthNone(const char* user) { return LetIn(user, "no authentication"); }
int SshTransport::OnAuthPassword(const char* user) { return LetIn(user, "a password"); }

// A key offered without a signature is answered as acceptable; the signed request that follows lets the
// caller in. A bad signature counts as a refusal.
int SshTransport::OnAuthPublicKey(const char* user, char signatureState) {
    if (signatureState == SSH_PUBLICKEY_STATE_NONE) return SSH_AUTH_SUCCESS;
    if (signatureState == SSH_PUBLICKEY_STATE_VALID) return LetIn(user, "a public key");
    Refused("a public key with a bad signature");
    return SSH_AUTH_DENIED;
}

// Only what is refused before the caller is in counts against them: a client that asks for more than
// this board offers once it is in (an environment variable, a second channel) is merely told no.
void SshTransport::Refused(const std::string& what) {
    Note("SSH: refused " + what);
    if (authenticated) return;
    ++refusals;
    if (refusals >= settings.mostRefusals && !ended) {
        Note("The SSH caller was refused " + std::to_string(refusals) + " times and let go");
        ended = true;
        Wake();
    }
}

// What libssh has no callback for: keyboard-interactive comes in here and is let in at once (with no
// prompts, which RFC 4256 allows); everything else (another way to log in, a global request such as
// port forwarding, a channel of another type) is refused and counted.
int SshTransport::OnMessage(ssh_message message) {
    const int type = ssh_message_type(message);
    const int subtype = ssh_message_subtype(message);
    if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE) {
        LetIn(ssh_message_auth_user(message), "keyboard-interactive");
        ssh_message_auth_reply_success(message, 0);
        return 0;
    }
    if (type == SSH_REQUEST_AUTH) {
        Refused("an authentication of another kind");
    } else if (type == SSH_REQUEST_CHANNEL_OPEN) {
        Refused("a channel of another kind (forwarding, X11 or the agent)");
    } else if (type == SSH_REQUEST_GLOBAL) {
        Refused("a global request (port forwarding)");
    } else if (type == SSH_REQUEST_CHANNEL) {
        Refused("a channel request (" + std::to_string(subtype) + ")");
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
    Wake();
    return static_cast<int>(length);
}

void SshTransport::OnEnd(const char* why) {
    if (ended) return;
    if (!closing) Note(why);
    ended = true;
    Wake();
}

int SshTransport::OnPty(const char* term, int columns, int rows) {
    if (ptyGiven || shellStarted) return OnRefused("a second pty") != 0 ? -1 : 0;
    ptyGiven = true;
    terminalType = term != nullptr ? Printable(term) : "";
    window = columns > 0 && rows > 0 ? WindowSize{columns, rows} : WindowSize{};
    return 0;
}

int SshTransport::OnWindowChange(int columns, int rows) {
    if (columns > 0 && rows > 0) window = WindowSize{columns, rows};
    return 0;
}

int SshTransport::OnShell() {
    if (shellStarted) return OnRefused("a second shell");
    shellStarted = true;
    if (!window) window = WindowSize{};
    Wake();
    return 0;
}

// TERM counts where no pty said it; LANG is taken and ignored; the rest is refused.
int SshTransport::OnEnv(const char* name, const char* value) {
    const std::string key = name != nullptr ? name : "";
    if (key == "TERM") {
        if (terminalType.empty() && value != nullptr) terminalType = Printable(value);
        return 0;
    }
    return key == "LANG" ? 0 : 1;  // a client sends its locale's variables unasked: refused without a note
}

int SshTransport::OnRefused(const std::string& what) {
    Refused(what);
    return 1;
}

}  // namespace frundak::console
