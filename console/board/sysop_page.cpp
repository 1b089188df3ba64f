#include "board/sysop_page.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <map>
#include <stdexcept>

#include "auth/sysop_accounts.h"
#include "auth/totp_steps.h"
#include "codec/json_text.h"
#include "codec/text.h"
#include "codec/web_socket.h"
#include "push/base64url.h"
#include "push/subscriptions.h"
#include "store/bounded_file.h"

namespace frundak::console {
namespace {

constexpr char kSubprotocol[] = "frundak-sysop";
constexpr std::size_t kLargestSysopFile = 8 * 1024 * 1024;
constexpr std::size_t kLoggedNameLength = 40;

constexpr char kWrong[] = "The name, the password or the code is wrong.";
constexpr char kLockedOut[] = "Too many failed logins: try again in 15 minutes.";
constexpr char kBusy[] = "The board is busy; try again in a moment.";
constexpr char kLogInFirst[] = "Log in first.";
constexpr char kNotOwnPage[] = "This request did not come from the board's own page.";
constexpr char kNoAccounts[] =
    "No sysop account exists yet: make one with frundak-host sysop-passwd NAME on the board's machine.";

struct StatusText {
    int status;
    std::string_view text;
};
constexpr StatusText kStatusTexts[] = {
    {101, "Switching Protocols"}, {200, "OK"},
    {400, "Bad Request"},         {401, "Unauthorized"},
    {403, "Forbidden"},           {404, "Not Found"},
    {405, "Method Not Allowed"},  {411, "Length Required"},
    {413, "Content Too Large"},   {415, "Unsupported Media Type"},
    {426, "Upgrade Required"},    {429, "Too Many Requests"},
    {503, "Service Unavailable"},
};

std::string_view StatusReason(int status) {
    for (const StatusText& entry : kStatusTexts) {
        if (entry.status == status) return entry.text;
    }
    return "Error";
}

SysopAnswer Json(int status, std::string body, std::vector<std::string> headers = {}) {
    SysopAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

SysopAnswer Error(int status, std::string_view text) {
    return Json(status, "{\"error\":" + JsonString(text) + "}");
}

// A name or address as the log shows it: printable ASCII, cut short, so that a name typed into the
// form can neither forge a line nor flood one.
std::string Logged(std::string_view text) {
    std::string shown;
    for (char c : text.substr(0, kLoggedNameLength)) shown += c >= 0x20 && c < 0x7f ? c : '?';
    if (text.size() > kLoggedNameLength) shown += "...";
    return shown.empty() ? "(none)" : shown;
}

std::optional<std::string> LastItem(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::vector<std::string> items = HeaderList(*value);
    if (items.empty()) return std::nullopt;
    return std::move(items.back());
}

bool ProxySaidHttps(const HttpRequest& request) {
    const std::optional<std::string> proto = LastItem(request.Header("x-forwarded-proto"));
    return proto && Lower(*proto) == "https";
}

bool SecureCookie(const HttpRequest& request, const SysopAsker& asker) {
    return asker.tls || (asker.fromProxy && ProxySaidHttps(request));
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> FormDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%') {
            const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string Field(const std::vector<std::pair<std::string, std::string>>& form, std::string_view name) {
    for (const auto& [key, value] : form) {
        if (key == name) return value;
    }
    return {};
}

// What a file's stamp is now, to tell a changed sysops file.
std::string StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "-";
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + ":" +
           std::to_string(info.st_mode);
}

std::string LocalClock(SysopClock::time_point when) {
    const std::time_t seconds = SysopClock::to_time_t(when);
    std::tm local{};
    char text[16] = "?";
    if (localtime_r(&seconds, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

std::string DeviceObject(const push::Subscription& subscription) {
    return "{\"id\":" + std::to_string(subscription.id) + ",\"device\":" + JsonString(subscription.device) +
           ",\"created\":" + std::to_string(subscription.created) +
           ",\"messages\":" + (subscription.messages ? "true" : "false") +
           ",\"always\":" + (subscription.always ? "true" : "false") + "}";
}

// A device's name as the page sent it, as plain printable text of at most the store's length.
std::string DeviceName(std::string_view typed) {
    std::string name;
    for (unsigned char c : typed) {
        if (name.size() >= push::kMostDeviceName) break;
        if (c >= 0x20 && c != 0x7f) name += static_cast<char>(c);
    }
    // A character cut in half at the end is no UTF-8.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
    return name;
}

std::map<std::string, std::string> HashesOf(const auth::SysopAccounts& accounts) {
    std::map<std::string, std::string> hashes;
    for (const auth::SysopAccount& account : accounts.sysops)
        hashes[Lower(account.name)] = account.passwordHash;
    return hashes;
}

}  // namespace

const char kSysopHeaders[] =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "font-src 'self'; connect-src 'self'; manifest-src 'self'; worker-src 'self'; frame-ancestors 'none'; "
    "base-uri 'none'; form-action 'self'\r\n";

const WebFileName kSysopFileNames[12] = {
    {"/sysop", "sysop.html", "text/html; charset=utf-8"},
    {"/sysop/dos_screen.js", "dos_screen.js", "text/javascript; charset=utf-8"},
    {"/sysop/sysop.js", "sysop.js", "text/javascript; charset=utf-8"},
    {"/sysop/sysop.css", "sysop.css", "text/css; charset=utf-8"},
    {"/sysop/sw.js", "sw.js", "text/javascript; charset=utf-8"},
    {"/sysop/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
    {"/sysop/icon.png", "icon.png", "image/png"},
    {"/sysop/xterm/xterm.js", "xterm/xterm.js", "text/javascript; charset=utf-8"},
    {"/sysop/xterm/xterm.css", "xterm/xterm.css", "text/css; charset=utf-8"},
    {"/sysop/xterm/addon-fit.js", "xterm/addon-fit.js", "text/javascript; charset=utf-8"},
    {"/sysop/xterm/addon-webgl.js", "xterm/addon-webgl.js", "text/javascript; charset=utf-8"},
    {"/sysop/font/vt323.woff2", "font/vt323.woff2", "font/woff2"},
};

WebFiles LoadSysopFiles(const std::string& folder, std::string* error) {
    return CheckWebFiles(folder, kSysopFileNames, std::size(kSysopFileNames), kLargestSysopFile,
                         " is missing", error);
}

std::string SysopAnswerHead(const SysopAnswer& answer) {
    const std::size_t length = answer.file ? answer.file->size() : answer.body.size();
    std::string head =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(StatusReason(answer.status)) + "\r\n";
    head += "Content-Type: " + answer.type + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += kSysopHeaders;
    for (const std::string& line : answer.headers) head += line + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

std::string PageOrigin(const HttpRequest& request, const SysopAsker& asker) {
    std::optional<std::string> host = request.Header("host");
    std::string scheme = asker.tls ? "https" : "http";
    if (asker.fromProxy) {
        if (std::optional<std::string> forwarded = LastItem(request.Header("x-forwarded-host")))
            host = forwarded;
        scheme = ProxySaidHttps(request) ? "https" : "http";
    }
    if (!host || host->empty()) return {};
    return scheme + "://" + Lower(*host);
}

std::string InsecureReason(const HttpRequest& request, const SysopAsker& asker) {
    if (asker.tls) return {};
    if (asker.fromProxy) {
        if (ProxySaidHttps(request)) return {};
        return "The board's proxy says this page came over plain HTTP: a password is taken over HTTPS "
               "only.";
    }
    if (asker.loopback) return {};
    return "This page came over plain HTTP from " + Logged(asker.address) +
           ": a password is taken only over HTTPS (the board's --web-tls, or a proxy named by --web-proxy "
           "that says https) or from the board's own machine.";
}

std::optional<std::vector<std::pair<std::string, std::string>>> ParseForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    while (!body.empty()) {
        const std::size_t end = std::min(body.find('&'), body.size());
        const std::string_view pair = body.substr(0, end);
        body.remove_prefix(std::min(body.size(), end + 1));
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::optional<std::string> name = FormDecoded(pair.substr(0, equals));
        std::optional<std::string> value =
            FormDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!name || !value) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

SysopPage::SysopPage(SysopPageConfig configValue, BoardLogSink logValue)
    : config(std::move(configValue)), log(std::move(logValue)), sessions(config.sessions) {
    auth::SysopsRead read = auth::LoadSysops(config.sysopsFile);
    if (!read.error.empty()) throw std::runtime_error(read.error);
    auth::TotpStepsRead steps = auth::LoadTotpSteps(config.totpStepsFile);
    if (!steps.error.empty()) throw std::runtime_error(steps.error);
    sysopsStamp = StampOf(config.sysopsFile);
    hasSysops = !read.accounts.sysops.empty();
    sysopHashes = HashesOf(read.accounts);
    // The pool's threads take no signal: the board's signals are its loop's (a signalfd), and one
    // delivered to a worker would end the board with the signal's default action.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    try {
        logins = std::make_unique<auth::LoginService>(std::move(read.accounts), std::move(steps.steps),
                                                      config.login);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    devices = std::make_unique<push::SubscriptionStore>(config.dataFolder);
}

SysopPage::~SysopPage() = default;

void SysopPage::Log(int level, const std::string& text) const {
    if (log) log(level, text);
}

bool SysopPage::Owns(std::string_view path) { return path == "/sysop" || path.starts_with("/sysop/"); }

int SysopPage::ReadyFd() const { return logins->ReadyFd(); }

// A sysop added, deleted or given a new password while the board runs is taken at the next request;
// the sessions of a sysop who is gone or has a new password end. A file that no longer reads keeps the
// sysops as they were, and the log says why.
void SysopPage::ReadSysops() {
    const std::string stamp = StampOf(config.sysopsFile);
    if (stamp == sysopsStamp) return;
    sysopsStamp = stamp;
    auth::SysopsRead read = auth::LoadSysops(config.sysopsFile);
    if (!read.error.empty()) {
        Log(kBoardLogError, "The sysops are kept as they were: " + read.error);
        return;
    }
    Log(kBoardLogNote, config.sysopsFile + " read again: " + std::to_string(read.accounts.sysops.size()) +
                           " sysop account(s)");
    hasSysops = !read.accounts.sysops.empty();
    // A sysop deleted or given a new password is logged out everywhere.
    std::map<std::string, std::string> hashes = HashesOf(read.accounts);
    for (const auto& [name, hash] : sysopHashes) {
        const auto now = hashes.find(name);
        if (now != hashes.end() && now->second == hash) continue;
        if (const std::size_t ended = sessions.CloseSysop(name); ended > 0)
            Log(kBoardLogNote, "Sysop " + Logged(name) + " was deleted or has a new password: " +
                                   std::to_string(ended) + " session(s) ended");
    }
    sysopHashes = std::move(hashes);
    logins->ReplaceAccounts(std::move(read.accounts));
}

SysopPage::Reply SysopPage::Handle(const HttpRequest& request, std::string_view body, const SysopAsker& asker,
                                   SysopClock::time_point now) {
    const std::string path = request.Path();
    if (!path.starts_with("/sysop/api/")) return {Files(request), 0};
    std::vector<std::pair<std::string, std::string>> form;
    if (request.method == "POST") {
        // A page elsewhere could make a browser post here with the sysop's cookie; SameSite stops most,
        // the Origin stops the rest.
        const std::optional<std::string> origin = request.Header("origin");
        if (!origin || Lower(*origin) != PageOrigin(request, asker) || PageOrigin(request, asker).empty())
            return {Error(403, kNotOwnPage), 0};
        const std::optional<std::string> type = request.Header("content-type");
        if (!type || Lower(Trimmed(std::string_view(*type).substr(0, type->find(';')))) !=
                         "application/x-www-form-urlencoded")
            return {Error(415, "Expected a form (application/x-www-form-urlencoded)."), 0};
        auto parsed = ParseForm(body);
        if (!parsed) return {Error(400, "The form is malformed."), 0};
        form = std::move(*parsed);
    } else if (request.method != "GET") {
        return {Error(405, "GET or POST only."), 0};
    }
    ReadSysops();
    const std::string route = request.method + " " + path;
    if (route == "GET /sysop/api/state") return {State(request, asker, now), 0};
    if (route == "POST /sysop/api/login") return LogIn(request, form, asker, now);
    const std::optional<auth::Session> session = SessionOf(request, asker, now);
    if (!session) return {Error(401, kLogInFirst), 0};
    if (route == "POST /sysop/api/logout") return {LogOut(*session, form, request, asker), 0};
    if (route == "GET /sysop/api/push") return {Devices(*session), 0};
    if (route == "POST /sysop/api/push/subscribe") return {Subscribe(*session, form, now), 0};
    if (route == "POST /sysop/api/push/remove") return {Remove(*session, form), 0};
    return {Error(404, "No such request."), 0};
}

SysopAnswer SysopPage::Files(const HttpRequest& request) const {
    SysopAnswer answer;
    answer.type = "text/plain; charset=utf-8";
    if (request.method != "GET") {
        answer.status = 405;
        answer.body = "Only GET is served\n";
        return answer;
    }
    const WebFile* file = config.files != nullptr ? config.files->Find(request.Path()) : nullptr;
    if (file == nullptr) {
        answer.status = 404;
        answer.body = config.files != nullptr ? "Not found\n" : "The sysop's page is not installed\n";
        return answer;
    }
    std::string error;
    answer.file = file->Read(&error);
    if (!answer.file) {
        answer.status = 404;
        answer.body = "Not found\n";
        return answer;
    }
    answer.type = std::string(file->type);
    return answer;
}

std::optional<auth::Session> SysopPage::SessionOf(const HttpRequest& request, const SysopAsker& asker,
                                                  SysopClock::time_point now) {
    const std::optional<std::string> cookies = request.Header("cookie");
    if (!cookies) return std::nullopt;
    const std::optional<std::string> token =
        auth::SessionTokenFromCookies(*cookies, SecureCookie(request, asker));
    if (!token) return std::nullopt;
    return sessions.Check(*token, now);
}

SysopAnswer SysopPage::State(const HttpRequest& request, const SysopAsker& asker,
                             SysopClock::time_point now) {
    const std::optional<auth::Session> session = SessionOf(request, asker, now);
    const std::string why = InsecureReason(request, asker);
    return Json(200, "{\"board\":" + JsonString(config.boardName) +
                         ",\"accounts\":" + (hasSysops ? "true" : "false") +
                         ",\"secure\":" + (why.empty() ? "true" : "false") + ",\"why\":" + JsonString(why) +
                         ",\"sysop\":" + (session ? JsonString(session->sysop) : "null") + ",\"vapidKey\":" +
                         (session && !config.vapidKey.empty() ? JsonString(config.vapidKey) : "null") + "}");
}

SysopPage::Reply SysopPage::LogIn(const HttpRequest& request,
                                  const std::vector<std::pair<std::string, std::string>>& form,
                                  const SysopAsker& asker, SysopClock::time_point now) {
    const std::string name = Field(form, "name");
    if (!hasSysops) return {Error(403, kNoAccounts), 0};
    if (const std::string why = InsecureReason(request, asker); !why.empty()) {
        Log(kBoardLogWarning, "Sysop login for " + Logged(name) + " from " + Logged(asker.address) +
                                  " refused: not over a secure line");
        return {Error(403, why), 0};
    }
    auth::LoginAttempt attempt{name, Field(form, "password"), Field(form, "code"), asker.address, now};
    auth::LoginService::Submitted submitted = logins->Submit(std::move(attempt));
    if (submitted.answer) return {LoginAnswer(*submitted.answer, SecureCookie(request, asker), now), 0};
    pending.push_back(Pending{submitted.ticket, SecureCookie(request, asker)});
    return {std::nullopt, submitted.ticket};
}

std::vector<std::pair<uint64_t, SysopAnswer>> SysopPage::TakeLogins(SysopClock::time_point now) {
    std::vector<std::pair<uint64_t, SysopAnswer>> answered;
    for (const auth::LoginAnswer& answer : logins->TakeAnswers()) {
        const auto found = std::find_if(pending.begin(), pending.end(),
                                        [&answer](const Pending& p) { return p.ticket == answer.ticket; });
        const bool secure = found != pending.end() && found->secureCookie;
        if (found != pending.end()) pending.erase(found);
        answered.emplace_back(answer.ticket, LoginAnswer(answer, secure, now));
    }
    return answered;
}

SysopAnswer SysopPage::LoginAnswer(const auth::LoginAnswer& answer, bool secureCookie,
                                   SysopClock::time_point now) {
    const std::string who = Logged(answer.name) + " from " + Logged(answer.address);
    for (const auth::LockedOut& locked : answer.lockedNow) {
        const std::string what = locked.kind == auth::LockedOut::Kind::Name ? "the name " + Logged(locked.key)
                                                                            : "the address " + locked.key;
        const std::string text = "Sysop logins: " + what + " is locked out until " +
                                 LocalClock(locked.until) + " after too many failures";
        Log(kBoardLogWarning, text);
        if (tellConsoles) tellConsoles(text);
    }
    switch (answer.verdict) {
        case auth::LoginVerdict::Taken: {
            if (answer.totpStep) {
                if (std::string error =
                        auth::RecordTotpStep(config.totpStepsFile, answer.name, *answer.totpStep);
                    !error.empty())
                    Log(kBoardLogError, "The one-time code's step is not kept: " + error);
            }
            const std::string token = sessions.Open(answer.name, answer.address, now);
            Log(kBoardLogNote, "Sysop " + who + " logged in");
            return Json(200, "{\"sysop\":" + JsonString(answer.name) + "}",
                        {"Set-Cookie: " + auth::SessionCookie(token, secureCookie, config.sessions.most)});
        }
        case auth::LoginVerdict::Refused:
            Log(kBoardLogNote, "Sysop login refused for " + who + ": wrong name, password or code");
            return Error(401, kWrong);
        case auth::LoginVerdict::LockedOut:
            Log(kBoardLogNote, "Sysop login refused for " + who + ": locked out");
            return Error(429, kLockedOut);
        case auth::LoginVerdict::Busy:
            Log(kBoardLogNote, "Sysop login refused for " + who + ": too many logins at once");
            return Error(503, kBusy);
    }
    return Error(401, kWrong);
}

SysopAnswer SysopPage::LogOut(const auth::Session& session,
                              const std::vector<std::pair<std::string, std::string>>& form,
                              const HttpRequest& request, const SysopAsker& asker) {
    const std::string endpoint = Field(form, "endpoint");
    std::string dropped;
    if (Field(form, "keepPush") == "no" && !endpoint.empty()) {
        for (const push::Subscription& subscription : devices->Of(session.sysop)) {
            if (subscription.endpoint != endpoint) continue;
            devices->Remove(session.sysop, subscription.id);
            dropped = ", this device's notifications stopped";
        }
    }
    if (const std::optional<std::string> cookies = request.Header("cookie")) {
        if (auto token = auth::SessionTokenFromCookies(*cookies, SecureCookie(request, asker)))
            sessions.Close(*token);
    }
    loggedOut.push_back(session.id);
    Log(kBoardLogNote,
        "Sysop " + Logged(session.sysop) + " from " + Logged(asker.address) + " logged out" + dropped);
    return Json(200, "{}", {"Set-Cookie: " + auth::ClearedSessionCookie(SecureCookie(request, asker))});
}

SysopAnswer SysopPage::Devices(const auth::Session& session) const {
    std::string list;
    for (const push::Subscription& subscription : devices->Of(session.sysop))
        list += (list.empty() ? "" : ",") + DeviceObject(subscription);
    return Json(200, "{\"devices\":[" + list + "]}");
}

SysopAnswer SysopPage::Subscribe(const auth::Session& session,
                                 const std::vector<std::pair<std::string, std::string>>& form,
                                 SysopClock::time_point now) {
    const std::string messages = Field(form, "messages");
    if (messages != "yes" && messages != "no") return Error(400, "messages: expected yes or no.");
    // Pages outside the chat hours too: asked per device; a page that sends no choice asked for none.
    const std::string always = Field(form, "always");
    if (!always.empty() && always != "yes" && always != "no")
        return Error(400, "always: expected yes or no.");
    const std::optional<std::string> p256dh = push::FromBase64Url(Field(form, "p256dh"));
    const std::optional<std::string> authSecret = push::FromBase64Url(Field(form, "auth"));
    if (!p256dh || !authSecret) return Error(400, "The subscription's keys are no base64url.");
    push::Subscription subscription;
    subscription.sysop = session.sysop;
    subscription.endpoint = Field(form, "endpoint");
    subscription.p256dh = *p256dh;
    subscription.auth = *authSecret;
    subscription.device = DeviceName(Field(form, "device"));
    subscription.messages = messages == "yes";
    subscription.always = always == "yes";
    subscription.created = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (std::string why = push::CheckSubscription(subscription); !why.empty()) return Error(400, why);
    try {
        const int64_t id = devices->Add(subscription);
        Log(kBoardLogNote, "Sysop " + Logged(session.sysop) + " asked for pages on the device \"" +
                               Logged(subscription.device) + "\"");
        return Json(200, "{\"id\":" + std::to_string(id) + "}");
    } catch (const std::exception& failure) {
        Log(kBoardLogError, std::string("A push subscription is not kept: ") + failure.what());
        return Error(400, failure.what());
    }
}

SysopAnswer SysopPage::Remove(const auth::Session& session,
                              const std::vector<std::pair<std::string, std::string>>& form) {
    const std::string id = Field(form, "id");
    int64_t number = 0;
    for (char c : id) {
        if (c < '0' || c > '9' || number > 1'000'000'000'000) return Error(404, "No such device.");
        number = number * 10 + (c - '0');
    }
    if (id.empty() || !devices->Remove(session.sysop, number)) return Error(404, "No such device.");
    return Json(200, "{}");
}

SysopPage::ConsoleGrant SysopPage::CheckConsole(const HttpRequest& request, const SysopAsker& asker,
                                                SysopClock::time_point now) {
    ConsoleGrant grant;
    auto refuse = [&grant](int status, std::string why) {
        grant.refusal = SysopAnswer{status, "text/plain; charset=utf-8", why + "\n", {}, {}};
        grant.why = std::move(why);
        return std::move(grant);
    };
    const std::optional<std::string> upgrade = request.Header("upgrade");
    const std::optional<std::string> connection = request.Header("connection");
    if (request.method != "GET" || !upgrade || !HeaderHasToken(*upgrade, "websocket") || !connection ||
        !HeaderHasToken(*connection, "upgrade") || request.version != "HTTP/1.1")
        return refuse(426, "The console is a WebSocket");
    if (request.Header("sec-websocket-version") != "13")
        return refuse(426, "Only WebSocket version 13 is spoken");
    const std::optional<std::string> key = request.Header("sec-websocket-key");
    if (!key || !IsWebSocketKey(*key)) return refuse(400, "The Sec-WebSocket-Key is missing or malformed");
    const std::optional<std::string> offered = request.Header("sec-websocket-protocol");
    if (!offered || !HeaderHasToken(*offered, kSubprotocol))
        return refuse(400, "The subprotocol is frundak-sysop");
    // A page elsewhere cannot open the console with the sysop's cookie: its Origin is not this one.
    const std::optional<std::string> origin = request.Header("origin");
    const std::string own = PageOrigin(request, asker);
    if (!origin || own.empty() || Lower(*origin) != own)
        return refuse(403, "The console opens from the board's own page only (not " +
                               Logged(origin.value_or("")) + ")");
    ReadSysops();
    grant.session = SessionOf(request, asker, now);
    if (!grant.session) return refuse(403, "Log in first");
    grant.accept =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        WebSocketAccept(*key) + "\r\nSec-WebSocket-Protocol: " + kSubprotocol + "\r\n\r\n";
    return grant;
}

std::optional<auth::Session> SysopPage::Alive(uint64_t id, SysopClock::time_point now) {
    return sessions.Find(id, now, true);
}

std::vector<uint64_t> SysopPage::TakeLoggedOut() { return std::exchange(loggedOut, {}); }

std::optional<SysopClock::time_point> SysopPage::NextExpiry() const { return sessions.NextExpiry(); }

}  // namespace frundak::console
