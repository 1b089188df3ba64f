// The door's plan from a real drop file: the node, the connection, telnet and the charset together.
#include "door/door_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "drop_files.h"
#include "fake_probe.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;
using test::FakeProbe;

constexpr int64_t kNow = 1'700'000'000;

// Every Plan() in a test reads the same arguments, so a change made for one check stays in force
// for the ones after it.
class DoorPlanning : public ::testing::Test {
protected:
    DoorPlanning() { arguments.dropPath = folder.string(); }
    void Write(const std::string& name, const std::string& text) const { scratch.Write(name, text); }
    // The fake probe is built around descriptor 7, the number the Door32 text below names; the
    // last test asks for 5 and is refused. kNow is fixed, so no result depends on the clock.
    PlannedDoor Plan(const DoorEnvironment& environment = {}) {
        return PlanDoor(arguments, environment, FakeProbe({7}, true), kNow);
    }

    // scratch must stay declared before folder: members initialise in declaration order and folder
    // is taken from scratch.
    const e2e::TempFolder scratch{"frundak-plan"};
    const fs::path folder = scratch.Path();
    DoorArguments arguments;
};

TEST_F(DoorPlanning, PutsTheCallTogetherFromTheDropFile) {
    Write("door32.sys", test::Door32("2", "7", "Magicka 0.15", "Caller", "30"));
    const PlannedDoor planned = Plan();
    ASSERT_EQ(planned.error, "");
    const DoorPlan& plan = *planned.plan;
    EXPECT_EQ(plan.drop.callerName, "Caller");
    EXPECT_EQ(plan.node, 3);
    EXPECT_EQ(plan.dropPath, (folder / "door32.sys").string());
    EXPECT_EQ(plan.connection.kind, ConnectionKind::InheritedSocket);
    EXPECT_EQ(plan.connection.inputFd, 7);
    EXPECT_TRUE(plan.telnet);
    EXPECT_EQ(plan.charset, std::nullopt);  // the terminal type decides

    DoorEnvironment synchronet;
    synchronet.sbbsCtrl = "/sbbs/ctrl";
    // Same drop file as above; setting sbbsCtrl alone turns telnet from true to false.
    EXPECT_FALSE(Plan(synchronet).plan->telnet);
    // The option beats the drop file: the file gave node 3, the plan now says 9.
    arguments.node = 9;
    arguments.telnet = TelnetMode::Off;
    EXPECT_EQ(Plan().plan->node, 9);
    EXPECT_FALSE(Plan().plan->telnet);
}

TEST_F(DoorPlanning, TakesTheCharsetFromTheOptionThenBbsdev) {
    Write("BBSDEV.DRP", test::Bbsdev("stdio", "", "Caller", ""));
    const PlannedDoor planned = Plan();
    ASSERT_EQ(planned.error, "");
    // No charset option is set yet, so this value comes from the drop file; below, Cp437 in the
    // arguments overrides it.
    EXPECT_EQ(planned.plan->charset, Charset::Utf8);
    EXPECT_EQ(planned.plan->connection.kind, ConnectionKind::Stdio);
    EXPECT_TRUE(planned.plan->connection.terminal);
    EXPECT_FALSE(planned.plan->telnet);
    arguments.charset = Charset::Cp437;
    EXPECT_EQ(Plan().plan->charset, Charset::Cp437);
}

TEST_F(DoorPlanning, StopsAtWhatItMustNotGuess) {
    EXPECT_EQ(Plan().error,
              "no drop file (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) in " + folder.string());
    // Each step clears the previous obstacle, which shows the order of the checks: drop file, then
    // node number, then socket.
    Write("DOOR.SYS", test::DropText(52, {{10, "Caller"}}));  // node 0
    EXPECT_EQ(Plan().error, (folder / "DOOR.SYS").string() + ": no node number in it; give --node N");
    arguments.node = 2;
    arguments.socketFd = 5;
    EXPECT_EQ(Plan().error, "socket 5: descriptor 5 is not a connected socket");
}

}  // namespace
}  // namespace frundak::console
