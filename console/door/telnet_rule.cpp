#include "door/telnet_rule.h"

#include "door/drop_text.h"

namespace frundak::console {

TelnetFacts GatherTelnetFacts(const CallerConnection& connection, const DropFile* drop,
                              const DoorEnvironment& environment) {
    TelnetFacts facts;
    facts.connection = connection.kind;
    facts.underSynchronet = environment.UnderSynchronet();
    if (drop) {
        facts.commType = drop->commType;
        facts.bbsSoftware = drop->bbsSoftware;
    }
    return facts;
}

bool UseTelnet(TelnetMode mode, const TelnetFacts& facts) {
    if (mode != TelnetMode::Auto) return mode == TelnetMode::On;
    if (facts.connection != ConnectionKind::InheritedSocket) return false;
    if (facts.underSynchronet || StartsWithIgnoringCase(facts.bbsSoftware, "Synchronet")) return false;
    return facts.commType != CommType::Local;
}

bool PassedOnUnescaped(bool telnet, const TelnetFacts& facts) {
    return !telnet && StartsWithIgnoringCase(facts.bbsSoftware, "WWIV");
}

}  // namespace frundak::console
