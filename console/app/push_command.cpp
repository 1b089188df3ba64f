// `frundak-host push`: a page's push (or a message's) to the sysop's browsers, the child a node starts
// for each one beside the page hook. It blocks on the push services for as long as its deadline lets it,
// which is why it is a process of its own: the node's loop never waits on it, and a push service that
// never answers costs this process its deadline and nothing else.
#include "app/push_command.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <optional>

#include "app/commands.h"
#include "app/node_setup.h"
#include "app/paths.h"
#include "app/web_setup.h"
#include "codec/chat_hours.h"
#include "codec/command_line.h"
#include "process/child_answer.h"
#include "push/page_push.h"
#include "push/push_addresses.h"
#include "push/vapid.h"

namespace frundak::console {
namespace {

// The kernel's link to the running program: a child started through it runs the same program as
// its node, wherever that lies and whatever the working folder is.
constexpr char kSelf[] = "/proc/self/exe";
// What the node grants the child past its own deadline before it kills it (while the node still runs).
constexpr std::chrono::seconds kPushSlack{5};
// The longest a push service gets to answer one request; a retry follows within the deadline.
constexpr std::chrono::seconds kAttemptTime{10};
// Caps --deadline at an hour, so that the alarm in RunPushCommand is set to at most 3605 seconds.
constexpr long kMostDeadlineSeconds = 3600;

constexpr char kUsage[] =
    "Usage: frundak-host push --node N --url URL --contact CONTACT [--kind page|message]\n"
    "                         [--outside-hours] [--deadline S] [--data DIR]\n"
    "Sends the push of a page (or of a message a caller left) to the browsers of the sysops subscribed on\n"
    "the board's page (push.db in the data folder), signed with the board's key (vapid_key.pem there).\n"
    "The caller and the reason (a message's subject) come from FRUNDAK_CALLER and FRUNDAK_REASON, in\n"
    "code page 437; a tap opens URL/sysop#node=N. A node starts it for each page and message; it ends\n"
    "within --deadline seconds (default 30), retries included, and writes a line a push in the host log.\n"
    "A page goes to every browser; with --outside-hours (a page outside the chat hours), to those that\n"
    "asked for pages at any hour; a message to those that asked for messages.\n";

// The command's words once read. A node of 0 and an empty url or contact mean "not given", which
// ParsePushRequest relies on; the other fields start at values that hold when their option is left
// out.
struct PushRequest {
    int node = 0;
    std::string url;
    std::string contact;
    push::PageNews::Kind kind = push::PageNews::Kind::Page;
    bool outsideHours = false;
    long deadlineSeconds = kPagePushTime.count();
    bool help = false;
};

// Reads a whole decimal number within least..most into `to`, and returns an empty text or the
// error; on an error `to` keeps its value. strtol stops at the first character it cannot use, so
// "30s" leaves `end` at the "s" and is refused. A number too large for a long comes back as
// LONG_MAX and fails the range check.
std::string ParseNumber(const std::string& name, const std::string& value, long least, long most, long& to) {
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || number < least || number > most)
        return name + ": expected a number from " + std::to_string(least) + " to " + std::to_string(most) +
               ", not \"" + value + "\"";
    to = number;
    return {};
}

// The option table for one request. The functions in it write straight into `request` by
// reference, so the table must not outlive it. Each returns an empty text when the value is taken,
// else the error to show.
std::vector<OptionRule> PushRules(PushRequest& request) {
    const auto value = [](std::string_view name, std::string_view expects, auto apply) {
        return OptionRule{name, {}, OptionValue::Required, expects, {}, apply};
    };
    // The inner function captures the field that `to` refers to, not the parameter, so it stays
    // valid after this helper has returned.
    const auto flag = [](std::string_view name, bool& to) {
        return OptionRule{name, {}, OptionValue::None, {}, {}, [&to](const std::string&, const std::string&) {
                              to = true;
                              return std::string();
                          }};
    };
    return {
        flag("--help", request.help),
        flag("--outside-hours", request.outsideHours),
        value("--node", "a number",
              [&request](const std::string& name, const std::string& text) {
                  // A refused number leaves this at 0, the mark for "not given"; an accepted one
                  // is at most 9999, so the cast to int loses nothing.
                  long node = 0;
                  std::string error = ParseNumber(name, text, 1, 9999, node);
                  request.node = static_cast<int>(node);
                  return error;
              }),
        value("--url", "the board's address",
              [&request](const std::string& name, const std::string& text) {
                  std::string why;
                  const std::optional<std::string> origin = push::PublicOrigin(text, &why);
                  if (!origin) return name + ": " + why + ", not \"" + text + "\"";
                  // What PublicOrigin returns is kept, not the text as typed, since the address of
                  // the sysop's page is built on it.
                  request.url = *origin;
                  return std::string();
              }),
        value("--contact", "a contact",
              [&request](const std::string& name, const std::string& text) {
                  if (std::string why = push::CheckPushContact(text); !why.empty())
                      return name + ": " + why + ", not \"" + text + "\"";
                  request.contact = text;
                  return std::string();
              }),
        value("--kind", "page or message",
              [&request](const std::string& name, const std::string& text) {
                  if (text != "page" && text != "message")
                      return name + ": expected page or message, not \"" + text + "\"";
                  // Just the two words get this far, so whatever is not "page" here is "message".
                  request.kind = text == "page" ? push::PageNews::Kind::Page : push::PageNews::Kind::Message;
                  return std::string();
              }),
        value("--deadline", "a number of seconds",
              [&request](const std::string& name, const std::string& text) {
                  // Writes into the field itself: a refused value leaves the default of 30
                  // seconds.
                  return ParseNumber(name, text, 1, kMostDeadlineSeconds, request.deadlineSeconds);
              }),
    };
}

// Reads the words in order and stops at the first error, which it returns; an empty text means the
// request can be used or asks for help.
std::string ParsePushRequest(const std::vector<std::string>& args, PushRequest& request) {
    const std::vector<OptionRule> rules = PushRules(request);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!IsOptionWord(args[i])) return "push: takes no word \"" + args[i] + "\"";
        if (std::string error = ReadOption(args, i, rules); !error.empty()) return error;
    }
    // Help needs none of the required options, so it is looked at before them, but after the loop:
    // a wrong word beside --help is still an error.
    if (request.help) return {};
    if (request.node == 0 || request.url.empty() || request.contact.empty())
        return "push: expected --node N, --url URL and --contact CONTACT (each node starts it so)";
    return {};
}

