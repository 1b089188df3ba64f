// The sysop's console over SSH, end to end: a headless board with SSH, keys made by ssh-keygen,
// OpenSSH's client under a pseudo-terminal of its own as the sysop's phone or laptop, a telnet caller on
// a node of the same board. A key listed in sysop_keys gets the console; an unlisted key, a password or
// no key at all get a caller's name prompt; a sysop_keys others may write is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "functions/rz_peer.h"
#include "headless_board.h"
#include "host_process.h"
#include "ssh_caller.h"
#include "telnet_client.h"

namespace frundak::e2e {
namespace {

constexpr char kKeygen[] = "/usr/bin/ssh-keygen";
constexpr char kConsoleTitle[] = "Frundak sysop console";
constexpr int kSysopPaneRow = 4;

// A key pair made for the test; its fingerprint as ssh-keygen prints it.
struct TestKey {
    std::string path;
    std::string fingerprint;
};

TestKey MakeKey(const std::string& folder, const std::string& name) {
    TestKey key{folder + "/" + name, {}};
    const auto made =
        RunProgram(kKeygen, {"-q", "-t", "ed25519", "-N", "", "-C", name + "@test", "-f", key.path});
    if (made.status != 0) throw std::runtime_error("ssh-keygen: " + made.output);
    const auto listed = RunProgram(kKeygen, {"-l", "-f", key.path + ".pub"});
    static const std::regex kFingerprint("(SHA256:\\S+)");
    std::smatch match;
    if (!std::regex_search(listed.output, match, kFingerprint)) throw std::runtime_error(listed.output);
    key.fingerprint = match[1];
    return key;
}

std::string PublicKey(const TestKey& key) { return ReadFile(key.path + ".pub"); }

// The pid the node logged for its console ("The sysop's console runs (pid N, ...").
pid_t ConsolePid(const std::string& log) {
    static const std::regex kRuns("The sysop's console runs \\(pid ([0-9]+)");
    std::smatch match;
    return std::regex_search(log, match, kRuns) ? std::stoi(match[1]) : -1;
}

bool Gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

struct SysopOverSsh : ::testing::Test {
    SysopOverSsh() {
        std::filesystem::create_directories(keys);
        sysop = MakeKey(keys, "sysop");
        other = MakeKey(keys, "other");
        WriteSysopKeys("# the sysop's laptop\n" + PublicKey(sysop), 0600);
    }

    void WriteSysopKeys(const std::string& text, mode_t mode) {
        folders.WriteConfigFile("sysop_keys", text);
        chmod((folders.config + "/sysop_keys").c_str(), mode);
    }

    void Start() { board.emplace(folders, std::vector<std::string>{"--nodes", "3", "--ssh", "127.0.0.1:0"}); }

    int SshPort() {
        if (!board) Start();
        if (board->Port() == 0) return 0;
        static const std::regex kLine("SSH on 127\\.0\\.0\\.1:([0-9]+)");
        std::smatch match;
        const std::string log = folders.Log();
        return std::regex_search(log, match, kLine) ? std::stoi(match[1]) : 0;
    }

    // OpenSSH's client with one key only (as a phone's app has), a UTF-8 terminal of that size.
    SshCallerOptions With(const TestKey& key, std::vector<std::string> more = {}, int rows = 25,
                          int columns = 80) {
        std::vector<std::string> extra = {"-i", key.path, "-o", "IdentitiesOnly=yes"};
        extra.insert(extra.end(), more.begin(), more.end());
        SshCallerOptions options{"xterm", true, "ann", extra};
        options.batch = false;
        options.rows = rows;
        options.columns = columns;
        return options;
    }

    // A telnet caller logged in as Ann, at the menu.
    void CallAsAnn(CallerTerminal& caller) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text();
        caller.Type("Ann\r");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
    }

