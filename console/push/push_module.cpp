#include "push/push_module.h"

#include "process/module.h"
#include "push/push_addresses.h"
#include "push/vapid.h"

namespace frundak::console::push {
namespace {

const PushModule* Module(std::string* error) {
    return static_cast<const PushModule*>(ModuleTable(kPushModule, kPushModuleEntry, error));
}

}  // namespace

std::string PushModuleFault() {
    std::string error;
    return Module(&error) != nullptr ? "" : error;
}

std::optional<std::string> PushOrigin(std::string_view endpoint) {
    const PushModule* module = Module(nullptr);
    if (module == nullptr) return std::nullopt;
    return module->origin(endpoint);
}

std::vector<PushResult> SendPush(const std::vector<Subscription>& subscriptions, std::string_view payload,
                                 const P256Key& vapidKey, const PushOptions& options,
                                 const std::function<void(const PushResult&)>& settled) {
    std::string error;
    const PushModule* module = Module(&error);
    if (module != nullptr) return module->send(subscriptions, payload, vapidKey, options, settled);
    // Without the module nothing is sent; each subscription is settled as failed, with the reason.
    std::vector<PushResult> results;
    for (const Subscription& subscription : subscriptions) {
        PushResult result;
        result.id = subscription.id;
        result.sysop = subscription.sysop;
        result.error = error;
        if (settled) settled(result);
        results.push_back(std::move(result));
    }
    return results;
}

const char* OutcomeWord(PushResult::Outcome outcome) {
    const PushModule* module = Module(nullptr);
    return module != nullptr ? module->word(outcome) : "failed";
}

// Without the module no URL can be read: a contact or an address is refused with the reason, and no
// link is made.
std::string CheckPushContact(std::string_view contact) {
    std::string error;
    const PushModule* module = Module(&error);
    return module != nullptr ? module->checkContact(contact) : error;
}

std::optional<std::string> PublicOrigin(std::string_view url, std::string* why) {
    const PushModule* module = Module(why);
    return module != nullptr ? module->publicOrigin(url, why) : std::nullopt;
}

}  // namespace frundak::console::push
