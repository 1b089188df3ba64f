// The host's functions end to end: frundak-host with the real plug-in, the sysop on a pseudo-terminal,
// the caller on the telnet test client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "child_process.h"
#include "functions/rz_peer.h"
#include "host_process.h"
#include "telnet_client.h"
#include "temp_folder.h"

namespace frundak::e2e {
namespace {

using frundak::console::testing::RzPeer;
using frundak::console::testing::TransferPayload;

// A folder of the test's own for what the caller receives.
struct FunctionsCall : ::testing::Test {
    void LogIn(CallerTerminal& caller, const std::string& name) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type(name + "\r\n");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
        ASSERT_TRUE(sysop.WaitFor("Hello, " + name + ".")) << sysop.Screen().Text();
    }

    void Page(CallerTerminal& caller, const std::string& reason) {
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type(reason + "\r");
        ASSERT_TRUE(sysop.WaitFor(kPagePrompt)) << sysop.Screen().Text();
    }

    void Chat(CallerTerminal& caller) {
        LogIn(caller, "Ann");
        Page(caller, "I would like to chat");
        sysop.Type("c");
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
        ASSERT_TRUE(sysop.WaitFor(kGreeting)) << sysop.Screen().Text();
    }

    ProgramResult Host(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", folders.data});
        return RunProgram(HostProgram(), args);
    }