    NodeFolders folders;
    std::string keys = folders.data + "/test-keys";
    TestKey sysop;
    TestKey other;
    std::optional<HeadlessBoard> board;
};

TEST_F(SysopOverSsh, AListedKeyGetsTheConsoleThatAttachesToACallersNodeAndQuitsWithQ) {
    Start();
    CallerTerminal caller(board->Port());
    CallAsAnn(caller);
    SshCaller console(SshPort(), With(sysop));
    ASSERT_TRUE(console.WaitFor(kConsoleTitle)) << console.Screen().Text() << folders.Log();
    ASSERT_TRUE(console.WaitFor("Ann")) << console.Screen().Text();
    const std::string log = folders.Log();
    EXPECT_NE(log.find("SSH sysop in by the key " + sysop.fingerprint + " (sysop_keys line 2, sysop@test)"),
              std::string::npos)
        << log;
    // The console's own call is no node on its list (it would be the one marked as SSH's).
    EXPECT_EQ(Occurrences(console.Screen().Text(), "(ssh)"), 0u) << console.Screen().Text();

    console.Type("1");
    ASSERT_TRUE(console.WaitFor(kMenuPrompt)) << console.Screen().Text();
    console.Type(
        "\x1b"
        "c");  // Alt-C: the sysop takes the caller to the chat
    ASSERT_TRUE(caller.WaitFor(kGreeting)) << caller.Screen().Text();
    console.Type("hello ann");
    EXPECT_TRUE(caller.WaitForRow(kSysopPaneRow, "hello ann")) << caller.Screen().Text();
    console.Type("\x1b");  // ESC ends the chat
    ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();

    console.Type("\x1d");  // Ctrl-]: back to the list
    ASSERT_TRUE(console.WaitFor("Type a node's number")) << console.Screen().Text();
    console.Type("q");
    EXPECT_TRUE(console.WaitClosed()) << console.Screen().Text();
    EXPECT_TRUE(Eventually([&] {
        return folders.Log().find("Node 2 ended: the sysop's console from 127.0.0.1") != std::string::npos;
    })) << folders.Log();
    EXPECT_NE(folders.Log().find("The sysop's console over SSH ended (the sysop quit)"), std::string::npos);
    EXPECT_NE(folders.Log().find(", goodbye"), std::string::npos) << folders.Log();
    EXPECT_TRUE(Eventually([&] { return Gone(ConsolePid(folders.Log())); })) << folders.Log();
    // Ann's call goes on.
    caller.Type("g");
    EXPECT_TRUE(caller.WaitFor("Goodbye, Ann")) << caller.Screen().Text();
}

// Every other way in reaches a caller's name prompt: the key offered is none of the sysop's, or no key
// is offered, or a password (which never gets the console, whatever keys the client holds).
struct CallerWay {
    const char* name;
    bool listedKey;  // the client holds the sysop's own key
    std::vector<std::string> options;
    const char* logged;  // how the log says the caller came in
    bool password;       // the client asks for a password, which is typed
};

struct CallerWays : SysopOverSsh, ::testing::WithParamInterface<CallerWay> {};

TEST_P(CallerWays, ReachACallersNamePromptAndNeverTheConsole) {
    const CallerWay& way = GetParam();
    SshCaller ssh(SshPort(), With(way.listedKey ? sysop : other, way.options));
    if (way.password) {
        ASSERT_TRUE(ssh.WaitFor("password:")) << ssh.Screen().Text();
        ssh.Type("Not-the-sysop-42\r");
    }
    ASSERT_TRUE(ssh.WaitFor(kNamePrompt)) << ssh.Screen().Text() << folders.Log();
    EXPECT_TRUE(Eventually([&] {
        return folders.Log().find(std::string("SSH caller in (") + way.logged) != std::string::npos;
    })) << folders.Log();
    EXPECT_EQ(folders.Log().find("SSH sysop in"), std::string::npos) << folders.Log();
    EXPECT_EQ(folders.Log().find("Not-the-sysop-42"), std::string::npos);
    if (!way.password) {
        EXPECT_FALSE(ssh.Screen().Contains("password")) << ssh.Screen().Text();
    }
}

INSTANTIATE_TEST_SUITE_P(
    WithSysopKeysListed, CallerWays,
    ::testing::Values(
        CallerWay{"UnlistedKey", false, {}, "keyboard-interactive", false},
        CallerWay{"NoKey", false, {"-o", "PubkeyAuthentication=no"}, "keyboard-interactive", false},
        CallerWay{"Password", true, {"-o", "PreferredAuthentications=password"}, "a password", true}),
    [](const ::testing::TestParamInfo<CallerWay>& param) { return std::string(param.param.name); });

TEST_F(SysopOverSsh, RefusesASysopKeysFileOthersMayWriteAndLetsEveryKeyInAsACaller) {
    WriteSysopKeys(PublicKey(sysop), 0620);
    SshCaller ssh(SshPort(), With(sysop));
    ASSERT_TRUE(ssh.WaitFor(kNamePrompt)) << ssh.Screen().Text() << folders.Log();
    const std::string log = folders.Log();
    EXPECT_NE(log.find("The sysop's SSH keys are refused, every key logs in as a caller's: " +
                       folders.config + "/sysop_keys: is writable by others"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("SSH sysop in"), std::string::npos) << log;
}

// The console's window is the client's: too small, it says so and attaches nothing; each change of the
// client's window reaches it, and at 80 x 25 it attaches.
TEST_F(SysopOverSsh, FollowsTheClientsWindowAndSaysWhenItIsTooSmall) {
    Start();
    CallerTerminal caller(board->Port());
    CallAsAnn(caller);
    SshCaller console(SshPort(), With(sysop, {}, 20, 70));
    ASSERT_TRUE(console.WaitFor("This needs 80 x 25; the terminal is 70 x 20.")) << console.Screen().Text();
    ASSERT_TRUE(console.WaitFor("Ann")) << console.Screen().Text();
    console.Type("1");
    EXPECT_TRUE(console.WaitFor("Node 1 is not attached.")) << console.Screen().Text();
    console.Resize(22, 75);
    ASSERT_TRUE(console.WaitForRow(21, "Type a node's number")) << console.Screen().Text();
    EXPECT_TRUE(console.Screen().Contains("the terminal is 75 x 22.")) << console.Screen().Text();
    console.Resize(25, 80);
    ASSERT_TRUE(console.WaitForRow(24, "Type a node's number")) << console.Screen().Text();
    console.Type("1");
    EXPECT_TRUE(console.WaitFor(kMenuPrompt)) << console.Screen().Text();
}

TEST_F(SysopOverSsh, EndsTheConsoleWhenTheClientHangsUp) {
    SshCaller console(SshPort(), With(sysop));
    ASSERT_TRUE(console.WaitFor(kConsoleTitle)) << console.Screen().Text() << folders.Log();
    const pid_t pid = ConsolePid(folders.Log());
    ASSERT_GT(pid, 0) << folders.Log();
    console.HangUp();
    EXPECT_TRUE(Eventually([&] {
        return folders.Log().find("Node 1 ended: the sysop's console from 127.0.0.1") != std::string::npos;
    })) << folders.Log();
    EXPECT_NE(folders.Log().find("The sysop's console over SSH ended (the SSH client hung up)"),
              std::string::npos)
        << folders.Log();
    EXPECT_NE(folders.Log().find(", lost line"), std::string::npos) << folders.Log();
    EXPECT_TRUE(Gone(pid));
}

TEST_F(SysopOverSsh, TellsTheSysopWhenTheBoardStops) {
    SshCaller console(SshPort(), With(sysop));
    ASSERT_TRUE(console.WaitFor(kConsoleTitle)) << console.Screen().Text() << folders.Log();
    const pid_t pid = ConsolePid(folders.Log());
    ASSERT_TRUE(board->Stop().has_value());
    EXPECT_TRUE(console.WaitFor("The board is stopping or restarting")) << console.Screen().Text();
    EXPECT_TRUE(console.WaitClosed()) << console.Screen().Text();
    EXPECT_TRUE(Gone(pid)) << folders.Log();
}

}  // namespace
}  // namespace frundak::e2e
