/*
 * Fills one WebSide step by step: the page's files, TLS, the sysop's page and its consoles, the
 * listening socket, and last the gate, which is handed pointers to the others. OpenWebSide drives
 * this and stops at the first failure with the reason in *error, leaving what was made by then to
 * WebSide's destructor. Missing sysop files, push key or push module are merely logged. The gate
 * and the sysop's page point into the WebSide itself, so it must stay where it is while they live.
 */
#include "app/web_setup.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/node_setup.h"
#include "app/option_table.h"
#include "app/paths.h"
#include "app/push_command.h"
#include "auth/sysop_accounts.h"
#include "auth/totp_steps.h"
#include "process/child_answer.h"
#include "process/module.h"
#include "push/base64url.h"
#include "push/push_module.h"
#include "push/vapid.h"

namespace frundak::console {
namespace {

// For tests only: sessions that end within seconds ("IDLE,MOST" in seconds), so that an expiry can be
// seen without waiting half an hour.
constexpr char kSessionLimitsVariable[] = "FRUNDAK_SYSOP_SESSION_LIMITS";

// The defaults hold unless the whole value parses: two numbers above zero, a comma between them
// and nothing after. "20,60" gives 20 and 60 seconds where the defaults are longer; "20", "0,60"
// and "20,60s" change nothing.
auth::SessionPolicy SessionLimits() {
    auth::SessionPolicy policy;
    const char* limits = std::getenv(kSessionLimitsVariable);
    if (limits == nullptr) return policy;
    char* end = nullptr;
    const long idle = std::strtol(limits, &end, 10);
    if (end == limits || *end != ',' || idle <= 0) return policy;
    const char* second = end + 1;
    const long most = std::strtol(second, &end, 10);
    if (end == second || *end != '\0' || most <= 0) return policy;
    // Shorter only: whoever starts the board may make a session end sooner, never outlive the limits.
    policy.idle = std::min(policy.idle, std::chrono::seconds(idle));
    policy.most = std::min(policy.most, std::chrono::seconds(most));
    return policy;
}

// Returns false for one cause, a SysopPage that throws; the consoles are made after it and stay
// null then.
bool OpenSysopPage(const HostOptions& options, const std::string& folder, const BoardLogSink& log,
                   WebSide& side, std::string* error) {
    std::string missing;
    side.sysopFiles = LoadSysopFiles(folder + "/sysop", &missing);
    if (side.sysopFiles.files.empty() && log)
        log(kBoardLogWarning,
            "The sysop's page is not installed (" + missing + "): /sysop shows nothing, its API answers");
    SysopPageConfig config;
    config.boardName = BoardName();
    config.sysopsFile = auth::SysopsFilePath(options.configFolder);
    config.totpStepsFile = auth::TotpStepsPath(options.dataFolder);
    config.dataFolder = options.dataFolder;
    config.files = side.sysopFiles.files.empty() ? nullptr : &side.sysopFiles;
    config.sessions = SessionLimits();
    // The key is read (or made) in a child: only its public point is the board's to keep, and OpenSSL's
    // decoders would leave some 300 kB on the board's heap for it.
    const std::optional<std::vector<std::string>> vapid = AnswerFromChild([&options] {
        // The three strings are read by position below: the public point (empty without a key), a
        // mark that the key was made just now, and the error.
        const push::VapidKeyLoad load = push::LoadOrMakeVapidKey(options.dataFolder);
        return std::vector<std::string>{load.key ? push::Base64Url(load.key->PublicPoint()) : "",
                                        load.made ? "made" : "", load.error};
    });
    // The child may have given no answer, so the optional and its size are checked before an
    // element is read.
    const bool keyed = vapid && vapid->size() == 3 && !(*vapid)[0].empty();
    if (keyed) {
        // The page offers notifications only where the board pushes (push_command.h).
        if (PushesPages(options)) config.vapidKey = (*vapid)[0];
        if (!(*vapid)[1].empty() && log)
            log(kBoardLogNote, "Made the board's push key (VAPID) in " + options.dataFolder);
    } else if (log) {
        log(kBoardLogWarning,
            "No push to the sysop's devices: " +
                (vapid && vapid->size() == 3 ? (*vapid)[2] : "the process that read the push key failed"));
    }
    // The push module is loaded when a device subscribes or a push goes out, not now: the board maps
    // libcurl only then. That it is there is said now.
    if (std::string absent; keyed && log && ModulePath(push::kPushModule, &absent).empty())
        log(kBoardLogWarning, "No push to the sysop's devices: " + absent);
    try {
        side.sysop = std::make_unique<SysopPage>(std::move(config), log);
    } catch (const std::exception& failure) {
        *error = std::string("the sysop's page: ") + failure.what();
        return false;
    }
    SysopBridgeConfig bridge;
    bridge.programName = kProgram;
    bridge.arguments = HandedOn(options, HandedTo::PageConsoles);
    side.consoles = std::make_unique<SysopBridge>(std::move(bridge), log);
    return true;
}

}  // namespace

// The buffer starts zeroed and gethostname is given one byte less than it holds, so even a name
// cut short ends in a null byte. Without a host name the result is plain "Frundak".
std::string BoardName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Frundak";
    return std::string("Frundak on ") + host;
}

