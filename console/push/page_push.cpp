/*
 * Tells the sysops about one piece of news by push. PushNews reads the board's key first, picks
 * the subscriptions that want the news, builds one payload for all of them and hands the lot to
 * SendPush. Each result is logged as it settles; the subscriptions reported gone are dropped only
 * after SendPush has returned.
 */
#include "push/page_push.h"

#include <exception>

#include "codec/cp437.h"
#include "codec/json_text.h"
#include "push/subscriptions.h"
#include "push/vapid.h"
#include "store/private_file.h"

namespace frundak::console::push {
namespace {

// The host log's levels (functions/node_io.h), which this layer does not see.
constexpr int kLogNote = 1;
constexpr int kLogWarning = 2;

// For example "Push to push.example.org for sysop: failed (503), 3 attempts". A status of 0 means
// the last attempt got no HTTP answer, so no number is shown.
std::string Describe(const PushResult& result) {
    std::string text = "Push to " + (result.host.empty() ? std::string("(no host)") : result.host) + " for " +
                       result.sysop + ": " + OutcomeWord(result.outcome);
    if (result.status != 0) text += " (" + std::to_string(result.status) + ")";
    if (!result.error.empty()) text += ", " + result.error;
    if (result.attempts > 1) text += ", " + std::to_string(result.attempts) + " attempts";
    return text;
}

// The chat hours count for pages only: a message goes by its own flag, even when `outsideHours` is
// set.
bool Wants(const Subscription& subscription, const PageNews& news) {
    if (news.kind == PageNews::Kind::Message) return subscription.messages;
    return !news.outsideHours || subscription.always;
}

}  // namespace

// Only `caller` and `reason` are converted, so `board` and `url` must already be UTF-8. The tag
// depends on kind and node alone: two pages from node 3 both carry "page-3", a message from there
// "message-3".
std::string PagePayload(const PageNews& news) {
    const bool page = news.kind == PageNews::Kind::Page;
    return std::string("{\"kind\":") + (page ? "\"page\"" : "\"message\"") +
           ",\"node\":" + std::to_string(news.node) +
           ",\"caller\":" + JsonString(Cp437TextAsUtf8(news.caller)) +
           ",\"reason\":" + JsonString(Cp437TextAsUtf8(news.reason)) +
           ",\"board\":" + JsonString(news.board) + ",\"url\":" + JsonString(news.url) +
           ",\"tag\":" + JsonString((page ? "page-" : "message-") + std::to_string(news.node)) + "}";
}

bool PushNews(const std::string& dataFolder, const PageNews& news, const PushOptions& options,
              const PushLog& log) {
    const std::string keyPath = dataFolder + "/" + kVapidKeyFile;
    const PrivateRead keyFile = ReadPrivateFile(keyPath, Privacy::Secret, 16 * 1024);
    std::optional<P256Key> key;
    if (keyFile.status == PrivateRead::Status::Read) key = P256Key::FromPem(keyFile.text);
    if (!key) {
        // An empty error here means the file was read but its text gave no P-256 key.
        log(kLogWarning, "No push: " + (keyFile.error.empty() ? keyPath + " holds no key" : keyFile.error));
        return false;
    }
    std::vector<Subscription> wanted;
    try {
        SubscriptionStore store(dataFolder);
        for (Subscription& subscription : store.All()) {
            if (Wants(subscription, news)) wanted.push_back(std::move(subscription));
        }
        // Nobody wanting the news counts as success, not as a failure to send.
        if (wanted.empty()) return true;
        const std::vector<PushResult> results =
            SendPush(wanted, PagePayload(news), *key, options, [&](const PushResult& result) {
                log(result.outcome == PushResult::Outcome::Delivered ? kLogNote : kLogWarning,
                    Describe(result));
            });
        for (const PushResult& result : results) {
            // Refused and failed pushes keep their subscription, so an outage at a push service
            // costs nobody theirs.
            if (result.outcome != PushResult::Outcome::Gone) continue;
            store.Drop(result.id);
            log(kLogNote, "Push subscription of " + result.sysop + " at " + result.host +
                              " removed: its push service says it is gone");
        }
    } catch (const std::exception& failure) {
        log(kLogWarning, std::string("No push: ") + failure.what());
        return false;
    }
    return true;
}

}  // namespace frundak::console::push
