/*
 * Posts one payload to many push subscriptions at once, on the calling thread, through a libcurl
 * multi handle. SendPush drives a Sender in a fixed order: Prepare encrypts and starts a request
 * for each subscription, Run moves the transfers along and repeats those worth repeating, and
 * Results copies out what became of them. A request ends in Settle, which records the outcome and
 * tells the caller's callback. One deadline, counted from the Sender's construction, bounds all
 * attempts and pauses together.
 */
#include "push/push_sender.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

#include "push/message_encryption.h"
#include "push/vapid.h"

namespace frundak::console::push {
namespace {

using Clock = std::chrono::steady_clock;

// RFC 8292, 2: a token lives no longer than a day; this one half of that.
constexpr int64_t kTokenLifeSeconds = 12 * 3600;
// A longer Retry-After is ignored, and the sender's own pause applies.
constexpr long kMostRetryAfterSeconds = 3600;

// One subscription's push across all its attempts. libcurl holds pointers to this object, its
// body, its headers and its error buffer while a transfer runs, so it must not move or change them
// then. `subscription` points into the caller's vector.
struct Request {
    const Subscription* subscription = nullptr;
    PushResult result;
    std::string body;
    curl_slist* headers = nullptr;
    CURL* easy = nullptr;
    std::optional<Clock::time_point> retryAt;  // waiting to be tried again
    bool settled = false;
    char error[CURL_ERROR_SIZE] = {};
};

// The full size has to be returned: any other number makes libcurl abort the transfer as a write
// error.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

std::string HostOf(std::string_view origin) {
    const std::size_t start = origin.find("://");
    return std::string(start == std::string_view::npos ? origin : origin.substr(start + 3));
}

bool Retryable(long status) { return status == 429 || status >= 500; }

// The service's Retry-After in seconds, when it gave one as a number.
std::optional<long> RetryAfter(CURL* easy) {
    // The header belongs to the easy handle, so this must be called before Release.
    curl_header* header = nullptr;
    if (curl_easy_header(easy, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    char* end = nullptr;
    const long seconds = std::strtol(header->value, &end, 10);
    // Only a whole number from 0 to 3600 counts. "120" gives 120; the date form of the header
    // starts with no digit and gives nullopt.
    if (end == header->value || *end != '\0' || seconds < 0 || seconds > kMostRetryAfterSeconds)
        return std::nullopt;
    return seconds;
}

// Keeps references to the options and the callback, and pointers to the subscriptions, so all of
// them must outlive it.
class Sender {
public:
    Sender(const PushOptions& optionsValue, const std::function<void(const PushResult&)>& settledValue)
        : options(optionsValue),
          settled(settledValue),
          multi(curl_multi_init()),
          end(Clock::now() + optionsValue.deadline) {}

    // Each easy handle leaves the multi handle before its header list is freed, and the multi
    // handle goes last, once nothing is attached to it.
    ~Sender() {
        for (Request& request : requests) {
            Release(request);
            curl_slist_free_all(request.headers);
        }
        curl_multi_cleanup(multi);
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    void Prepare(const std::vector<Subscription>& subscriptions, std::string_view payload,
                 const P256Key& key) {
        // Sized once, before the first Start: growing the vector later would move requests whose
        // addresses libcurl already holds.
        requests.resize(subscriptions.size());
        const int64_t expires = static_cast<int64_t>(std::time(nullptr)) + kTokenLifeSeconds;
        for (std::size_t i = 0; i < subscriptions.size(); ++i) {
            Request& request = requests[i];
            const Subscription& subscription = subscriptions[i];
            request.subscription = &subscription;
            request.result.id = subscription.id;
            request.result.sysop = subscription.sysop;
            const std::optional<std::string> origin = PushOrigin(subscription.endpoint);
            if (!origin) {
                // Settled before any attempt, so the callback can run during Prepare, with
                // `attempts` and `status` still 0.
                Settle(request, PushResult::Outcome::Refused, "the endpoint is no https URL");
                continue;
            }
            request.result.host = HostOf(*origin);
            try {
                request.body = EncryptMessage(payload, subscription.p256dh, subscription.auth);
            } catch (const std::exception& failure) {
                Settle(request, PushResult::Outcome::Refused, failure.what());
                continue;
            }
            // The headers are built once and serve every retry; the token's 12 hours start here.
            // "Expect:" with no value stops libcurl from sending that header and waiting for a 100
            // answer. curl_slist_append copies each line, so the temporaries may go.
            for (const std::string& line :
                 {"Authorization: " + VapidAuthorization(key, *origin, options.subject, expires),
                  "TTL: " + std::to_string(options.ttlSeconds), "Urgency: " + options.urgency,
                  std::string("Content-Encoding: aes128gcm"),
                  std::string("Content-Type: application/octet-stream"), std::string("Expect:")})
                request.headers = curl_slist_append(request.headers, line.c_str());
            Start(request);
        }
    }

    // Each round moves the transfers, takes finished answers, restarts requests whose pause is
    // over, then sleeps until there is something to do.
    void Run() {
        while (!AllSettled()) {
            int running = 0;
            curl_multi_perform(multi, &running);
            TakeAnswers();
            const Clock::time_point now = Clock::now();
            // Checked after TakeAnswers, so an answer that came in this round still counts even
            // when the time is up.
            if (now >= end) break;
            for (Request& request : requests) {
                if (request.retryAt && *request.retryAt <= now) {
                    request.retryAt.reset();
                    Start(request);
                }
            }
            curl_multi_poll(multi, nullptr, 0, WaitMs(now), nullptr);
        }
        // What is left was still in transfer, waiting for a retry or never started for lack of
        // time.
        for (Request& request : requests) {
            if (!request.settled) Settle(request, PushResult::Outcome::Failed, TimeUpReason(request));
        }
    }

    std::vector<PushResult> Results() const {
        std::vector<PushResult> results;
        results.reserve(requests.size());
        for (const Request& request : requests) results.push_back(request.result);
        return results;
    }

private:
    void Start(Request& request) {
        Release(request);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // Without time left no attempt is made or counted; the request stays unsettled, and the
        // end of Run settles it as failed.
        if (left.count() <= 0) return;
        CURL* easy = curl_easy_init();
        request.easy = easy;
        request.error[0] = '\0';
        ++request.result.attempts;
        curl_easy_setopt(easy, CURLOPT_URL, request.subscription->endpoint.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https,http");  // http only to this machine, checked
        // A redirect is not followed: its 3xx status reaches Answered and is settled as refused.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy this data, so `body` must stay unchanged until Release.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, request.headers);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, request.error);
        // No attempt may outlast the deadline: with 4 s left and an attempt timeout of 10 s, it
        // gets 4000 ms.
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::min(left, options.attemptTimeout).count()));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min(left, options.attemptTimeout).count()));
        // TakeAnswers finds the request again through this pointer.
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &request);
        curl_multi_add_handle(multi, easy);
    }

