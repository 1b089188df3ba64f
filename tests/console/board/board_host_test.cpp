// frundak-host as the board without a terminal (as a service runs it) and on one, with the real nodes
// and plug-in: what happens to callers when the board is killed under a running call, when the plug-in
// refuses or is copied over, when the board is hung up on, and when a second board starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "headless_board.h"
#include "host_process.h"
#include "ssh_caller.h"
#include "telnet_client.h"
#include "web_caller.h"

namespace frundak::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kClosed[] = "The board is closed for a moment.";
constexpr char kRestarting[] = "The board is restarting; please call again in a minute.";
constexpr auto kChatMoment = 10s;  // what a chat is given when the board stops

// The pid of node K's call as the board logged it ("Node K: call from ADDRESS (pid N)"), the last one.
pid_t NodePid(const std::string& log, int node) {
    const std::size_t line = log.rfind("Node " + std::to_string(node) + ": call from ");
    if (line == std::string::npos) return -1;
    const std::size_t pid = log.find("(pid ", line);
    return pid == std::string::npos ? -1 : static_cast<pid_t>(std::atoi(log.c_str() + pid + 5));
}

void LogIn(CallerTerminal& caller, const std::string& name) {
    ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
    caller.Type(name + "\r\n");
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
}

// The port of the board that started as the n-th on these folders (1: the first), from the host log.
int PortOfStart(const NodeFolders& folders, std::size_t nth) {
    int port = 0;
    Eventually([&] {
        const std::string log = folders.Log();
        if (Occurrences(log, "Board started with ") < nth) return false;
        std::size_t at = 0;
        for (std::size_t i = 0; i < nth; ++i) at = log.find("Board started with ", at) + 1;
        const std::size_t marker = log.find(" on 127.0.0.1:", at);
        port = std::atoi(log.c_str() + marker + 14);
        return port != 0;
    });
    return port;
}

// The port the board's start line names after the marker (", SSH on 127.0.0.1:"), or 0.
int PortAfter(const NodeFolders& folders, const std::string& marker) {
    const std::string log = folders.Log();
    const std::size_t at = log.find(marker, log.rfind("Board started with "));
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + marker.size());
}

std::string BoardInfoText(const NodeFolders& folders) { return ReadFile(folders.data + "/run/board.txt"); }

// A copy of a plug-in file that the test may overwrite.
std::string CopyOfPlugin(const NodeFolders& folders, const std::string& from) {
    std::string path = (fs::path(folders.data) / "../frundak.so").lexically_normal().string();
    fs::copy_file(from, path, fs::copy_options::overwrite_existing);
    return path;
}

