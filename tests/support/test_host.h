// The test host: fills the plug-in's tables with recording operations and plays a script of keys.
//
//   TestHost host;                       // attaches itself; one at a time
//   host.ini["Gravok1"] = "Sysop";
//   host.Local("hi\r");                  // keys from the local keyboard
//   host.Caller("hello");                // keys from the caller
//   host.Run({"frundak"});               // PluginMain; ends on return or when the script runs out
//   EXPECT_EQ(host.local.Row(3), "hi");  // what the sysop sees; host.caller is the caller's screen
//
// Every wait (HostPollKey, HostWaitKey, HostWaitForKeyIn, HostInputLine) takes its keys from the
// script; a wait on an empty script throws ScriptEnd, which Run and RunUntilScriptEnds catch, so a test
// can stop a chat anywhere and look at the screen.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_api.h"
#include "screen_model.h"

namespace frundak::testing {

enum class Side { Local, Caller };
// A side as a parameterised test's value prints it.
inline void PrintTo(Side side, std::ostream* out) { *out << (side == Side::Local ? "Local" : "Caller"); }

struct ScriptKey {
    Side side;
    uint16_t code;      // a character, or an extended key with the scan code in the high byte (local only)
    bool idle = false;  // a poll that finds no key (HostPollKey answers 0 once)
};

struct HostCall {
    std::string name;               // "HostPrintf", "HostMenuFunction", ...
    std::vector<std::string> args;  // in order; numbers as decimal text
};

struct ScriptEnd {};  // thrown when a wait finds the script empty

class TestHost {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // --- what the host holds ---
    std::map<std::string, std::string> ini;       // answered by HostGetIniVar, cut to the maximum
    std::deque<int> music;                        // results of HostPlayMusic, in order; 0 when empty
    uint16_t timesPaged = 0;                      // host variable 20
    char pageReason[HOST_PAGE_REASON_SIZE] = {};  // host variable 19
    void SetUser(std::string_view name, bool ansi = true);  // the user record (default "Caller", ANSI)

    // --- the key script ---
    void Local(std::string_view keys);
    void Caller(std::string_view keys);
    void LocalKey(uint16_t code);  // one local key; an extended key goes to the kind 6 handler first
    void CallerKey(uint16_t code);
    void Idle(int polls = 1);                        // polls that find no key
    std::vector<ScriptKey> PendingKeys() const;      // what is left of the script
    std::vector<uint16_t> PendingLocalKeys() const;  // the local keyboard's type-ahead

    // --- running ---
    // PluginMain with the arguments (argv[1] is "" when only the name is given). Returns PluginMain's
    // result, or -1 when the script ran out first.
    int Run(std::vector<std::string> args = {"frundak"});
    bool RunUntilScriptEnds(const std::function<void()>& body);  // true when the script ran out

    // --- what the plug-in did ---
    std::vector<HostCall> calls;
    std::vector<std::string> CallNames() const;
    std::vector<HostCall> CallsNamed(std::string_view name) const;
    std::vector<uint64_t> spins;  // the steps of each Spin, in order
    int PacingDelays() const { return static_cast<int>(spins.size()); }
    uint64_t StepsSpun() const;
    std::string localOutput;   // every byte sent
    std::string callerOutput;  // the bytes sent while remote output was on
    bool remoteOutput = true;
    std::vector<std::string> logLines;  // "level: text"
    ScreenModel local;                  // the sysop's screen
    ScreenModel caller;                 // the caller's screen

    // Optional hooks for menu functions (number, data) and the key handlers installed.
    std::function<void(int, const char*)> onMenuFunction;
    HostKeyHandler localKeyHandler = nullptr;  // kind 6, once installed
    int lastKeyRemote = 0;

    // The tables as the plug-in sees them.
    const HostTables& Tables() const { return tables; }
    const PcPlatform& Platform() const { return platform; }

    // --- used by the recording operations ---
    static TestHost& Current();
    void Output(std::string_view bytes);
    void Record(std::string name, std::vector<std::string> args = {});
    ScriptKey NextKey();  // throws ScriptEnd

private:
    HostTables tables{};
    PcPlatform platform{};
    unsigned char userRecord[HOST_USER_RECORD_SIZE] = {};
    std::deque<ScriptKey> script;
};

}  // namespace frundak::testing