    // Harmless to repeat, as Start, Answered and Settle do. A handle must leave the multi handle
    // before it is cleaned up.
    void Release(Request& request) {
        if (request.easy == nullptr) return;
        curl_multi_remove_handle(multi, request.easy);
        curl_easy_cleanup(request.easy);
        request.easy = nullptr;
    }

    void TakeAnswers() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* owner = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
            // The result code is passed by value because Answered releases the handle, after which
            // `message` is no longer valid.
            Answered(*static_cast<Request*>(owner), message->data.result);
        }
    }

    // Sorts one finished attempt: 2xx is delivered, 404 and 410 are gone, and 429, 5xx or a
    // transport error is tried again. Any other status is refused at once.
    void Answered(Request& request, CURLcode code) {
        long status = 0;
        if (code == CURLE_OK) curl_easy_getinfo(request.easy, CURLINFO_RESPONSE_CODE, &status);
        request.result.status = status;
        request.result.error =
            code == CURLE_OK
                ? std::string()
                : std::string(request.error[0] != '\0' ? request.error : curl_easy_strerror(code));
        if (code == CURLE_OK && status >= 200 && status < 300) {
            Settle(request, PushResult::Outcome::Delivered, {});
        } else if (code == CURLE_OK && (status == 404 || status == 410)) {
            Settle(request, PushResult::Outcome::Gone, {});
        } else if (code == CURLE_OK && !Retryable(status)) {
            Settle(request, PushResult::Outcome::Refused, {});
        } else {
            const int tries = request.result.attempts;
            // The pause doubles with each attempt: a `firstRetry` of 500 ms gives 500, 1000, 2000
            // ms. The cap on the shift stops the growth at 1024 times the first pause.
            auto pause = options.firstRetry * (1 << std::min(tries - 1, 10));
            // The service's wish can only lengthen the pause, never shorten it.
            if (const std::optional<long> asked = code == CURLE_OK ? RetryAfter(request.easy) : std::nullopt)
                pause = std::max<std::chrono::milliseconds>(pause, std::chrono::seconds(*asked));
            Release(request);
            const Clock::time_point at = Clock::now() + pause;
            // A retry that would fall on or after the deadline is not waited for; the request
            // fails now.
            if (at < end) {
                request.retryAt = at;
            } else {
                Settle(request, PushResult::Outcome::Failed, request.result.error);
            }
        }
    }

    // Runs once for each request. An empty `error` leaves the text from the last attempt in place.
    void Settle(Request& request, PushResult::Outcome outcome, std::string error) {
        Release(request);
        request.settled = true;
        request.retryAt.reset();
        request.result.outcome = outcome;
        if (!error.empty()) request.result.error = std::move(error);
        if (settled) settled(request.result);
    }

    std::string TimeUpReason(const Request& request) const {
        if (!request.result.error.empty()) return request.result.error;
        // Reached with a status such as 503 when the service did answer, but the time ran out
        // before a retry succeeded.
        return request.result.status != 0 ? "no success before the time was up" : "no answer in time";
    }

    // Sleeps until the nearest retry or the deadline, at most a second: a retry due in 300 ms
    // gives 300, one already due gives 0.
    int WaitMs(Clock::time_point now) const {
        Clock::time_point wake = end;
        for (const Request& request : requests) {
            if (request.retryAt) wake = std::min(wake, *request.retryAt);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        return static_cast<int>(std::clamp<long long>(wait, 0, 1000));
    }

    // True for an empty list, so Run then returns without polling.
    bool AllSettled() const {
        return std::all_of(requests.begin(), requests.end(),
                           [](const Request& request) { return request.settled; });
    }

    const PushOptions& options;
    const std::function<void(const PushResult&)>& settled;
    CURLM* multi;
    Clock::time_point end;
    std::vector<Request> requests;
};

}  // namespace

const char* OutcomeWord(PushResult::Outcome outcome) {
    switch (outcome) {
        case PushResult::Outcome::Delivered:
            return "delivered";
        case PushResult::Outcome::Gone:
            return "gone";
        case PushResult::Outcome::Refused:
            return "refused";
        case PushResult::Outcome::Failed:
            return "failed";
    }
    return "failed";
}

// The results come back in the order of `subscriptions`, whatever order they settled in.
std::vector<PushResult> SendPush(const std::vector<Subscription>& subscriptions, std::string_view payload,
                                 const P256Key& vapidKey, const PushOptions& options,
                                 const std::function<void(const PushResult&)>& settled) {
    Sender sender(options, settled);
    sender.Prepare(subscriptions, payload, vapidKey);
    sender.Run();
    return sender.Results();
}

}  // namespace frundak::console::push
