// `frundak-host sysop-passwd`: the sysops of the board's web page in `sysops` of the configuration
// folder. A password is asked twice on the terminal without echo, or read from standard input (one line)
// when that is no terminal; it is only ever held to be hashed, then wiped, and never written or logged
// anywhere. `--totp` gives a sysop a second factor: a new secret shown as a QR code and an otpauth://
// URI, stored once the sysop has typed one code of it.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/command_frame.h"
#include "app/commands.h"
#include "app/node_setup.h"
#include "app/paths.h"
#include "auth/password_hash.h"
#include "auth/qr_code.h"
#include "auth/sysop_accounts.h"
#include "auth/totp.h"
#include "auth/totp_steps.h"
#include "store/private_file.h"

namespace frundak::console {
namespace {

using namespace auth;

constexpr char kUsage[] =
    "Usage: frundak-host sysop-passwd NAME               add the sysop NAME, or give NAME a new password\n"
    "       frundak-host sysop-passwd --delete NAME      remove the sysop NAME\n"
    "       frundak-host sysop-passwd --list             list the sysops\n"
    "       frundak-host sysop-passwd --totp NAME        give NAME a one-time code (an authenticator app)\n"
    "       frundak-host sysop-passwd --totp --off NAME  log NAME in with the password alone again\n"
    "The sysops who may log in to the board's web page, kept in `sysops` in the configuration folder\n"
    "(mode 0600, the board's user's), each password as an argon2id hash, never in the clear. On a\n"
    "terminal the password is asked twice, without echo; when standard input is no terminal, the\n"
    "password is read from it, one line, and so is the code of --totp (for scripts). A password has 8\n"
    "characters at least. A name is up to 32 ASCII letters, digits, '.', '_' and '-', in any letter case.\n"
    "--totp shows a QR code and an otpauth:// URI for any authenticator app and asks for one code before\n"
    "it keeps the secret. Run as root, a new file is given to the owner of the data folder (the service's\n"
    "user), so that the board can read it.\n";

constexpr int kTries = 3;  // a mistyped password or code on a terminal is asked again, this often

// Echo off on the terminal while a password is typed, given back on every way out: the end of the
// prompt, and the signals that would end the program (then it dies of the signal as it would have).
struct termios savedTerminal {};
volatile sig_atomic_t echoIsOff = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreEchoAndDie(int signalNumber) {
    if (echoIsOff != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    raise(signalNumber);  // SA_RESETHAND: the default action now
}

class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &action, &saved[i]);
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // Enter still starts a new line
        echoIsOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0 ? 1 : 0;
    }
    ~EchoOff() {
        if (echoIsOff != 0) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        echoIsOff = 0;
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &saved[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction saved[std::size(kStopSignals)]{};
};

// One line of standard input without its line end; nullopt at the end of the input. Read a byte at a
// time, so that nothing after the line is taken from a script's input (the code after a password).
std::optional<std::string> ReadLine() {
    std::string line;
    for (;;) {
        char ch = 0;
        const ssize_t got = read(STDIN_FILENO, &ch, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (ch == '\n') break;
        // Bounded: a longer line is refused by PasswordFault, and its rest read away.
        if (line.size() <= kMaxPasswordBytes) line += ch;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The echo goes off before the prompt shows, so nothing typed after it can be echoed.
std::optional<std::string> AskHidden(const char* prompt) {
    const EchoOff quiet;
    std::cout << prompt << std::flush;
    return ReadLine();
}

struct Context {
    std::string configFolder;
    std::string dataFolder;
    bool terminal = false;  // standard input is a terminal
    std::string SysopsPath() const { return SysopsFilePath(configFolder); }
    std::string StepsPath() const { return TotpStepsPath(dataFolder); }
};

// The new password, asked twice on a terminal; nullopt with the reason said when there is none.
std::optional<std::string> NewPassword(const Context& context, const std::string& name) {
    if (!context.terminal) {
        std::optional<std::string> line = ReadLine();
        const std::string fault = line ? PasswordFault(*line) : "no password on standard input";
        if (fault.empty()) return line;
        if (line) Wipe(*line);
        Fail("sysop-passwd: " + fault);
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kTries; ++attempt) {
        std::optional<std::string> first = AskHidden(("Password for " + name + ": ").c_str());
        if (!first) break;
        if (std::string fault = PasswordFault(*first); !fault.empty()) {
            std::cout << "That will not do: " << fault << ".\n";
            Wipe(*first);
            continue;
        }
        std::optional<std::string> second = AskHidden("The same again: ");
        if (second && *second == *first) {
            Wipe(*second);
            return first;
        }
        std::cout << "The two passwords differ.\n";
        Wipe(*first);
        if (second) Wipe(*second);
    }
    Fail("sysop-passwd: no password was set; nothing changed");
    return std::nullopt;
}

// Reads the file, changes it under the folder's lock and writes it back; the error, or empty.
template <typename Change>
std::string ChangeSysops(const Context& context, Change change) {
    const FolderLock lock(context.configFolder);
    if (!lock.Error().empty()) return lock.Error();
    SysopsRead read = LoadSysops(context.SysopsPath());
    if (!read.error.empty()) return read.error;
    if (std::string error = change(read.accounts); !error.empty()) return error;
    return SaveSysops(context.SysopsPath(), read.accounts,
                      OwnerForBoard(context.SysopsPath(), context.dataFolder));
}

// The step of a code no longer needed (the sysop or the code removed): a failure is only a note.
void ForgetStep(const Context& context, const std::string& name) {
    const std::string error =
        ForgetTotpStep(context.StepsPath(), name, OwnerForBoard(context.StepsPath(), context.dataFolder));
    if (!error.empty()) std::cerr << kProgram << ": note: " << error << "\n";
}

int SetPassword(const Context& context, const std::string& name) {
    if (std::string fault = SysopNameFault(name); !fault.empty()) return Fail("sysop-passwd: " + fault);
    // A file that will be refused is said before the password is typed for nothing.
    if (const SysopsRead read = LoadSysops(context.SysopsPath()); !read.error.empty())
        return Fail(read.error);
    std::optional<std::string> password = NewPassword(context, name);
    if (!password) return 1;
    std::string hash = HashPassword(*password);
    Wipe(*password);
    bool added = false;
    std::string stored = name;
    const std::string error = ChangeSysops(context, [&](SysopAccounts& accounts) {
        SysopAccount* account = accounts.Find(name);
        added = account == nullptr;
        if (added) {
            accounts.sysops.push_back(SysopAccount{name, hash, {}});
        } else {
            account->passwordHash = hash;
            stored = account->name;
        }
        return std::string();
    });
    if (!error.empty()) return Fail(error);
    std::cout << (added ? "Added the sysop " : "Set a new password for ") << stored << ".\n";
    return 0;
}

int DeleteSysop(const Context& context, const std::string& name) {
    const std::string error = ChangeSysops(context, [&](SysopAccounts& accounts) {
        return accounts.Remove(name) ? std::string() : "sysop-passwd: there is no sysop " + name;
    });
    if (!error.empty()) return Fail(error);
    ForgetStep(context, name);
    std::cout << "Removed the sysop " << name << ".\n";
    return 0;
}

int ListSysops(const Context& context) {
    const SysopsRead read = LoadSysops(context.SysopsPath());
    if (!read.error.empty()) return Fail(read.error);
    if (read.accounts.sysops.empty())
        std::cout << "No sysops yet; add one with: frundak-host sysop-passwd NAME\n";
    for (const SysopAccount& account : read.accounts.sysops) {
        std::string name = account.name;
        name.resize(std::max<std::size_t>(name.size(), kMaxSysopName), ' ');
        std::cout << name << "  " << (account.totpSecret.empty() ? "password" : "password and one-time code")
                  << "\n";
    }
    return 0;
}

std::string GroupedInFours(const std::string& text) {
    std::string grouped;
    for (std::size_t i = 0; i < text.size(); i += 4) grouped += (i == 0 ? "" : " ") + text.substr(i, 4);
    return grouped;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "frundak";
    return name;
}

// The step of a code the sysop typed for the new secret; nullopt when none was right.
std::optional<int64_t> ConfirmCode(const Context& context, const std::string& secret) {
    for (int attempt = 0; attempt < (context.terminal ? kTries : 1); ++attempt) {
        std::cout << "Type the code the app shows: " << std::flush;
        std::optional<std::string> typed = ReadLine();
        if (!context.terminal) std::cout << "\n";
        if (!typed) break;
        if (auto step = MatchTotpCode(secret, *typed, std::time(nullptr))) return step;
        std::cout << "That code is not right (is the phone's clock right?).\n";
    }
    return std::nullopt;
}

int SetUpCode(const Context& context, const std::string& name) {
    const SysopsRead read = LoadSysops(context.SysopsPath());
    if (!read.error.empty()) return Fail(read.error);
    const SysopAccount* account = read.accounts.Find(name);
    if (account == nullptr)
        return Fail("sysop-passwd: there is no sysop " + name +
                    "; add one first: frundak-host sysop-passwd " + name);
    const std::string stored = account->name;
    std::string secret = NewTotpSecret();
    const std::string uri = TotpUri("Frundak", stored + "@" + HostName(), secret);
    if (!account->totpSecret.empty()) std::cout << "This replaces the one-time code " << stored << " has.\n";
    // The QR code last, right above the prompt, so that it stays whole on a terminal of 25 rows.
    std::cout << uri << "\n"
              << "The secret, to type in by hand: " << GroupedInFours(Base32Encode(secret)) << "\n"
              << "Scan this with an authenticator app:\n"
              << QrCodeText(uri);
    const std::optional<int64_t> step = ConfirmCode(context, secret);
    if (!step) {
        Wipe(secret);
        return Fail("sysop-passwd: no right code was typed; the one-time code of " + stored + " is not set");
    }
    const std::string error = ChangeSysops(context, [&](SysopAccounts& accounts) {
        SysopAccount* now = accounts.Find(stored);
        if (now == nullptr) return "sysop-passwd: the sysop " + stored + " was removed meanwhile";
        now->totpSecret = secret;
        return std::string();
    });
    Wipe(secret);
    if (!error.empty()) return Fail(error);
    // The code just typed is used: it cannot log in a moment later.
    std::string note;
    if (MakeFolder(context.dataFolder, 0700, &note))
        note = RecordTotpStep(context.StepsPath(), stored, *step,
                              OwnerForBoard(context.StepsPath(), context.dataFolder));
    if (!note.empty()) std::cerr << kProgram << ": note: " << note << "\n";
    std::cout << stored << " logs in with the password and a one-time code now.\n";
    return 0;
}

int RemoveCode(const Context& context, const std::string& name) {
    std::string stored = name;
    const std::string error = ChangeSysops(context, [&](SysopAccounts& accounts) {
        SysopAccount* account = accounts.Find(name);
        if (account == nullptr) return "sysop-passwd: there is no sysop " + name;
        if (account->totpSecret.empty()) return "sysop-passwd: " + account->name + " has no one-time code";
        account->totpSecret.clear();
        stored = account->name;
        return std::string();
    });
    if (!error.empty()) return Fail(error);
    ForgetStep(context, stored);
    std::cout << stored << " logs in with the password alone now.\n";
    return 0;
}

// The configuration folder to write in: the one the board reads, never the sample shipped with the
// program.
std::string ConfigFolderFault(const HostOptions& options, std::string& folder) {
    const HostPaths paths = LookUpConfigFolder(options, ProcessLookupContext());
    if (!paths.error.empty()) return paths.error;
    if (paths.sampleConfig)
        return "sysop-passwd: the configuration is the sample shipped with the program (" +
               paths.configFolder +
               "); make one of your own with `frundak-host init ~/.config/frundak`, or name one with "
               "--config DIR";
    folder = paths.configFolder;
    return {};
}

}  // namespace

int RunSysopPasswdCommand(const HostOptions& options) {
    const std::vector<std::string>& args = options.commandArgs;
    std::vector<std::string> words;
    bool remove = false, list = false, totp = false, off = false;
    for (const std::string& arg : args) {
        if (arg == "--delete") {
            remove = true;
        } else if (arg == "--list") {
            list = true;
        } else if (arg == "--totp") {
            totp = true;
        } else if (arg == "--off") {
            off = true;
        } else {
            words.push_back(arg);
        }
    }
    const auto wordsFault = [&]() -> std::optional<std::string> {
        const bool good =
            list ? (words.empty() && !remove && !totp && !off)
                 : (words.size() == 1 && words[0].rfind('-', 0) != 0 && !(remove && totp) && (!off || totp));
        if (!good) return "";
        return std::nullopt;
    };
    return RunInFrame({kUsage, "frundak-host: sysop-passwd: "}, args, std::cout, std::cerr, wordsFault, [&] {
        Context context;
        if (std::string fault = ConfigFolderFault(options, context.configFolder); !fault.empty())
            return Fail(fault);
        context.dataFolder = options.dataFolder;
        context.terminal = isatty(STDIN_FILENO) == 1;
        StartSodium();
        if (list) return ListSysops(context);
        const std::string& name = words[0];
        if (remove) return DeleteSysop(context, name);
        if (totp) return off ? RemoveCode(context, name) : SetUpCode(context, name);
        return SetPassword(context, name);
    });
}

}  // namespace frundak::console
