// Sends one push message to many subscriptions at once (Web Push, RFC 8030), through libcurl: each
// request carries the message encrypted for its browser and a VAPID token for its push service, with a
// time to live and the urgency asked. What a push service says settles each: delivered, gone (404 and
// 410: the browser dropped the subscription), refused, or failed; 429, 5xx and a failed connection are
// tried again with growing pauses (or the service's Retry-After) while the deadline allows.
//
// It blocks until every request is settled or the deadline passes, so the board runs it in a child
// process of its own and its loop never waits on a push service.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "push/p256.h"
#include "push/subscriptions.h"

namespace frundak::console::push {

struct PushResult {
    enum class Outcome { Delivered, Gone, Refused, Failed };
    int64_t id = 0;  // the subscription's
    std::string sysop;
    std::string host;  // the push service's host; never the endpoint's path, which is a secret
    Outcome outcome = Outcome::Failed;
    long status = 0;  // the last HTTP status; 0 when no answer came
    int attempts = 0;
    std::string error;  // the transport's words when no answer came
};

struct PushOptions {
    std::string subject;  // the VAPID contact: mailto: or https:
    int ttlSeconds = 30;  // how long a push service may hold the message for a phone that is away
    std::string urgency = "high";
    std::chrono::milliseconds deadline{30000};  // for everything, retries included
    std::chrono::milliseconds attemptTimeout{10000};
    std::chrono::milliseconds firstRetry{500};  // doubled each time
};

// The word for an outcome, for the log.
const char* OutcomeWord(PushResult::Outcome outcome);

// `settled` is called as each subscription is settled, in the order they settle.
std::vector<PushResult> SendPush(const std::vector<Subscription>& subscriptions, std::string_view payload,
                                 const P256Key& vapidKey, const PushOptions& options,
                                 const std::function<void(const PushResult&)>& settled = {});

}  // namespace frundak::console::push
