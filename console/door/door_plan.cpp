#include "door/door_plan.h"

#include "door/drop_file_reader.h"
#include "door/telnet_rule.h"

namespace frundak::console {

std::optional<Charset> ChooseCharset(const std::optional<Charset>& option, const DropFile& drop) {
    return option ? option : drop.charset;
}

PlannedDoor PlanDoor(const DoorArguments& arguments, const DoorEnvironment& environment,
                     const DescriptorProbe& probe, int64_t now) {
    LoadedDropFile loaded = LoadDropFile(arguments.dropPath, environment, arguments.node, now);
    if (!loaded.file) return {std::nullopt, loaded.error};
    DoorPlan plan;
    plan.drop = std::move(*loaded.file);
    plan.dropPath = loaded.path;
    const std::optional<int> node = arguments.node ? arguments.node : plan.drop.node;
    if (!node) return {std::nullopt, loaded.path + ": no node number in it; give --node N"};
    plan.node = *node;
    ConnectionDecision decision = DecideConnection(arguments, &plan.drop, probe);
    if (!decision.connection) return {std::nullopt, decision.error};
    plan.connection = std::move(*decision.connection);
    const TelnetFacts facts = GatherTelnetFacts(plan.connection, &plan.drop, environment);
    plan.telnet = UseTelnet(arguments.telnet, facts);
    plan.blankIac = PassedOnUnescaped(plan.telnet, facts);
    plan.charset = ChooseCharset(arguments.charset, plan.drop);
    return {std::move(plan), {}};
}

}  // namespace frundak::console
