// The host operations: every entry of the table the plug-in calls, the host variables, and the PC
// platform (the local key queue and the pacing sleep), all on top of the node's ServiceIo.
//
// The ABI passes no context to an operation, so the operations reach the one HostServices that is
// active; the node has one at a time, on its one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/host_api.h"
#include "node/service_io.h"
#include "store/ini_store.h"
#include "store/page_log.h"

namespace frundak::console {

// The host variables of the caller's call: they live from the connect to the hang-up.
struct CallRecord {
    unsigned char user[HOST_USER_RECORD_SIZE] = {};
    char pageReason[HOST_PAGE_REASON_SIZE] = {};
    uint16_t timesPaged = 0;
};

// A fresh record: the name (cut to 35 characters) at 0x28, the ANSI flag at 0x260.
void ResetCallRecord(CallRecord& record, std::string_view name, bool ansi);

// What the node does when the caller's page starts to ring (the reason as typed, code page 437) and
// when it is over: answered, unanswered, or the run ended; and, once for every page, how it ended
// (whether it rang or not: the caller may give up first), for the log and the pages file. The record
// comes without the node's number, which the node adds.
struct PageEvents {
    std::function<void(std::string_view reason)> started;
    std::function<void()> ended;
    std::function<void(const PageRecord&)> over = {};
};

// What the node does when the plug-in's chat starts, with each key the chat takes (the side that typed
// it marked), and when the chat is over, ended by either side or by the lost line.
struct ChatEvents {
    std::function<void()> started;
    std::function<void(const NodeKey&)> key;
    std::function<void()> ended;
};

struct ServiceSettings {
    std::string configFolder;
    long spinNanoseconds = 100;  // the sleep of one pacing step
    bool local = false;          // the sysop is the only user
    PageEvents page;
    // Where a plug-in's ini file is read when the configuration folder has none (the shipped sample),
    // so that a node without one still has its colours; empty: nowhere else.
    std::string sampleFolder = {};
    // Asked as a page starts to ring: a text when the sysop is not available now (outside the chat
    // hours, or away), and then the page does not ring: the caller reads the text and the page goes
    // unanswered at once. Empty, or unset: the page rings.
    std::function<std::string()> away = {};
    ChatEvents chat = {};
    // A line for the sysop's bottom row (code page 437), beside the plug-in's own screen: where CTRL-D
    // put the chat's panes. Unset: the sysop is not told.
    std::function<void(std::string_view)> sysopNotice = {};
};

class HostServices {
public:
    HostServices(ServiceIo& io, ServiceSettings settings);
    ~HostServices();
    HostServices(const HostServices&) = delete;
    HostServices& operator=(const HostServices&) = delete;

    const HostTables* Tables() const { return &tables; }
    const PcPlatform* Platform() const { return &platform; }
    CallRecord& Call() { return call; }
    ServiceIo& Io() { return io; }

    // Before PluginMain: no handler, remote output on, no chat yet; `page`: this run is a page.
    void BeginRun(bool page = false);
    // After it, however it ended: the handler is gone, the output flushed; `lineLost`: the run ended
    // because the caller's line did.
    void EndRun(bool lineLost = false);
    // A page while the sysop is not available (outside the chat hours, or away) never reaches the
    // plug-in's dialogue: the caller reads so with the day's hours and is offered the message to the
    // sysop (the texts and area of the plug-in's ini file). False, with nothing done, when the sysop is
    // available. Throws CarrierLost.
    bool TurnAwayPage(const std::string& plugin);

    // --- the operations, as the table's entries call them ---
    void Print(std::string_view text);
    char WaitForKeyIn(const char* keys);
    void InputLine(char* buffer, int maximum, int mode);
    int MenuFunction(int number, const char* data);
    signed char PlayMusic(const char* tune, const char* stopKeys);
    signed char PollKey();
    uint16_t WaitKey();
    int LastKeyRemote() const { return lastKeyRemote ? 1 : 0; }
    int GetIniVar(const char* plugin, const char* key, char* buffer, int maximum);
    void ChatEnd();
    void LogChatLength(const char* how);
    void Spin(uint64_t steps);
    void Log(int level, const char* text);

private:
    NodeKey NextCharacterKey();
    signed char StopKeyWithin(KeyClock::time_point end, const std::string& stops);
    void StatusFunction(std::string_view data);
    void EndChat(const char* how);            // the length logged, the chat's end told
    void StartPage(std::string_view reason);  // at the first play of the page tune in a run
    void EndPage();
    bool SysopAway();                      // asked once a run, at the first play of the page tune
    void SettlePage(PageOutcome outcome);  // how this run's page ended, told once
    void WatchDump();                      // the sysop's CTRL-D in the chat: the dump file as it is
    void TellDump();                       // and after the plug-in wrote it
    const IniFile& Ini(const std::string& plugin);

    ServiceIo& io;
    bool paging = false;
    bool tuneRefusalLogged = false;  // a tune that cannot be played is logged once a call
    ServiceSettings settings;
    HostTables tables{};
    PcPlatform platform{};
    CallRecord call;
    bool lastKeyRemote = false;
    KeyClock::time_point runStart{};
    std::optional<KeyClock::time_point> chatStart;
    bool chatEnded = false;  // HostChatEnd was called in this run
    std::string iniPlugin;   // the ini file read in this run, kept for the run's other reads
    IniFile ini;
    bool iniRead = false;
    std::optional<bool> away;  // the sysop's availability for this run's page, once asked

    // This run's page, from the caller's P to its outcome.
    struct PageWatch {
        bool page = false;  // the run is a page
        int64_t began = 0;  // seconds since 1970
        uint16_t timesPaged = 0;
        bool asked = false;    // the plug-in asked for the reason
        std::string typed;     // the last line typed in the run: the reason, even one too short
        bool settled = false;  // its outcome is told
    } pageWatch;
    std::optional<long long> dumpSize;  // the dump file's size before CTRL-D (-1: none); set while watched
};

}  // namespace frundak::console