    NodeFolders folders;
    SysopConsole sysop{folders.HostArgs()};
};

TEST_F(FunctionsCall, ATurnedDownPageEndsInAMessageThatTheSysopFinds) {
    CallerTerminal caller(sysop.ListenPort());
    LogIn(caller, "Ann");
    Page(caller, "x\" /T=Other /S=\"y");  // a reason that tries to add options
    sysop.Type("a");
    ASSERT_TRUE(caller.WaitFor(kMessageOffer)) << caller.Screen().Text();
    caller.Type("y");
    ASSERT_TRUE(caller.WaitFor("/S to save")) << caller.Screen().Text();
    EXPECT_TRUE(caller.Screen().Contains("Subject: x /T=Other /S=y"));
    EXPECT_TRUE(sysop.WaitFor("     To: SysOp"));  // the sysop watches it being written
    caller.Type("Please call me back\rtomorrow.\r/S\r");
    ASSERT_TRUE(caller.WaitFor("Your message is saved")) << caller.Screen().Text();
    caller.Type("k");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();

    ProgramResult list = Host({"messages"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("Ann"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find(" SysOp          1  x /T=Other /S=y\n"), std::string::npos) << list.output;
    ProgramResult shown = Host({"messages", "1"});
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find("Subject: x /T=Other /S=y\n"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("\n\nPlease call me back\ntomorrow.\n"), std::string::npos) << shown.output;
}

TEST_F(FunctionsCall, AMessageCutShortByTheLineIsKeptUnfinished) {
    {
        CallerTerminal caller(sysop.ListenPort());
        LogIn(caller, "Ann");
        Page(caller, "Anyone there?");
        sysop.Type("a");
        ASSERT_TRUE(caller.WaitFor(kMessageOffer));
        caller.Type("y");
        ASSERT_TRUE(caller.WaitFor("/S to save"));
        caller.Type("I was about to say\r");
        ASSERT_TRUE(sysop.WaitFor("I was about to say")) << sysop.Screen().Text();
        caller.HangUp();
    }
    ASSERT_TRUE(sysop.WaitFor(kWaitingScreen)) << sysop.Screen().Text();
    ProgramResult list = Host({"messages"});
    EXPECT_NE(list.output.find("Anyone there? (unfinished)"), std::string::npos) << list.output;
}

TEST_F(FunctionsCall, CtrlFSendsAFileThatRzReceivesByteForByte) {
    const e2e::TempFolder received("frundak-rz");
    folders.WriteConfigFile("payload.bin", TransferPayload());
    const std::string file = folders.config + "/payload.bin";
    CallerTerminal caller(sysop.ListenPort());
    Chat(caller);

    sysop.Type("\x06");
    ASSERT_TRUE(sysop.WaitFor("File name (Enter alone cancels):")) << sysop.Screen().Text();
    EXPECT_FALSE(caller.Screen().Contains("File name"));
    RzPeer rz(received.Path());
    std::size_t relayed = caller.Received().size();
    sysop.Type(file + "\r");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!rz.Exited() && std::chrono::steady_clock::now() < deadline) {
        caller.Drain(2ms);
        rz.Send(std::string_view(caller.Received()).substr(relayed));
        relayed = caller.Received().size();
        std::string answer = rz.Receive(2ms);
        if (!answer.empty()) caller.Type(answer);
    }
    ASSERT_EQ(rz.Wait(), 0);
    EXPECT_TRUE(ReadFile(received.Path() / "payload.bin") == TransferPayload());
    ASSERT_TRUE(sysop.WaitFor("The file was sent.")) << sysop.Screen().Text();
    EXPECT_TRUE(sysop.Screen().Contains("(100%)"));
    sysop.Type("k");
    ASSERT_TRUE(sysop.WaitUntilGone("Press a key to go back.")) << sysop.Screen().Text();
    EXPECT_NE(folders.Log().find("Sent " + file), std::string::npos) << folders.Log();
    ASSERT_TRUE(caller.WaitForRow(14, "[Ann]")) << caller.Screen().Text();  // the chat screen is back
    caller.Type("still here");
    // The chat goes on. (A receiver on a stalled machine may still add a late ZMODEM header to the
    // pane first, so the text is looked for anywhere on the screen.)
    EXPECT_TRUE(sysop.WaitFor("still here")) << sysop.Screen().Text();
}

TEST_F(FunctionsCall, CtrlTShowsATextFileOnBothScreens) {
    folders.WriteConfigFile("text/rules.txt", "Be nice to the sysop.\r\nNo flooding.\r\n");
    CallerTerminal caller(sysop.ListenPort());
    Chat(caller);

    sysop.Type("\x14");
    ASSERT_TRUE(sysop.WaitFor("Enter FileName")) << sysop.Screen().Text();
    sysop.Type("rules\r");
    ASSERT_TRUE(caller.WaitForRow(1, "Be nice to the sysop.")) << caller.Screen().Text();
    ASSERT_TRUE(caller.WaitForRow(2, "No flooding."));
    ASSERT_TRUE(caller.WaitFor("Press a key to go on."));
    ASSERT_TRUE(sysop.WaitForRow(1, "Be nice to the sysop.")) << sysop.Screen().Text();
    ASSERT_TRUE(sysop.WaitFor("Press a key to go on."));
    caller.Type("k");
    ASSERT_TRUE(sysop.WaitUntilGone("No flooding.")) << sysop.Screen().Text();  // the chat repainted
    caller.Drain();
    EXPECT_FALSE(caller.Screen().Contains("No flooding.")) << caller.Screen().Text();
}

TEST_F(FunctionsCall, CtrlTWithANameTheCallerTypedShowsNoFileOutsideTheTextFolder) {
    CallerTerminal caller(sysop.ListenPort());
    Chat(caller);

    sysop.Type("\x14");
    ASSERT_TRUE(caller.WaitFor("Enter FileName")) << caller.Screen().Text();
    caller.Type("/etc/passwd\r");
    ASSERT_TRUE(caller.WaitFor("File not found: /etc/passwd")) << caller.Screen().Text();
    ASSERT_TRUE(caller.WaitFor("Press a key to go on."));
    EXPECT_EQ(caller.Received().find("root:"), std::string::npos);
    EXPECT_TRUE(sysop.WaitFor("it leads out of the text folder")) << sysop.Screen().Text();
    caller.Type("k");
    ASSERT_TRUE(sysop.WaitUntilGone("Press a key to go on.")) << sysop.Screen().Text();
    EXPECT_NE(folders.Log().find("Text file refused: /etc/passwd"), std::string::npos) << folders.Log();
}

TEST_F(FunctionsCall, AltLRefusesTheCallerUntilUnlockLiftsIt) {
    const int port = sysop.ListenPort();
    {
        CallerTerminal caller(port);
        LogIn(caller, "Mallory");
        sysop.AltKey('l');
        EXPECT_TRUE(caller.WaitClosed());
    }
    ASSERT_TRUE(sysop.WaitFor(kWaitingScreen));
    {
        CallerTerminal refused(port);
        EXPECT_TRUE(refused.WaitFor("You are locked out of this node.")) << refused.Screen().Text();
        EXPECT_TRUE(refused.WaitClosed());
    }
    ProgramResult lifted = Host({"unlock", "MALLORY"});
    EXPECT_EQ(lifted.status, 0) << lifted.output;
    EXPECT_EQ(lifted.output, "Lifted the lock-out of MALLORY.\n");
    CallerTerminal welcome(port);
    EXPECT_TRUE(welcome.WaitFor(kNamePrompt)) << welcome.Screen().Text();
}

}  // namespace
}  // namespace frundak::e2e
