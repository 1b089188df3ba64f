// frundak-host run as a real program for end-to-end tests, under a pseudo-terminal of 80 x 25 that
// plays the sysop's console:
//
//   e2e::NodeFolders folders;                       // a fresh config folder (fast settings) and data folder
//   e2e::SysopConsole sysop(folders.HostArgs());    // starts the node, listening on a free port
//   e2e::CallerTerminal caller(sysop.ListenPort()); // the telnet test client
//   ASSERT_TRUE(caller.WaitFor("What is your name?"));
//   caller.Type("Ann\r\n");
//   ASSERT_TRUE(sysop.WaitFor("Hello, Ann."));
//   sysop.AltKey('c');                              // the sysop's keys, as the terminal sends them
//
// Every wait reads what the program wrote until the text shows or the deadline passes; nothing sleeps.
// A thread reads the pseudo-terminal all the time, as a real terminal does, so the program never waits
// on its console while a test waits on the caller.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e_prompts.h"
#include "temp_folder.h"
#include "terminal_screen.h"
#include "waits.h"

namespace frundak::e2e {

// The path of the program and the plug-in as the build made them.
std::string HostProgram();
std::string PluginFile();

// A configuration folder and a data folder of their own, removed again at the end. The ini holds all
// 28 keys with a pacing delay the host does not wait for (see HostArgs), a page of 20 steps and a tune
// of one long note, so that a test answers the page in time whatever the machine's speed.
class NodeFolders {
public:
    NodeFolders();
    ~NodeFolders();
    NodeFolders(const NodeFolders&) = delete;
    NodeFolders& operator=(const NodeFolders&) = delete;

    std::string config;                                         // the configuration folder
    std::string data;                                           // the data folder
    void SetIni(std::string_view key, std::string_view value);  // rewrites frundak.ini
    void WriteConfigFile(const std::string& name, std::string_view text);
    std::string Log() const;  // the host log so far
    // --config, --data, --listen 127.0.0.1:0, --spin-ns 0, --plugin, and the extra options.
    std::vector<std::string> HostArgs(std::vector<std::string> extra = {}) const;

private:
    void WriteIni();
    TempFolder root;
    std::vector<std::pair<std::string, std::string>> ini;
};

// The pid of node K's call as the board logged it ("Node K: call from ADDRESS (pid N)"), the last one;
// -1 when there is none yet.
pid_t NodePid(const std::string& log, int node);

class SysopConsole {
public:
    // Starts the program with the arguments (without the program's name).
    explicit SysopConsole(const std::vector<std::string>& args);
    ~SysopConsole();
    SysopConsole(const SysopConsole&) = delete;
    SysopConsole& operator=(const SysopConsole&) = delete;

    void Type(std::string_view bytes);  // bytes from the sysop's keyboard
    void AltKey(char letter);           // ESC and the letter, as a terminal sends Alt
    // Reads the program's output until the text is on the screen (or on the row).
    bool WaitFor(std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitForRow(int row, std::string_view text, std::chrono::milliseconds patience = kPatience);
    bool WaitUntilGone(std::string_view text, std::chrono::milliseconds patience = kPatience);
    void Drain(std::chrono::milliseconds quiet = 50ms);  // reads until nothing came for that long

    const TerminalScreen& Screen() const { return screen; }
    const std::string& Output() const { return output; }  // every byte so far
    int ListenPort();  // read from the waiting screen (the node was started on port 0)
    pid_t Pid() const { return pid; }

    // The exit code once the program ended within the patience, reading its output meanwhile.
    std::optional<int> WaitExit(std::chrono::milliseconds patience = kPatience);
    std::optional<int> ExitSignal() const { return exitSignal; }
    // True when the terminal's modes are the ones it had before the program started.
    bool TerminalRestored() const;

private:
    bool ReadFor(std::chrono::milliseconds patience, const std::function<bool()>& done);
    bool ReadOnce(std::chrono::milliseconds wait);
    void ReadTerminal();  // the reading thread

    pid_t pid = -1;
    int master = -1;
    int slave = -1;
    struct termios original {};
    TerminalScreen screen;
    std::string output;
    std::optional<int> exitCode;
    std::optional<int> exitSignal;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string pending;  // read by the thread, not yet on the screen
    std::atomic<bool> stopReading{false};
    std::thread reader;
};

}  // namespace frundak::e2e
