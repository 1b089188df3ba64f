// The push module, frundak-push.so: the parts of Web Push that need libcurl (the sender and the URL
// parser that finds a push service's origin), loaded by the process that checks a subscription or
// sends a push, and by no other: a board's nodes never map libcurl and what it links. push_module.cpp
// defines PushOrigin (vapid.h), SendPush and OutcomeWord (push_sender.h) and the two of
// push_addresses.h that read URLs in the host by loading the module at
// the first call; the module defines them for real (push_origin.cpp, push_sender.cpp, push_addresses.cpp).
// Without the module a subscription's endpoint is refused and a push is settled as failed, the error naming
// the module looked for..
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "push/push_sender.h"

namespace frundak::console::push {

struct PushModule {
    std::optional<std::string> (*origin)(std::string_view endpoint);
    std::vector<PushResult> (*send)(const std::vector<Subscription>& subscriptions, std::string_view payload,
                                    const P256Key& vapidKey, const PushOptions& options,
                                    const std::function<void(const PushResult&)>& settled);
    const char* (*word)(PushResult::Outcome outcome);
    // push_addresses.h, the two that read URLs with libcurl's parser.
    std::string (*checkContact)(std::string_view contact);
    std::optional<std::string> (*publicOrigin)(std::string_view url, std::string* why);
};

// Why the module cannot be loaded ("" once it is): a subscription is refused with it.
std::string PushModuleFault();

inline constexpr char kPushModule[] = "push";
inline constexpr char kPushModuleEntry[] = "frundak_module_push";

}  // namespace frundak::console::push