// An unset variable reads as an empty text; a std::string must not be built from the null that
// getenv returns for it.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The buffer starts zeroed and its last byte is held back from gethostname, so the name ends in a
// zero even when it was cut short.
std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// Browsers treat loopback addresses as secure even over plain http, so SettlePush spares them its
// https warning. An IPv6 host is compared with its brackets on.
bool LoopbackUrl(const std::string& url) {
    const std::string host = push::HostOfUrl(url);
    return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

}  // namespace

// The last case is the address SettlePush has yet to derive from a web port with its own TLS. An
// address given as http wins over that: with webTls set but no contact, the answer is still false.
bool PushesPages(const HostOptions& options) {
    return !options.pushContact.empty() || options.webUrl.starts_with("https://") ||
           (options.webUrl.empty() && !options.webTls.empty());
}

// The order of the steps counts: the address comes first because the contact may be taken from it,
// and the key is read before the contact is checked, so a board without a contact has its key made
// all the same.
void SettlePush(HostOptions& options, const std::string& webAddress, int webPort, bool webTls, HostLog& log) {
    constexpr char kNone[] = "No push to the sysop's browsers: ";
    if (webAddress.empty() || !options.webSysop) {
        // Without the address SysopUrlOf returns an empty link, and without either one PagePushOf
        // names no program.
        options.webUrl.clear();
        options.pushContact.clear();
        log.Write(kLogNote,
                  std::string(kNone) + (webAddress.empty()
                                            ? "the board has no web side (--web), where the sysop's page "
                                              "subscribes"
                                            : "the sysop's page is off (--no-web-sysop)"));
        return;
    }
    if (options.webUrl.empty()) options.webUrl = push::WebSideUrl(webAddress, webPort, HostName(), webTls);
    // An http address is not taken as a contact; the contact then stays empty and the push ends at
    // the warning further down.
    if (options.pushContact.empty() && options.webUrl.starts_with("https://"))
        options.pushContact = options.webUrl;
    // Read (or made) in a child: OpenSSL's decoders would leave some 300 kB on the board's heap for a
    // key the board itself never signs with (a node or the push child does).
    const std::optional<std::vector<std::string>> key = AnswerFromChild([&options] {
        // The key loaded here goes with the child's memory. What comes back is three texts: a mark
        // that there is a key, a mark that it was newly made, and the error.
        const push::VapidKeyLoad load = push::LoadOrMakeVapidKey(options.dataFolder);
        return std::vector<std::string>{load.key ? "key" : "", load.made ? "made" : "", load.error};
    });
    // The count is checked before any element is read, as a failed child may give no answer at
    // all. A full answer brings the loader's own error into the log, anything else the general
    // sentence.
    if (!key || key->size() != 3 || (*key)[0].empty()) {
        log.Write(kLogError, kNone + (key && key->size() == 3 ? (*key)[2]
                                                              : "the process that read the push key failed"));
        options.pushContact.clear();
        return;
    }
    const std::string keyPath = options.dataFolder + "/" + push::kVapidKeyFile;
    if (!(*key)[1].empty())
        log.Write(kLogNote,
                  "Push key " + keyPath +
                      " made: the sysop's browsers subscribe with it (keep it: a new key drops every "
                      "subscription)");
    if (options.pushContact.empty()) {
        log.Write(kLogWarning, std::string(kNone) +
                                   "set [push] contact in board.ini (mailto:ADDRESS or an https: URL), the "
                                   "address push services ask the board for");
        return;
    }
    log.Write(kLogNote, "Push to the sysop's browsers with the key " + keyPath + ", contact " +
                            options.pushContact + ", links to " + options.webUrl + "/sysop");
    // A warning alone: the contact stays set, so nodes still start pushes.
    if (!options.webUrl.starts_with("https://") && !LoopbackUrl(options.webUrl))
        log.Write(kLogWarning, "A browser lets the sysop's page at " + options.webUrl +
                                   " subscribe to pushes only over https: set [web] url to the https "
                                   "address in front of the board (a TLS proxy)");
}