// Writes the bytes of another file over the file in place, as cp does: the same inode, truncated first.
void CopyOver(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// A board whose modules (frundak-ssh.so with libssh, frundak-push.so with libcurl) are not installed
// beside it serves telnet and web callers as before; its log says at the start that there are no SSH
// callers and no push to the sysop's devices, and why; the modules are looked for only where the
// program lies.
TEST(BoardHost, ABoardWithoutItsModulesServesTelnetAndWebAndSaysWhatIsMissing) {
    NodeFolders folders;
    const fs::path root = (fs::path(folders.data) / "../alone").lexically_normal();
    const std::string alone = (root / "bin").string();
    fs::create_directories(root / "web");
    fs::create_directory(alone);
    fs::copy_file(HostProgram(), alone + "/frundak-host");
    // The page as the build has it, where the program looks beside itself (../web/page).
    fs::create_directory_symlink(fs::path(HostProgram()).parent_path() / "../web/page", root / "web/page");
    HeadlessBoard board(folders, {"--nodes", "2", "--ssh", "127.0.0.1:0", "--web", "127.0.0.1:0"},
                        alone + "/frundak-host");
    const int port = board.Port();
    ASSERT_NE(port, 0) << board.Output() << folders.Log();
    EXPECT_NE(folders.Log().find("No SSH callers: frundak-ssh.so is installed neither in " + alone +
                                 " nor in " + alone + "/../lib/frundak"),
              std::string::npos)
        << folders.Log();
    EXPECT_EQ(PortAfter(folders, ", SSH on 127.0.0.1:"), 0) << folders.Log();
    EXPECT_NE(folders.Log().find("No push to the sysop's devices: frundak-push.so is installed neither in " +
                                 alone + " nor in " + alone + "/../lib/frundak"),
              std::string::npos)
        << folders.Log();
    CallerTerminal telnet(port);
    LogIn(telnet, "Ann");
    WebCaller web(PortAfter(folders, ", web callers on 127.0.0.1:"));
    EXPECT_TRUE(web.WaitFor(kNamePrompt)) << web.Received();
}

// A node of a board killed with SIGKILL serves its call on; the next board sends its callers to other
// nodes instead of turning every one away in silence.
TEST(BoardHost, ANodeLeftRunningByAKilledBoardIsSkippedByTheNextBoard) {
    NodeFolders folders;
    pid_t oldNode = -1;
    {
        HeadlessBoard first(folders, {"--nodes", "2"});
        const int port = first.Port();
        ASSERT_NE(port, 0) << folders.Log();
        CallerTerminal caller(port);
        LogIn(caller, "Ann");
        oldNode = NodePid(folders.Log(), 1);
        ASSERT_GT(oldNode, 0) << folders.Log();
        kill(first.Pid(), SIGKILL);
        first.Stop(kPatience);  // reaps it
        caller.Drain();
        HeadlessBoard second(folders, {"--nodes", "2"});
        const int next = PortOfStart(folders, 2);
        ASSERT_NE(next, 0) << folders.Log();
        CallerTerminal newcomer(next);
        EXPECT_TRUE(newcomer.WaitFor(kNamePrompt)) << newcomer.Screen().Text() << folders.Log();
        EXPECT_NE(folders.Log().find("Node 1 skipped: "), std::string::npos) << folders.Log();
        EXPECT_NE(folders.Log().find("Node 2: call from"), std::string::npos) << folders.Log();
        caller.Type("p");
        EXPECT_TRUE(caller.WaitFor(kReasonPrompt)) << "the old call goes on: " << caller.Screen().Text();
    }
    kill(oldNode, SIGKILL);
}

// A node that dies by a signal cannot remove its socket; the board does, so the number serves again.
TEST(BoardHost, TheSocketOfAKilledNodeIsRemoved) {
    NodeFolders folders;
    HeadlessBoard board(folders, {"--nodes", "1"});
    const int port = board.Port();
    ASSERT_NE(port, 0) << folders.Log();
    const std::string socket = folders.data + "/run/node1.sock";
    {
        CallerTerminal caller(port);
        LogIn(caller, "Ann");
        ASSERT_TRUE(fs::exists(fs::symlink_status(socket)));
        kill(NodePid(folders.Log(), 1), SIGKILL);
        EXPECT_TRUE(caller.WaitClosed());
    }
    EXPECT_TRUE(Eventually([&] { return !fs::exists(fs::symlink_status(socket)); })) << folders.Log();
    EXPECT_NE(folders.Log().find("[error] Node 1 ended: Ann from 127.0.0.1"), std::string::npos)
        << "a crash is an error: " << folders.Log();
    CallerTerminal next(port);
    EXPECT_TRUE(next.WaitFor(kNamePrompt)) << next.Screen().Text();
}

// What would fail every call is found at start, and the board refuses with the reason.
TEST(BoardHost, RefusesToStartWithAPluginThatWillNotAttachAndSaysWhy) {
    NodeFolders folders;
    HeadlessBoard board(folders, {"--plugin", FRUNDAK_REFUSING_PLUGIN});
    const std::optional<int> status = board.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_NE(board.Output().find("the plug-in refused to attach"), std::string::npos) << board.Output();
    EXPECT_NE(folders.Log().find("[error] The board cannot start: "), std::string::npos) << folders.Log();
}

// A run folder whose path leaves no room for a node's socket address would fail every call.
TEST(BoardHost, RefusesToStartWithARunFolderTooLongForTheNodesSockets) {
    NodeFolders folders;
    const std::string run = folders.data + "/" + std::string(100, 'r');
    HeadlessBoard board(folders, {"--run", run, "--nodes", "10"});
    const std::optional<int> status = board.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_NE(board.Output().find(run + ": the run folder's path is too long for the nodes' sockets (" + run +
                                  "/node10.sock is "),
              std::string::npos)
        << board.Output();
}

// Copying a new plug-in over the file changes nothing for the calls that run; a new call that finds
// a plug-in that refuses is told the board is closed, and the log says why.
TEST(BoardHost, APluginCopiedOverTheFileLeavesRunningCallsAloneAndANewCallerIsToldWhy) {
    NodeFolders folders;
    const std::string plugin = CopyOfPlugin(folders, PluginFile());
    HeadlessBoard board(folders, {"--nodes", "2", "--plugin", plugin});
    const int port = board.Port();
    ASSERT_NE(port, 0) << board.Output() << folders.Log();
    CallerTerminal caller(port);
    LogIn(caller, "Ann");
    CopyOver(FRUNDAK_REFUSING_PLUGIN, plugin);
    caller.Type("p");
    ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << "the running call broke: " << folders.Log();
    caller.Type("still here\r");

    CallerTerminal newcomer(port);
    EXPECT_TRUE(newcomer.WaitFor(kClosed)) << newcomer.Screen().Text();
    EXPECT_TRUE(newcomer.WaitClosed());
    const std::string log = folders.Log();
    EXPECT_NE(log.find("The plug-in has changed and would fail every call: " + plugin +
                       ": the plug-in refused to attach"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Node 2: call from"), std::string::npos) << "no node was started with it: " << log;
    EXPECT_EQ(log.find("Node 1 ended"), std::string::npos) << log;
}

// A plug-in that crashes as it loads would kill every new node before it says a word: the board checks
// the changed file once, before any node loads it, and tells each caller on each way in that the board
// is closed for a moment, the log and the consoles (board.txt) why. The file put right serves again.
TEST(BoardHost, APluginThatCrashesAsItLoadsIsCheckedOnceAndEveryWayInIsTold) {
    NodeFolders folders;
    const std::string plugin = CopyOfPlugin(folders, PluginFile());
    HeadlessBoard board(folders,
                        {"--nodes", "2", "--plugin", plugin, "--ssh", "127.0.0.1:0", "--web", "127.0.0.1:0"});
    const int port = board.Port();
    ASSERT_NE(port, 0) << board.Output() << folders.Log();
    const int ssh = PortAfter(folders, ", SSH on 127.0.0.1:");
    const int web = PortAfter(folders, ", web callers on 127.0.0.1:");
    ASSERT_TRUE(ssh != 0 && web != 0) << folders.Log();
    CopyOver(FRUNDAK_CRASHING_PLUGIN, plugin);
    {
        CallerTerminal telnet(port);
        EXPECT_TRUE(telnet.WaitFor(kClosed)) << telnet.Screen().Text();
        EXPECT_TRUE(telnet.WaitClosed());
    }
    {
        SshCaller caller(ssh);
        EXPECT_TRUE(caller.WaitFor(kClosed)) << caller.Screen().Text();
        EXPECT_TRUE(caller.WaitClosed());
    }
    {
        WebCaller caller(web);
        ASSERT_TRUE(caller.Upgraded());
        EXPECT_TRUE(caller.WaitFor(kClosed)) << caller.Received();
        EXPECT_TRUE(caller.WaitClosed());
        EXPECT_EQ(caller.CloseCode(), 1013) << "try again later";
    }
    const std::string log = folders.Log();
    EXPECT_NE(log.find("The plug-in has changed and would fail every call: " + plugin +
                       ": the plug-in crashed while it attached"),
              std::string::npos)
        << log;
    EXPECT_EQ(Occurrences(log, "The plug-in has changed"), 1U) << "checked once: " << log;
    EXPECT_EQ(log.find("ended before it took its call"), std::string::npos) << "no node loaded it: " << log;
    EXPECT_NE(BoardInfoText(folders).find("\nfault The plug-in fails: " + plugin), std::string::npos)
        << BoardInfoText(folders);
    {
        SysopConsole console({"sysop", "--run", folders.data + "/run"});
        EXPECT_TRUE(console.WaitFor("Callers are turned away: The plug-in fails: "))
            << console.Screen().Text();
    }

    CopyOver(PluginFile(), plugin);
    CallerTerminal next(port);
    EXPECT_TRUE(next.WaitFor(kNamePrompt)) << next.Screen().Text();
    EXPECT_NE(folders.Log().find("The plug-in " + plugin + " serves calls again"), std::string::npos)
        << folders.Log();
    EXPECT_EQ(BoardInfoText(folders).find("fault"), std::string::npos) << BoardInfoText(folders);
}

// The lock-out store cannot be read (a folder in its place): it might hold this caller, so nobody is
// let in; the caller is told the board is closed and never reaches the name prompt.
TEST(BoardHost, ALockOutStoreThatCannotBeReadShutsCallersOut) {
    NodeFolders folders;
    fs::create_directory(folders.data + "/lockouts.db");
    HeadlessBoard board(folders, {});
    const int port = board.Port();
    ASSERT_NE(port, 0) << folders.Log();
    for (int call = 0; call < 2; ++call) {
        CallerTerminal caller(port);
        EXPECT_TRUE(caller.WaitFor(kClosed)) << caller.Screen().Text();
        EXPECT_TRUE(caller.WaitClosed());
        EXPECT_FALSE(caller.Screen().Contains(kNamePrompt)) << caller.Screen().Text();
    }
    EXPECT_TRUE(Eventually([&] {
        return Occurrences(folders.Log(),
                           "was refused: the lock-outs cannot be read, so the board is closed") == 2;
    })) << folders.Log();
}

// The board stops (SIGTERM, as systemctl stop or restart sends): every caller is told it is restarting,
// on every way in and also in line for a node; a chat in progress is told on its status row and goes on
// for its moment, ended sooner when the chat ends (ESC), and then hears it too. The board then ends.
TEST(BoardHost, StoppingTheBoardTellsEveryCallerItIsRestartingAndGivesAChatItsMoment) {
    NodeFolders folders;
    folders.SetIni("pagelen", "0");  // a page starts the chat at once
    folders.SetIni("remoteexit", "1");
    HeadlessBoard board(folders, {"--nodes", "5", "--ssh", "127.0.0.1:0", "--web", "127.0.0.1:0"});
    const int port = board.Port();
    ASSERT_NE(port, 0) << folders.Log();
    const auto toChat = [](CallerTerminal& caller, const std::string& name) {
        LogIn(caller, name);
        caller.Type("p");
        ASSERT_TRUE(caller.WaitFor(kReasonPrompt)) << caller.Screen().Text();
        caller.Type("to chat\r");
        ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    };
    CallerTerminal menu(port);
    LogIn(menu, "Ann");
    CallerTerminal chat(port);
    toChat(chat, "Bob");
    CallerTerminal leaves(port);
    toChat(leaves, "Cid");
    SshCaller ssh(PortAfter(folders, ", SSH on 127.0.0.1:"));
    ASSERT_TRUE(ssh.WaitFor(kNamePrompt)) << ssh.Screen().Text();
    WebCaller web(PortAfter(folders, ", web callers on 127.0.0.1:"));
    ASSERT_TRUE(web.WaitFor(kNamePrompt)) << web.Received();
    CallerTerminal inLine(port);
    ASSERT_TRUE(inLine.WaitFor("you are number 1 in line")) << inLine.Screen().Text();

    kill(board.Pid(), SIGTERM);
    for (CallerTerminal* caller : {&menu, &inLine}) {
        EXPECT_TRUE(caller->WaitFor(kRestarting)) << caller->Screen().Text();
        EXPECT_TRUE(caller->WaitClosed());
    }
    EXPECT_TRUE(ssh.WaitFor(kRestarting)) << ssh.Screen().Text();
    EXPECT_TRUE(web.WaitFor(kRestarting)) << web.Received();
    for (CallerTerminal* caller : {&chat, &leaves}) {
        EXPECT_TRUE(caller->WaitForRow(25, "The board is restarting: this chat ends within 10 seconds."))
            << caller->Screen().Text();
    }
    chat.Type("last words");
    EXPECT_TRUE(chat.WaitFor("last words")) << "the chat goes on: " << chat.Screen().Text();
    leaves.Type("\x1b");  // the caller ends the chat: no need to wait
    EXPECT_TRUE(leaves.WaitFor(kRestarting, kChatMoment - 2s)) << leaves.Screen().Text();
    EXPECT_FALSE(chat.Screen().Contains(kRestarting)) << chat.Screen().Text();
    EXPECT_TRUE(chat.WaitFor(kRestarting, kChatMoment + kPatience)) << chat.Screen().Text();
    EXPECT_TRUE(chat.WaitClosed());
    const std::optional<int> status = board.WaitExit(kPatience);
    ASSERT_TRUE(status) << folders.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    const std::string log = folders.Log();
    EXPECT_EQ(Occurrences(log, "The chat is given 10 seconds to end"), 2U) << log;
    EXPECT_EQ(Occurrences(log, ", stopped\n"), 5U) << log;
}

// A node that cannot open the host log (the data folder has gone bad under the board) still tells its
// caller, and says why where the board's output goes.
TEST(BoardHost, ACallerOfANodeThatCannotWriteTheLogIsToldTheBoardIsClosed) {
    NodeFolders folders;
    HeadlessBoard board(folders, {});
    const int port = board.Port();
    ASSERT_NE(port, 0) << folders.Log();
    const std::string log = folders.data + "/frundak-host.log";
    fs::rename(log, log + ".1");
    fs::create_directory(log);  // what the node opens for appending is no file now
    CallerTerminal caller(port);
    EXPECT_TRUE(caller.WaitFor(kClosed)) << caller.Screen().Text();
    EXPECT_TRUE(caller.WaitClosed());
    EXPECT_TRUE(Eventually([&] {
        return board.Output().find("the host log cannot be written") != std::string::npos;
    })) << board.Output();
}

// A second board on the data folder leaves the first one's log alone.
TEST(BoardHost, ASecondBoardRefusesBeforeItWritesInTheFirstOnesLog) {
    NodeFolders folders;
    HeadlessBoard first(folders, {});
    ASSERT_NE(first.Port(), 0) << folders.Log();
    const std::string before = folders.Log();
    HeadlessBoard second(folders, {});
    const std::optional<int> status = second.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_NE(second.Output().find("another board"), std::string::npos) << second.Output();
    EXPECT_EQ(folders.Log(), before);
}

// A tune too long to play is no reason to refuse: the board warns at start and a page rings bells.
TEST(BoardHost, WarnsAtStartOfAPageTuneItCannotPlay) {
    NodeFolders folders;
    folders.WriteConfigFile("frundak.tune", std::string(70 * 1024, '#'));
    HeadlessBoard board(folders, {});
    ASSERT_NE(board.Port(), 0) << folders.Log();
    EXPECT_NE(folders.Log().find("[warning] The page tune cannot be played ("), std::string::npos)
        << folders.Log();
    EXPECT_NE(folders.Log().find("pages ring with bells instead"), std::string::npos) << folders.Log();
}

// Under a service SIGHUP opens the log again (logrotate has moved it) and the board serves on.
TEST(BoardHost, SighupWithoutATerminalReopensTheLogAndServesOn) {
    NodeFolders folders;
    HeadlessBoard board(folders, {});
    const int port = board.Port();
    ASSERT_NE(port, 0) << folders.Log();
    const std::string log = folders.data + "/frundak-host.log";
    fs::rename(log, log + ".1");
    kill(board.Pid(), SIGHUP);
    EXPECT_TRUE(
        Eventually([&] { return folders.Log().find("Reloaded: new calls use") != std::string::npos; }));
    CallerTerminal caller(port);
    EXPECT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
    EXPECT_TRUE(Eventually([&] { return folders.Log().find("node 1: Call from") != std::string::npos; }));
}

// SIGHUP reads board.ini again for the calls that come after it: a limit set there meanwhile holds for
// the next caller; a file that no longer reads leaves the settings as they were, and the log says why.
TEST(BoardHost, SighupReadsTheBoardsSettingsAgainForNewCalls) {
    NodeFolders folders;
    HeadlessBoard board(folders, {});
    const int port = board.Port();
    ASSERT_NE(port, 0) << folders.Log();
    folders.WriteConfigFile("board.ini", "[board]\nidle_login = 1\n");
    kill(board.Pid(), SIGHUP);
    ASSERT_TRUE(Eventually([&] { return Occurrences(folders.Log(), "Reloaded: new calls use") == 1; }));
    {
        CallerTerminal caller(port);
        EXPECT_TRUE(caller.WaitFor(kIdleEnd)) << caller.Screen().Text();
    }
    folders.WriteConfigFile("board.ini", "[board]\nidle_login = soon\n");
    kill(board.Pid(), SIGHUP);
    ASSERT_TRUE(Eventually([&] { return Occurrences(folders.Log(), "Reloaded: new calls use") == 2; }));
    EXPECT_NE(folders.Log().find("The settings are kept as they were: "), std::string::npos) << folders.Log();
    CallerTerminal caller(port);
    EXPECT_TRUE(caller.WaitFor(kIdleEnd)) << caller.Screen().Text();
}

// On a terminal SIGHUP means the terminal has gone: the board ends as on SIGTERM, its nodes with it.
TEST(BoardHost, SighupOnATerminalEndsTheBoardAndItsNodesAndIsLogged) {
    NodeFolders folders;
    SysopConsole board(folders.HostArgs({"--nodes", "2"}));
    const int port = board.ListenPort();
    ASSERT_NE(port, 0) << board.Screen().Text();
    CallerTerminal caller(port);
    LogIn(caller, "Ann");
    kill(board.Pid(), SIGHUP);
    EXPECT_TRUE(caller.WaitClosed()) << "the node went on as an orphan";
    const std::optional<int> code = board.WaitExit();
    ASSERT_TRUE(code) << folders.Log();
    EXPECT_EQ(*code, 0);
    const std::string text = folders.Log();
    EXPECT_NE(text.find("hung up (SIGHUP)"), std::string::npos) << text;
    EXPECT_NE(text.find("Node 1 ended: Ann from 127.0.0.1"), std::string::npos) << text;
}

}  // namespace
}  // namespace frundak::e2e