// Members are destroyed after this body has run, so without these resets the listener would be
// closed while the gate still had its descriptor. The relays go before the TLS server they were
// given a reference to.
WebSide::~WebSide() {
    gate.reset();
    consoles.reset();
    tls.reset();
    sysop.reset();
    tlsServer.reset();
    CloseListener(listener);
}

// A folder counts when it holds index.html, and the installed one wins. With the program in
// /usr/bin the first candidate comes out as /usr/share/frundak/web. The error_code form makes a
// path that cannot be examined count as absent instead of throwing.
std::string FindWebFolder(const std::string& programFolder) {
    for (const char* relative : {"../share/frundak/web", "../web/page"}) {
        const std::filesystem::path candidate = std::filesystem::path(programFolder) / relative;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate / "index.html", error)) {
            return candidate.lexically_normal().string();
        }
    }
    return {};
}

bool OpenWebSide(const HostOptions& options, int passedFd, BoardLogSink log, WebSide& side,
                 std::string* error) {
    // No web side asked for is a success; the gate stays null.
    if (options.webPort < 0 && passedFd < 0) return true;
    const std::string folder = FindWebFolder(ProcessLookupContext().programFolder);
    if (folder.empty()) {
        *error = "--web: the caller's page is not installed beside the program (share/frundak/web)";
        return false;
    }
    side.files = LoadWebFiles(folder, error);
    if (side.files.files.empty()) return false;
    if (!options.webTls.empty()) {
        tls::TlsFiles files;
        if (*error = tls::ParseTlsFiles(options.webTls, files); !error->empty()) return false;
        try {
            side.tlsServer = std::make_unique<tls::TlsServer>(std::move(files));
        } catch (const std::exception& failure) {
            *error = failure.what();
            return false;
        }
        side.tls = std::make_unique<TlsRelays>(*side.tlsServer, log);
        if (log) log(kBoardLogNote, "The web port speaks TLS with " + side.tlsServer->Describe());
    }
    // Done before the listener is opened, so a sysop's page that fails leaves no port open.
    if (options.webSysop && !OpenSysopPage(options, folder, log, side, error)) return false;
    // A passed socket wins over the address and port of --web.
    side.listener = passedFd >= 0 ? AdoptListener(passedFd, error)
                                  : OpenListener(options.webAddress, options.webPort, error, "--web");
    if (side.listener.fd < 0) {
        *error = "--web: " + *error;
        return false;
    }
    // The sysop, consoles and tls pointers stay null where the options did not ask for them.
    WebGateConfig config;
    config.listenFd = side.listener.fd;
    config.files = &side.files;
    config.origins = options.webOrigins;
    config.proxy = options.webProxy;
    config.sysop = side.sysop.get();
    config.consoles = side.consoles.get();
    config.tls = side.tls.get();
    side.gate = std::make_unique<WebGate>(std::move(config), std::move(log));
    return true;
}

// The TlsServer object is kept and reloads itself, so the relays' reference to it still holds
// afterwards. A failure goes to the log and does not reach the caller.
void ReloadWebSide(WebSide& side, const BoardLogSink& log) {
    if (!side.tlsServer || !log) return;
    if (std::string error = side.tlsServer->Reload(); !error.empty()) {
        log(kBoardLogError, "The TLS certificate was not read again: " + error);
    } else {
        log(kBoardLogNote, "The TLS certificate was read again: " + side.tlsServer->Describe());
    }
}

}  // namespace frundak::console