std::string SysopUrlOf(const HostOptions& options, int node) {
    return options.webUrl.empty() ? std::string() : push::SysopPageUrl(options.webUrl, node);
}

// Works on options that SettlePush has settled. The returned settings keep `link` as a pointer, so
// it must outlive them; null is allowed.
PagePushSettings PagePushOf(const HostOptions& options, int node, const LinkSysop* link) {
    if (options.webUrl.empty() || options.pushContact.empty() || node <= 0) return {};
    PagePushSettings push;
    push.program = kSelf;
    // The first word is just the name the child sees; the file run is kSelf. These words alone ask
    // for a page within the chat hours with the default deadline, as --kind, --outside-hours and
    // --deadline are not among them.
    push.argv = {kProgram, "push",         "--data",    options.dataFolder, "--node", std::to_string(node),
                 "--url",  options.webUrl, "--contact", options.pushContact};
    // 30 + 5 = 35 seconds, the same moment at which the child's own alarm goes off under the
    // default deadline.
    push.limit = kPagePushTime + kPushSlack;
    // The chat hours are worked out once, here; the consoles' word and the clock are read at each
    // call. Without a link the hours decide.
    push.reach = [hours = ChatHoursOf(options.hours), link] {
        const link::Availability said =
            link != nullptr ? link->Server().AvailabilitySaid() : link::Availability::ByTheHours;
        return PagePushReach(said, WithinHours(hours, LocalWeekMinute(std::time(nullptr))));
    };
    return push;
}

// Returns 2 for words it cannot use, 0 for help or a push that was sent, and 1 when PushNews
// reports failure. The words are checked before the data folder or the log is touched.
int RunPushCommand(HostOptions options) {
    PushRequest request;
    if (std::string error = ParsePushRequest(options.commandArgs, request); !error.empty()) {
        std::cerr << kProgram << ": " << error << "\nTry '" << kProgram << " push --help'.\n";
        return 2;
    }
    if (request.help) {
        std::cout << kUsage;
        return 0;
    }
    // The last word on its time, whatever it blocks in: the node that started it may be gone.
    alarm(static_cast<unsigned>(request.deadlineSeconds + kPushSlack.count()));
    if (std::string error = SettleDataFolder(options); !error.empty()) return Fail(error);
    options.node = request.node;
    std::string error;
    const std::unique_ptr<HostLog> log = OpenHostLog(options, &error);
    if (!log) return Fail(error);
    const bool page = request.kind == push::PageNews::Kind::Page;
    // Filled by position: if the fields of PageNews changed places, the texts could be swapped
    // without an error. --outside-hours beside a message is ignored, not refused.
    const push::PageNews news{request.kind,
                              request.node,
                              Variable("FRUNDAK_CALLER"),
                              Variable("FRUNDAK_REASON"),
                              BoardName(),
                              push::SysopPageUrl(request.url, request.node),
                              page && request.outsideHours};
    push::PushOptions sending;
    sending.subject = request.contact;
    // How long the push service may keep the push, whatever --deadline says: 30 seconds for a
    // page, 86400 for a message.
    sending.ttlSeconds =
        static_cast<int>(page ? kPagePushTime.count()
                              : std::chrono::duration_cast<std::chrono::seconds>(kMessagePushLife).count());
    sending.urgency = page ? "high" : "normal";
    // PushNews gets the bare deadline and the alarm comes 5 seconds later, so the alarm cuts in
    // only when something blocks past the deadline.
    sending.deadline = std::chrono::seconds(request.deadlineSeconds);
    // With a deadline of 30 seconds one attempt gets 10; with a deadline of 4 it gets 4.
    sending.attemptTimeout = std::min<std::chrono::milliseconds>(kAttemptTime, sending.deadline);
    const bool sent = push::PushNews(options.dataFolder, news, sending,
                                     [&log](int level, const std::string& text) { log->Write(level, text); });
    return sent ? 0 : 1;
}

}  // namespace frundak::console
