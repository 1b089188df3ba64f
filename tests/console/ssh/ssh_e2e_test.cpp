// SSH callers end to end: frundak-host as the board under a pseudo-terminal (its own sysop console
// follows calls), SSH callers on OpenSSH's client under pseudo-terminals of their own, telnet callers
// on the telnet test client for the same call, the real plug-in in every node.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "functions/rz_peer.h"
#include "host_process.h"
#include "ssh_caller.h"
#include "telnet_client.h"

namespace frundak::e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSysopPaneRow = 4;
constexpr int kCallerPaneRow = 15;

// What a person sees of a screen: each cell's glyph, colour and background, row by row.
std::vector<std::string> Cells(const TerminalScreen& screen) {
    std::vector<std::string> rows;
    for (int row = 1; row <= 25; ++row) {
        std::string cells;
        for (int column = 1; column <= 80; ++column) {
            cells += screen.Glyph(column, row) + "/" + std::to_string(screen.Colour(column, row)) + "/" +
                     std::to_string(screen.Background(column, row)) + " ";
        }
        rows.push_back(cells);
    }
    return rows;
}

struct SshBoard : ::testing::Test {
    SshBoard() : board(folders.HostArgs({"--nodes", "2", "--ssh", "127.0.0.1:0"})) {}

    int TelnetPort() {
        if (telnetPort == 0) telnetPort = board.ListenPort();
        return telnetPort;
    }

    // From the board's start line in the host log ("SSH on ADDRESS:PORT").
    int SshPort() {
        TelnetPort();
        static const std::regex kLine("SSH on 127\\.0\\.0\\.1:([0-9]+)");
        std::smatch match;
        std::string log;
        Eventually([&] {
            log = folders.Log();
            return std::regex_search(log, match, kLine);
        });
        return match.empty() ? 0 : std::stoi(match[1]);
    }

    // The whole call as one script for either caller; the caller's screen at every step.
    template <typename Caller>
    std::vector<std::vector<std::string>> WholeCall(Caller& caller) {
        std::vector<std::vector<std::string>> steps;
        auto step = [&](bool reached) {
            EXPECT_TRUE(reached) << caller.Screen().Text();
            caller.Drain();
            steps.push_back(Cells(caller.Screen()));
            return reached;
        };
        if (!step(caller.WaitFor(kNamePrompt))) return steps;
        caller.Type("Ann\r");
        if (!step(caller.WaitFor(kMenuPrompt))) return steps;
        caller.Type("p");
        if (!caller.WaitFor(kReasonPrompt)) return steps;
        caller.Type("Let us chat\r");
        EXPECT_TRUE(board.WaitFor(kPagePrompt)) << board.Screen().Text();
        board.Type("c");
        if (!step(caller.WaitFor(kGreeting))) return steps;
        caller.Type("ann here");
        EXPECT_TRUE(board.WaitForRow(kCallerPaneRow, "ann here")) << board.Screen().Text();
        board.Type("hello ann");
        if (!step(caller.WaitForRow(kSysopPaneRow, "hello ann"))) return steps;
        board.Type("\x1b");  // the sysop's ESC ends the chat
        if (!step(caller.WaitFor(kMenuPrompt))) return steps;
        caller.Type("g");
        step(caller.WaitClosed());
        return steps;
    }

    NodeFolders folders;
    SysopConsole board;
    int telnetPort = 0;
};

TEST_F(SshBoard, ShowsAnSshCallerTheSameCellsAsATelnetCallerThroughAWholeCall) {
    std::vector<std::vector<std::string>> telnetSteps;
    {
        CallerTerminal telnet(TelnetPort());
        telnetSteps = WholeCall(telnet);
    }
    ASSERT_TRUE(Eventually([&] { return Occurrences(folders.Log(), "Node 1 ended") == 1; })) << folders.Log();
    // A user name too long for a caller's name is not offered at the prompt: the same cells follow.
    const std::string user(36, 'a');
    SshCaller ssh(SshPort(), SshCallerOptions{"ansi", false, user, {}});
    const std::vector<std::vector<std::string>> sshSteps = WholeCall(ssh);
    ASSERT_EQ(sshSteps.size(), telnetSteps.size());
    for (std::size_t i = 0; i < sshSteps.size(); ++i) {
        for (std::size_t row = 0; row < sshSteps[i].size(); ++row)
            EXPECT_EQ(sshSteps[i][row], telnetSteps[i][row]) << "step " << i << ", row " << row + 1;
    }
    EXPECT_NE(folders.Log().find("Terminal ansi: code page 437, ANSI"), std::string::npos) << folders.Log();
    EXPECT_NE(folders.Log().find("SSH caller in (no authentication, user name \"" + user + "\")"),
              std::string::npos)
        << folders.Log();
}

TEST_F(SshBoard, GivesAnXtermCallerUtf8) {
    SshCaller ssh(SshPort(), SshCallerOptions{"xterm", true, "ann", {}});
    ASSERT_TRUE(ssh.WaitFor(kNamePrompt)) << ssh.Screen().Text();
    EXPECT_TRUE(Eventually([&] {
        return folders.Log().find("Terminal xterm: UTF-8, ANSI") != std::string::npos;
    })) << folders.Log();
}

void ToChat(SshBoard& fixture, SshCaller& caller);

