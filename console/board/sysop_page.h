// The sysop's page on the board's side (docs/sysop-page.md): its files by a fixed table, its JSON API
// (state, login, logout, the push devices), and the checks of its console's WebSocket before the
// upgrade. Sans-I/O: a request and what is known of its connection in, an answer out; a login, which
// needs a hash check, is handed to the login pool (auth/login_service.h) and answered later, when the
// loop finds the pool's descriptor readable.
//
// What it holds to: everything under /sysop carries the page's headers (a Content-Security-Policy
// without inline script and with frame-ancestors 'none', nosniff, no-store); every POST must name the
// page's own origin; a password is taken only where it cannot have crossed a network in the clear
// (from this machine, over the board's own TLS, or through the --web-proxy when it says https); a
// board without a sysop account takes no login at all. Every login, refusal, lock-out and logout goes
// to the log with the name and the address; a lock-out is also told to the consoles.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/login_service.h"
#include "auth/sessions.h"
#include "board/board.h"
#include "board/web_files.h"
#include "codec/http_request.h"

namespace frundak::console {

namespace push {
class SubscriptionStore;
}

using SysopClock = std::chrono::system_clock;

// The headers of every answer under /sysop, each line ended by CR LF.
extern const char kSysopHeaders[];
inline constexpr std::size_t kLongestSysopBody = 16 * 1024;  // a POST's form

// An answer of the page: a status, its type, a body (or a shipped file's bytes), extra header lines.
struct SysopAnswer {
    int status = 200;
    std::string type = "application/json";
    std::string body;
    std::shared_ptr<const std::string> file;  // a shipped file's bytes instead of body, read just now
    std::vector<std::string> headers;         // "Set-Cookie: ...", without the line end
};
// The whole head of the answer (status line, the page's headers, Content-Length, Connection: close).
std::string SysopAnswerHead(const SysopAnswer& answer);

// What the board knows of a request's connection.
struct SysopAsker {
    std::string address;     // the browser's, through a trusted proxy
    bool loopback = false;   // the socket's peer is this machine and no proxy
    bool fromProxy = false;  // from --web-proxy: its X-Forwarded-* are believed
    bool tls = false;        // over the board's own TLS
};

// The files of the page, relative to the web folder's sysop/.
extern const WebFileName kSysopFileNames[12];
// The page's files from `folder` (the web folder's sysop/); empty and *error set when one is missing.
WebFiles LoadSysopFiles(const std::string& folder, std::string* error);

struct SysopPageConfig {
    std::string boardName;
    std::string sysopsFile;           // the configuration folder's sysops
    std::string totpStepsFile;        // the data folder's totp-steps
    std::string dataFolder;           // push.db
    std::string vapidKey;             // the VAPID public key in base64url; empty: no push
    const WebFiles* files = nullptr;  // the page's own; null: not installed (the API still answers)
    auth::SessionPolicy sessions;
    auth::LoginSettings login;
};

// The whole origin a browser names for a page of this board, as this request reached it: scheme
// (https over TLS, or as the proxy says), host (the proxy's X-Forwarded-Host, else Host), in lower case.
std::string PageOrigin(const HttpRequest& request, const SysopAsker& asker);
// Empty when a password may be taken on this request's way; else why not, for the page to show.
std::string InsecureReason(const HttpRequest& request, const SysopAsker& asker);
// The fields of an application/x-www-form-urlencoded body, in order; nullopt when malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseForm(std::string_view body);

class SysopPage {
public:
    // Throws std::runtime_error naming the file when the sysops file or the push store is refused.
    SysopPage(SysopPageConfig config, BoardLogSink log);
    ~SysopPage();
    SysopPage(const SysopPage&) = delete;
    SysopPage& operator=(const SysopPage&) = delete;

    // Whether the path is the page's (/sysop, /sysop/...).
    static bool Owns(std::string_view path);

    // An answer now, or a ticket: the login's answer comes from TakeLogins.
    struct Reply {
        std::optional<SysopAnswer> answer;
        uint64_t ticket = 0;
    };
    Reply Handle(const HttpRequest& request, std::string_view body, const SysopAsker& asker,
                 SysopClock::time_point now);
    // Readable while logins have been checked: TakeLogins answers them.
    int ReadyFd() const;
    std::vector<std::pair<uint64_t, SysopAnswer>> TakeLogins(SysopClock::time_point now);

    // The checks of /sysop/ws: the session the console is for, or the refusal to send (403 or 400),
    // before any upgrade. The 101 itself is in `accept`.
    struct ConsoleGrant {
        std::optional<auth::Session> session;
        std::string accept;  // the 101 answer
        SysopAnswer refusal;
        std::string why;  // for the log
    };
    ConsoleGrant CheckConsole(const HttpRequest& request, const SysopAsker& asker,
                              SysopClock::time_point now);

    // The session of that number, still in force; a console open on it keeps it from going idle.
    std::optional<auth::Session> Alive(uint64_t id, SysopClock::time_point now);
    // Sessions that logout ended since the last call, for their consoles' bye.
    std::vector<uint64_t> TakeLoggedOut();
    std::optional<SysopClock::time_point> NextExpiry() const;

    // Told each lock-out as it begins (for the consoles' bottom row).
    void OnLockout(std::function<void(const std::string&)> tell) { tellConsoles = std::move(tell); }

private:
    SysopAnswer Files(const HttpRequest& request) const;
    SysopAnswer State(const HttpRequest& request, const SysopAsker& asker, SysopClock::time_point now);
    Reply LogIn(const HttpRequest& request, const std::vector<std::pair<std::string, std::string>>& form,
                const SysopAsker& asker, SysopClock::time_point now);
    SysopAnswer LogOut(const auth::Session& session,
                       const std::vector<std::pair<std::string, std::string>>& form,
                       const HttpRequest& request, const SysopAsker& asker);
    SysopAnswer Devices(const auth::Session& session) const;
    SysopAnswer Subscribe(const auth::Session& session,
                          const std::vector<std::pair<std::string, std::string>>& form,
                          SysopClock::time_point now);
    SysopAnswer Remove(const auth::Session& session,
                       const std::vector<std::pair<std::string, std::string>>& form);
    SysopAnswer LoginAnswer(const auth::LoginAnswer& answer, bool secureCookie, SysopClock::time_point now);
    std::optional<auth::Session> SessionOf(const HttpRequest& request, const SysopAsker& asker,
                                           SysopClock::time_point now);
    void ReadSysops();
    void Log(int level, const std::string& text) const;

    struct Pending {
        uint64_t ticket = 0;
        bool secureCookie = false;
    };

    SysopPageConfig config;
    BoardLogSink log;
    std::unique_ptr<auth::LoginService> logins;
    auth::SessionTable sessions;
    std::unique_ptr<push::SubscriptionStore> devices;
    std::vector<Pending> pending;
    std::vector<uint64_t> loggedOut;
    std::map<std::string, std::string> sysopHashes;  // by the name in lower case
    std::string sysopsStamp;  // the sysops file as last read, to read it again when it changes
    bool hasSysops = false;
    std::function<void(const std::string&)> tellConsoles;
};

}  // namespace frundak::console
