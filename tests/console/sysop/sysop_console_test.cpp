// The sysop console client end to end: the real program loop under a pseudo-terminal in a child
// process, against a node's end of the link served by the test itself.
#include "sysop/sysop_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "io/loop.h"
#include "link/link_server.h"
#include "temp_folder.h"
#include "terminal_screen.h"
#include "waits.h"

namespace frundak::console::sysop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(SysopSocketNames, OnlyNodeSocketsCount) {
    struct Case {
        const char* name;
        int node;
    };
    // A result of 0 means that the name is no node's socket. The whole name has to match, the
    // number must be at least 1 without a leading zero, so that a node has just one name, and
    // 999999 is too large.
    const Case cases[] = {
        {"node1.sock", 1},  {"node12.sock", 12}, {"node0.sock", 0},  {"node01.sock", 0},     {"node.sock", 0},
        {"node1.sockx", 0}, {"xnode1.sock", 0},  {"node1a.sock", 0}, {"node999999.sock", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(NodeOfSocketName(c.name), c.node) << c.name;
}

// The console in a child on a pseudo-terminal; the test reads the terminal's screen and types.
struct ConsoleUnderPty {
    // Stays -1 when no child was started and goes back to -1 once Exited has collected it, so the
    // destructor signals only a child that is still ours.
    pid_t child = -1;
    int master = -1;
    e2e::TerminalScreen screen;

    explicit ConsoleUnderPty(const SysopOptions& options, unsigned short rows = 25,
                             unsigned short columns = 80)
        : screen(false, rows, columns) {
        winsize size{rows, columns, 0, 0};
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return;
        }
        child = fork();
        if (child == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            close(master);
            close(slave);
            _exit(RunSysopConsole(options));
        }
        close(slave);
        fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~ConsoleUnderPty() {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // The window changes, as a terminal emulator resized tells it (SIGWINCH to the console).
    void Resize(unsigned short rows, unsigned short columns) {
        Read();
        screen.Resize(rows, columns);
        winsize size{rows, columns, 0, 0};
        ioctl(master, TIOCSWINSZ, &size);
    }
    void Type(std::string_view keys) const {
        ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    void Read() {
        char buffer[8192];
        for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
            screen.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    // The exit status once the console ended, or -1 while it runs.
    int Exited() {
        int status = 0;
        if (child <= 0 || waitpid(child, &status, WNOHANG) != child) return -1;
        child = -1;
        bySignal = WIFSIGNALED(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool bySignal = false;  // it died of a signal rather than ending by itself
};

// Serves the node and reads the console's terminal (unless told not to) until done() holds; false
// after ten seconds.
bool PumpUntil(link::LinkServer& node, ConsoleUnderPty& console, const std::function<bool()>& done,
               bool readTerminal = true) {
    io::Loop loop;
    loop.Add(node);
    const bool met = e2e::ReadUntil(10s, done, [&](std::chrono::milliseconds wait) {
        loop.Turn(std::min(wait, 10ms));
        if (readTerminal) console.Read();
        return true;
    });
    loop.Remove(node);
    return met;
}

TEST(SysopConsoleEndToEnd, ListsANodeAttachesTypesDetachesAndQuits) {
    const e2e::TempFolder scratch("frundak-sysop");
    const fs::path& folder = scratch.Path();
    const std::string run = (folder / "run").string();
    std::vector<uint16_t> keys;
    {
        link::LinkServer node(run, 1, link::LinkEvents{[&](uint16_t code) { keys.push_back(code); }, {}});
        node.SetCaller({"Anna", "192.0.2.7:4411", Charset::Cp437, link::LinkClock::now(), true});
        node.SetState(link::NodeState::Chat);
        node.Output("\x0c\x1b[1;36m\xC9\xCD\xCD\xBB Chat with Anna\r\n\x1b[0;37mAnna: hi");

        ConsoleUnderPty console(SysopOptions{run, 0, true, 0, 1, false, {}, {}, {}, {}, {}});
        ASSERT_TRUE(PumpUntil(node, console, [&] {
            return console.screen.Row(4).find("Anna") != std::string::npos;
        })) << console.screen.Text();
        EXPECT_NE(console.screen.Row(4).find("in chat"), std::string::npos);

        console.Type("1");
        ASSERT_TRUE(PumpUntil(node, console, [&] { return console.screen.Contains("Chat with Anna"); }))
            << console.screen.Text();
        EXPECT_EQ(console.screen.Row(1), "\u2554\u2550\u2550\u2557 Chat with Anna");
        EXPECT_EQ(console.screen.Colour(1, 1), 11);
        EXPECT_EQ(console.screen.Cursor(), (e2e::Cell{9, 2}));

        console.Type("ok\x1b[B");
        ASSERT_TRUE(PumpUntil(node, console, [&] { return keys.size() >= 3; }));
        EXPECT_EQ(keys, (std::vector<uint16_t>{'o', 'k', 0x5000}));
        node.Output("!");
        ASSERT_TRUE(PumpUntil(node, console, [&] { return console.screen.Row(2) == "Anna: hi!"; }))
            << console.screen.Text();

        console.Type("\x1d");
        ASSERT_TRUE(PumpUntil(node, console, [&] {
            return console.screen.Row(4).find("Anna") != std::string::npos;
        })) << console.screen.Text();
        EXPECT_FALSE(node.KeyboardHeld());

        console.Type("q");
        int status = -1;
        ASSERT_TRUE(PumpUntil(node, console, [&] { return (status = console.Exited()) >= 0; }));
        EXPECT_EQ(status, 0);
    }
}

// The terminal stops taking what the console writes (a stalled ssh session) while the node paints
// on: the console waits for no room, so the sysop's keys still reach the node; once the terminal
// reads again it shows the node's latest screen.
TEST(SysopConsoleTerminal, ATerminalThatTakesNothingStopsNeitherTheKeysNorTheScreenAfter) {
    const e2e::TempFolder scratch("frundak-sysop");
    const fs::path& folder = scratch.Path();
    const std::string run = (folder / "run").string();
    std::vector<uint16_t> keys;
    {
        link::LinkServer node(run, 1, link::LinkEvents{[&](uint16_t code) { keys.push_back(code); }, {}});
        node.SetCaller({"Anna", "192.0.2.7:4411", Charset::Cp437, link::LinkClock::now(), true});
        node.SetState(link::NodeState::Chat);
        ConsoleUnderPty console(SysopOptions{run, 1, true, 0, 1, false, {}, {}, {}, {}, {}});
        ASSERT_TRUE(PumpUntil(node, console, [&] { return node.KeyboardHeld(); })) << console.screen.Text();
        std::string page;
        for (int line = 0; line < 400; ++line)
            page += "\x1b[1;1H\x1b[2Jline " + std::to_string(line) + std::string(70, '.');
        for (int round = 0; round < 20; ++round) node.Output(page);  // far more than the terminal holds
        console.Type("z");
        ASSERT_TRUE(PumpUntil(
            node, console, [&] { return !keys.empty(); }, false))
            << "the console waits for its terminal";
        EXPECT_EQ(keys.back(), 'z');
        node.Output("\x1b[1;1H\x1b[2Jthe latest screen");
        ASSERT_TRUE(PumpUntil(node, console, [&] { return console.screen.Row(1) == "the latest screen"; }))
            << console.screen.Text();
    }
}

// The board stops its console with SIGTERM: the console's loop takes it and ends (its terminal given
// back as the loop ends), and says it was the signal, so that the board's own console does not end the
// board in turn.
TEST(SysopConsoleTerminal, ASigtermEndsTheConsoleByItsLoop) {
    const e2e::TempFolder scratch("frundak-sysop");
    const fs::path& folder = scratch.Path();
    const std::string run = (folder / "run").string();
    fs::create_directory(run);
    {
        link::LinkServer node(run, 1, link::LinkEvents{});
        ConsoleUnderPty console(SysopOptions{run, 0, true, 0, 1, false, {}, {}, {}, {}, {}});
        ASSERT_TRUE(PumpUntil(node, console, [&] { return console.screen.Contains("Node"); }))
            << console.screen.Text();
        ASSERT_EQ(kill(console.child, SIGTERM), 0);
        int status = -1;
        ASSERT_TRUE(PumpUntil(node, console, [&] { return (status = console.Exited()) >= 0; }));
        EXPECT_FALSE(console.bySignal) << "killed by the signal, not ended by the console";
        EXPECT_EQ(status, 128 + SIGTERM);
    }
}

TEST(SysopConsoleWindow, BelowEightyByTwentyFiveItSaysSoKeepsTheListAndAttachesOnceLargeEnough) {
    const e2e::TempFolder scratch("frundak-sysop");
    const fs::path& folder = scratch.Path();
    const std::string run = (folder / "run").string();
    {
        link::LinkServer node(run, 1, link::LinkEvents{});
        node.SetCaller({"Anna", "192.0.2.7:4411", Charset::Cp437, link::LinkClock::now(), true});
        node.SetState(link::NodeState::Menu);
        node.Output("\x0c\x1b[25;1Hthe bottom row of node 1\x1b[1;1Hmenu");
        {
            ConsoleUnderPty console(SysopOptions{run, 0, true, 0, 1, false, {}, {}, {}, {}, {}}, 20, 70);
            ASSERT_TRUE(PumpUntil(node, console, [&] {
                return console.screen.Contains("This needs 80 x 25; the terminal is 70 x 20.") &&
                       console.screen.Row(4).find("Anna") != std::string::npos;
            })) << console.screen.Text();
            EXPECT_NE(console.screen.Row(19).find("Type a node's number"), std::string::npos);
            EXPECT_EQ(console.screen.Row(2).find("Watching"), 1u) << console.screen.Text();
            for (int row = 5; row <= 18; ++row) EXPECT_EQ(console.screen.Row(row), "") << row;  // no wrap

            console.Type("1");
            ASSERT_TRUE(PumpUntil(node, console, [&] { return console.screen.Contains("is not attached"); }))
                << console.screen.Text();
            EXPECT_FALSE(node.KeyboardHeld());
            console.Resize(22, 75);  // still too small: the list drawn again says the new size
            ASSERT_TRUE(PumpUntil(node, console, [&] {
                return console.screen.Row(21).find("Type a node's number") != std::string::npos;
            })) << console.screen.Text();
            EXPECT_TRUE(console.screen.Contains("the terminal is 75 x 22.")) << console.screen.Text();

            console.Resize(25, 80);
            ASSERT_TRUE(PumpUntil(node, console, [&] {
                return console.screen.Row(24).find("Type a node's number") != std::string::npos &&
                       !console.screen.Contains("This needs");
            })) << console.screen.Text();
            console.Type("1");
            ASSERT_TRUE(PumpUntil(node, console, [&] { return node.KeyboardHeld(); }));
            ASSERT_TRUE(PumpUntil(node, console, [&] { return console.screen.Row(1) == "menu"; }))
                << console.screen.Text();

            console.Resize(24, 80);  // too small again: back to the list, which says why
            ASSERT_TRUE(PumpUntil(node, console, [&] {
                return console.screen.Contains("the terminal is 80 x 24") && !node.KeyboardHeld();
            })) << console.screen.Text();
        }
        {
            // With no node the list says where it looked (as much as the row holds after its leading
            // blank: a long temporary folder runs past its end).
            const std::string empty = (folder / "empty").string();
            fs::create_directory(empty);
            ConsoleUnderPty console(SysopOptions{empty, 0, true, 0, 1, false, {}, {}, {}, {}, {}});
            const std::string said = ("No node is running in " + empty + ".").substr(0, 79);
            ASSERT_TRUE(PumpUntil(node, console, [&] { return console.screen.Contains(said); }))
                << console.screen.Text();
        }
    }
}

// A node served in a child process running as another user: what a root console meets under the
// service, where the board runs as a user of its own.
struct NodeAsUser {
    pid_t child = -1;
    NodeAsUser(const std::string& run, uid_t uid, const std::string& caller) {
        child = fork();
        if (child != 0) return;
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
        link::LinkServer node(run, 1, link::LinkEvents{});
        node.SetCaller({caller, "192.0.2.9:23", Charset::Cp437, link::LinkClock::now(), true});
        node.SetState(link::NodeState::Menu);
        io::Loop loop;
        loop.Add(node);
        for (;;) loop.Turn(1s);
    }
    ~NodeAsUser() {
        if (child <= 0) return;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
};

// Reads the console's terminal until done() holds; false after ten seconds.
bool ReadUntil(ConsoleUnderPty& console, const std::function<bool()>& done) {
    return e2e::ReadUntil(10s, done, [&](std::chrono::milliseconds wait) {
        pollfd entry{console.master, POLLIN, 0};
        poll(&entry, 1, static_cast<int>(wait.count()));
        console.Read();
        return true;
    });
}

TEST(SysopConsoleAccess, RootWatchesTheNodesOfTheUserWhoseRunFolderItIsAndNoOneElses) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve a node as another user";
    const e2e::TempFolder scratch("frundak-sysop");
    const fs::path& folder = scratch.Path();
    chmod(folder.c_str(), 0755);
    const std::string run = (folder / "run").string();
    fs::create_directory(run);
    chmod(run.c_str(), 0700);
    constexpr uid_t kBoardUser = 65534;
    {
        ASSERT_EQ(chown(run.c_str(), kBoardUser, kBoardUser), 0);
        NodeAsUser node(run, kBoardUser, "Berta");
        ConsoleUnderPty console(SysopOptions{run, 0, true, 0, 1, false, {}, {}, {}, {}, {}});
        EXPECT_TRUE(ReadUntil(console, [&] { return console.screen.Contains("Berta"); }))
            << console.screen.Text();
    }
    {
        // The same socket in a folder that has since passed to another owner is somebody else's: the
        // console says so. (A node refuses to start in such a folder; this one was there first.)
        fs::remove(run + "/node1.sock");  // the first node's, killed
        NodeAsUser node(run, kBoardUser, "Berta");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!fs::exists(run + "/node1.sock") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(chown(run.c_str(), kBoardUser - 1, kBoardUser), 0);
        chmod(run.c_str(), 0770);
        ConsoleUnderPty console(SysopOptions{run, 0, true, 0, 1, false, {}, {}, {}, {}, {}});
        EXPECT_TRUE(ReadUntil(console, [&] { return console.screen.Contains("Not attaching"); }))
            << console.screen.Text();
        EXPECT_FALSE(console.screen.Contains("Berta"));
    }
}

}  // namespace
}  // namespace frundak::console::sysop