TEST_F(SshBoard, MarksAnSshCallerInTheSysopsNodeList) {
    SshCaller ssh(SshPort());
    ASSERT_TRUE(ssh.WaitFor(kNamePrompt)) << ssh.Screen().Text();
    CallerTerminal telnet(TelnetPort());
    ASSERT_TRUE(telnet.WaitFor(kNamePrompt)) << telnet.Screen().Text();
    SysopConsole list({"sysop", "--data", folders.data, "--run", folders.data + "/run", "--no-follow"});
    ASSERT_TRUE(list.WaitFor("127.0.0.1 (ssh)")) << list.Screen().Text();
    EXPECT_EQ(Occurrences(list.Screen().Text(), "(ssh)"), 1u) << list.Screen().Text();
}

// ZMODEM over SSH: sz's bytes go through the channel as they are (nothing is escaped as on telnet), and
// the caller's rz answers through the same channel.
TEST_F(SshBoard, SendsAFileThatRzReceivesByteForByteThroughTheChannel) {
    const std::filesystem::path received = std::filesystem::path(folders.data) / "received";
    std::filesystem::create_directories(received);
    folders.WriteConfigFile("payload.bin", console::testing::TransferPayload());
    SshCaller caller(SshPort());
    ToChat(*this, caller);
    if (HasFatalFailure()) return;
    board.Type("\x06");
    ASSERT_TRUE(board.WaitFor("File name (Enter alone cancels):")) << board.Screen().Text();
    console::testing::RzPeer rz(received);
    std::size_t relayed = caller.Received().size();
    board.Type(folders.config + "/payload.bin\r");
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!rz.Exited() && Clock::now() < deadline) {
        caller.Drain(std::chrono::milliseconds(2));
        rz.Send(std::string_view(caller.Received()).substr(relayed));
        relayed = caller.Received().size();
        const std::string answer = rz.Receive(std::chrono::milliseconds(2));
        if (!answer.empty()) caller.Type(answer);
    }
    ASSERT_EQ(rz.Wait(), 0);
    EXPECT_TRUE(ReadFile(received / "payload.bin") == console::testing::TransferPayload());
    EXPECT_TRUE(board.WaitFor("The file was sent.")) << board.Screen().Text();
}

// Where the caller is when the client dies (a name for the test), and how the caller gets there.
struct LossCase {
    const char* state;
    std::function<void(SshBoard&, SshCaller&)> reach;
};

void ToNamePrompt(SshBoard&, SshCaller& caller) {
    ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
}

void ToMenu(SshBoard& fixture, SshCaller& caller) {
    ToNamePrompt(fixture, caller);
    caller.Type("Ann\r");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
}

void ToChat(SshBoard& fixture, SshCaller& caller) {
    ToMenu(fixture, caller);
    caller.Type("p");
    ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
    caller.Type("Chat please\r");
    ASSERT_TRUE(fixture.board.WaitFor(kPagePrompt)) << fixture.board.Screen().Text();
    fixture.board.Type("c");
    ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
}

void ToMessage(SshBoard& fixture, SshCaller& caller) {
    ToMenu(fixture, caller);
    caller.Type("p");
    ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
    caller.Type("Nobody answers\r");
    ASSERT_TRUE(fixture.board.WaitFor(kPagePrompt)) << fixture.board.Screen().Text();
    fixture.board.Type("a");
    ASSERT_TRUE(caller.WaitFor(kMessageOffer)) << caller.Screen().Text();
    caller.Type("y");
    ASSERT_TRUE(caller.WaitFor("/S to save")) << caller.Screen().Text();
    caller.Type("Half a thought\r");
    ASSERT_TRUE(fixture.board.WaitFor("Half a thought")) << fixture.board.Screen().Text();
}

struct SshCarrierLoss : SshBoard, ::testing::WithParamInterface<LossCase> {};

// Each state on a board of its own, so that no screen of an earlier call is left on the console (the
// message writer is the test below).
TEST_P(SshCarrierLoss, EndsTheCallWhenTheClientDies) {
    SshCaller caller(SshPort());
    GetParam().reach(*this, caller);
    if (HasFatalFailure()) return;
    caller.HangUp();
    EXPECT_TRUE(Eventually([&] { return folders.Log().find(" ended: ") != std::string::npos; }))
        << folders.Log();
    EXPECT_NE(folders.Log().find(", lost line"), std::string::npos) << folders.Log();
}

TEST_F(SshBoard, SavesAMessageBeingWrittenAsUnfinishedWhenTheClientDies) {
    SshCaller caller(SshPort());
    ToMessage(*this, caller);
    if (HasFatalFailure()) return;
    caller.HangUp();
    ASSERT_TRUE(Eventually([&] { return folders.Log().find(" ended: ") != std::string::npos; }))
        << folders.Log();
    const ProgramResult list = RunProgram(HostProgram(), {"--data", folders.data, "messages"});
    EXPECT_NE(list.output.find("Nobody answers (unfinished)"), std::string::npos) << list.output;
}

INSTANTIATE_TEST_SUITE_P(States, SshCarrierLoss,
                         ::testing::Values(LossCase{"NamePrompt", ToNamePrompt}, LossCase{"Menu", ToMenu},
                                           LossCase{"Chat", ToChat}),
                         [](const ::testing::TestParamInfo<LossCase>& param) {
                             return std::string(param.param.state);
                         });

}  // namespace
}  // namespace frundak::e2e
