#include "node/services.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "codec/text.h"
#include "functions/file_name.h"
#include "functions/line_input.h"
#include "functions/menu_functions.h"
#include "host/host_operations.h"
#include "store/tune.h"

namespace frundak::console {
namespace {

HostServices* active = nullptr;

HostServices& Active() { return *active; }

// HostPollKey's wait when no key is there: as long as the loop sleeps. A key ends the wait at once, so its
// length costs no latency, and a node typed to wakes for the keys, not for the clock.
constexpr std::chrono::milliseconds kPollWait{1000};
constexpr int kLongestLine = 4096;
// Played instead of a tune file that is there but cannot be played (too long, a bad line), so that a
// page still rings for the sysop: three short bells and a pause.
constexpr Note kBellPattern[] = {{880, 150}, {0, 100}, {880, 150}, {0, 100}, {880, 150}, {0, 700}};
constexpr char kClearEol[] = "\x1b[K";

// A page while the sysop is not available: the host's own screen before the plug-in's dialogue (12
// clears, 7 bright white, 3 yellow, 9 resets), the day's hours first, then the offer of a message in
// the words of the plug-in's `msg` setting.
constexpr char kAwayScreen[] = "\x0c\n\n\x07 ";
constexpr char kAwayOffer[] = "\x09\n\n\x03 ";
constexpr char kAwayOfferEnd[] = "\x09 ";
constexpr char kDefaultOffer[] = "Would you like to leave the sysop a message? (Y/N)";
constexpr char kAnswerKeys[] = "yYnN";
constexpr int kLongestPageText = 75;
constexpr int kLongestArea = 6;
constexpr char kMessageToSysop[] = " /T=SysOp";

// The chat's CTRL-D appends both panes to this file in the plug-in's current folder.
constexpr uint16_t kDumpKey = 4;
constexpr char kDumpFile[] = "frundak.dmp";

// The dump file's size, or -1 when there is none.
long long DumpFileSize() {
    struct stat info {};
    return stat(kDumpFile, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Named by the data folder the sysop knows when the current folder is that one (a node works in it),
// else by the current folder itself.
std::string DumpFilePath(const std::string& dataFolder) {
    struct stat here {};
    struct stat data {};
    if (!dataFolder.empty() && stat(".", &here) == 0 && stat(dataFolder.c_str(), &data) == 0 &&
        here.st_dev == data.st_dev && here.st_ino == data.st_ino)
        return (std::filesystem::path(dataFolder) / kDumpFile).lexically_normal().string();
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string(kDumpFile) : (folder / kDumpFile).string();
}

// --- the table's entries ---

void OpPutChar(int ch) {
    const char byte = static_cast<char>(ch & 0xFF);
    Active().Print(std::string_view(&byte, 1));
}

__attribute__((format(printf, 1, 2))) int OpPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    Active().Print(text);
    return length;
}

int OpMenuFunction(int number, const char* data) { return Active().MenuFunction(number, data); }
char OpWaitForKeyIn(const char* keys) { return Active().WaitForKeyIn(keys); }
void OpInputLine(char* buffer, int maximum, int mode) { Active().InputLine(buffer, maximum, mode); }
void OpLog(int level, const char* text) { Active().Log(level, text); }

int OpInstallHandler(int kind, HostKeyHandler handler) {
    if (kind == HOST_HANDLER_LOCAL_KEY) Active().Io().SetKeyHandler(handler);
    return 0;
}

signed char OpPlayMusic(const char* tune, const char* stopKeys) { return Active().PlayMusic(tune, stopKeys); }
signed char OpPollKey() { return Active().PollKey(); }
uint16_t OpWaitKey() { return Active().WaitKey(); }
int OpLastKeyRemote() { return Active().LastKeyRemote(); }
void OpClearEol() { Active().Print(kClearEol); }

int OpGetIniVar(const char* plugin, const char* key, char* buffer, int maximum) {
    return Active().GetIniVar(plugin, key, buffer, maximum);
}

void OpSetRemoteOutput(int on) { Active().Io().SetRemoteOutput(on != 0); }
void OpChatEnd() { Active().ChatEnd(); }

void PcFlushLocalKeys() { Active().Io().DropLocalKeys(); }

void PcStuffLocalKey(uint8_t ch, uint8_t scan) {
    Active().Io().Keys().Push(NodeKey{static_cast<uint16_t>(scan << 8 | ch), KeySide::Local});
}

void PcSpin(uint64_t steps) { Active().Spin(steps); }

// What the node shows on its status line while a menu function runs.
link::NodeState FunctionState(int number) {
    switch (number) {
        case HostFunctionMessageWriter:
            return link::NodeState::Message;
        case HostFunctionSendFile:
            return link::NodeState::ReceivingFile;
        case HostFunctionShowFile:
            return link::NodeState::ReadingFile;
        default:
            return link::NodeState::HostFunction;
    }
}

}  // namespace

void ResetCallRecord(CallRecord& record, std::string_view name, bool ansi) {
    record = CallRecord{};
    std::memcpy(record.user + HOST_USER_NAME_OFFSET, name.data(),
                std::min<std::size_t>(name.size(), HOST_USER_NAME_SIZE - 1));
    const uint32_t flags = ansi ? HOST_USER_FLAG_ANSI : 0;
    for (int i = 0; i < 4; ++i)
        record.user[HOST_USER_FLAGS_OFFSET + i] = static_cast<unsigned char>(flags >> (8 * i));
}

HostServices::HostServices(ServiceIo& ioRef, ServiceSettings settingsValue)
    : io(ioRef), settings(std::move(settingsValue)) {
    HostOperations ops;
    ops.putChar = &OpPutChar;
    ops.printf = &OpPrintf;
    ops.menuFunction = &OpMenuFunction;
    ops.waitForKeyIn = &OpWaitForKeyIn;
    ops.inputLine = &OpInputLine;
    ops.log = &OpLog;
    ops.installHandler = &OpInstallHandler;
    ops.playMusic = &OpPlayMusic;
    ops.pollKey = &OpPollKey;
    ops.waitKey = &OpWaitKey;
    ops.lastKeyRemote = &OpLastKeyRemote;
    ops.clearEol = &OpClearEol;
    ops.getIniVar = &OpGetIniVar;
    ops.setRemoteOutput = &OpSetRemoteOutput;
    ops.chatEnd = &OpChatEnd;
    FillHostOperations(ops, tables);
    tables.variables[HostVarUser] = call.user;
    tables.variables[HostVarPageReason] = call.pageReason;
    tables.variables[HostVarTimesPaged] = &call.timesPaged;
    platform.FlushLocalKeys = &PcFlushLocalKeys;
    platform.StuffLocalKey = &PcStuffLocalKey;
    platform.Spin = &PcSpin;
    active = this;
}

HostServices::~HostServices() {
    if (active == this) active = nullptr;
}

void HostServices::BeginRun(bool page) {
    pageWatch = PageWatch{};
    pageWatch.page = page;
    pageWatch.began = static_cast<int64_t>(std::time(nullptr));
    pageWatch.timesPaged = call.timesPaged;
    dumpSize.reset();
    io.SetKeyHandler(nullptr);
    io.SetRemoteOutput(true);
    lastKeyRemote = false;
    runStart = KeyClock::now();
    chatStart.reset();
    chatEnded = false;
    iniRead = false;
    away.reset();
}

void HostServices::EndRun(bool lineLost) {
    if (lineLost) SettlePage(PageOutcome::LineDropped);
    EndPage();
    // A page that never rang: the reason taken but no tune to play it, no reason at all, or none asked
    // for because the caller had paged as often as a call may.
    if (call.timesPaged != pageWatch.timesPaged) SettlePage(PageOutcome::NotAnswered);
    SettlePage(pageWatch.asked ? PageOutcome::CallerGaveUp : PageOutcome::OverLimit);
    TellDump();
    // A chat ends with HostChatEnd; one that did not was ended by the lost line.
    if (chatStart && !chatEnded) EndChat(" ended with the line after ");
    io.SetKeyHandler(nullptr);  // the intercept lives as long as the plug-in runs
    io.SetRemoteOutput(true);
    io.EndRaw();
    try {
        io.Flush();
    } catch (const CarrierLost&) {
        // the sysop's screen has its output all the same; the call ends with the run
    }
}

void HostServices::Print(std::string_view text) { io.Write(text); }

NodeKey HostServices::NextCharacterKey() {
    std::optional<NodeKey> key;
    io.PumpUntil(KeyClock::time_point::max(), [&] { return (key = io.Keys().Take(true)).has_value(); });
    lastKeyRemote = key->side == KeySide::Caller;
    return *key;
}

// The loop flushes before it waits: what the last key caused leaves in one write.
signed char HostServices::PollKey() {
    TellDump();  // a CTRL-D the last poll gave the chat is written by now
    io.CheckCarrier();
    std::optional<NodeKey> key = io.Keys().Take(true);
    if (!key) {
        io.PumpUntil(KeyClock::now() + kPollWait, [&] { return (key = io.Keys().Take(true)).has_value(); });
    }
    if (!key) return 0;
    lastKeyRemote = key->side == KeySide::Caller;
    if (chatStart && !chatEnded) {
        if (settings.chat.key) settings.chat.key(*key);
        if (key->side == KeySide::Local && key->code == kDumpKey) WatchDump();
    }
    return static_cast<signed char>(key->code & 0xFF);
}

uint16_t HostServices::WaitKey() { return NextCharacterKey().code; }

char HostServices::WaitForKeyIn(const char* keys) {
    EndPage();  // a page asks for an answer once it has rung to its end: the sysop can take it no more
    for (;;) {
        const NodeKey key = NextCharacterKey();
        if (keys != nullptr && key.code != 0 && std::strchr(keys, key.code) != nullptr) {
            return static_cast<char>(key.code);
        }
    }
}

// The line is typed at the cursor and echoed there; Backspace rubs out, Enter ends it. Control keys
// and ESC are never echoed or kept. The mode changes nothing on this host. Whether the caller typed
// any of it, Enter included, is noted for the functions that take the line as a file name.
void HostServices::InputLine(char* buffer, int maximum, int) {
    const LineRules rules{static_cast<std::size_t>(std::clamp(maximum, 0, kLongestLine))};
    std::string line;
    io.NoteLastLine(false);
    for (LineStep step; step.event != LineEvent::Entered;) {
        const NodeKey key = io.WaitIdleKey(true);
        lastKeyRemote = key.side == KeySide::Caller;
        if (key.side == KeySide::Caller) io.NoteLastLine(true);
        step = LineKey(line, rules, key.code);
        if (!step.echo.empty()) Print(step.echo);
    }
    io.Flush();
    std::memcpy(buffer, line.c_str(), line.size() + 1);
    if (pageWatch.page) {
        pageWatch.asked = true;
        pageWatch.typed = line;
    }
}

int HostServices::MenuFunction(int number, const char* data) {
    const std::string text = data != nullptr ? data : "";
    EndPage();  // the chat or the message writer follows the page
    if (number == HostFunctionDisplay) {
        StatusFunction(text);
        return 0;
    }
    io.Flush();
    const bool remote = io.RemoteOutput();
    const link::NodeState state = io.Status().Info().state;
    io.Status().SetState(FunctionState(number));
    // Whatever way the function ends, the node's own state is as it was before.
    struct Restore {
        ServiceIo& io;
        bool remote;
        link::NodeState state;
        ~Restore() {
            io.EndRaw();
            io.SetRemoteOutput(remote);
            io.Status().SetState(state);
        }
    } restore{io, remote, state};
    RunMenuFunction(io, number, text.c_str());
    io.Flush();
    return 0;
}

// Function 20 switches the status line: "OFF /Q" hides it, "ON /Q" shows it, quietly either way.
void HostServices::StatusFunction(std::string_view data) {
    const std::string word = Upper(data.substr(0, data.find(' ')));
    if (word == "OFF") {
        io.Status().SetVisible(false);
        if (!chatStart) {
            chatStart = KeyClock::now();  // the chat turns the line off as it starts
            io.Status().SetState(link::NodeState::Chat);
            SettlePage(PageOutcome::Taken);  // a page without a tune starts the chat at once
            if (settings.chat.started) settings.chat.started();
        }
    } else if (word == "ON") {
        io.Status().SetVisible(true);
    } else {
        io.Log(kLogError, "Menu function 20: expected ON or OFF, not \"" + std::string(data) + "\"");
    }
}

// The page rings from its first play of the tune; the reason is in the page record by then.
void HostServices::StartPage(std::string_view reason) {
    if (paging) return;
    paging = true;
    if (settings.page.started) settings.page.started(reason);
}

// The row below the page dialogue's prompt, where the plug-in prints nothing.
constexpr char kAwayRow[] = "\x1b[22;1H\x1b[0;1;37m";
constexpr char kAwayEnd[] = "\x1b[K\x1b[0m";

bool HostServices::SysopAway() {
    if (away) return *away;
    const std::string notice = settings.away ? settings.away() : std::string();
    away = !notice.empty();
    if (*away) {
        io.Write(kAwayRow + notice + kAwayEnd);
        io.Log(kLogNote, "Page while the sysop is away: " + notice);
        SettlePage(PageOutcome::OutsideHours);
    }
    return *away;
}

bool HostServices::TurnAwayPage(const std::string& plugin) {
    if (!pageWatch.page || !settings.away) return false;
    const std::string notice = settings.away();
    if (notice.empty()) return false;
    away = true;
    io.Log(kLogNote, "Page while the sysop is away: " + notice);
    StartPage({});  // the page hook and the consoles still hear of the page
    SettlePage(PageOutcome::OutsideHours);
    EndPage();
    const IniFile& settingsFile = Ini(plugin);
    std::string offer = IniValue(settingsFile, "msg", kLongestPageText).value_or("");
    if (offer.empty()) offer = kDefaultOffer;
    io.Write(kAwayScreen + notice + kAwayOffer + offer + kAwayOfferEnd);
    const char answer = WaitForKeyIn(kAnswerKeys);
    if (answer == 'y' || answer == 'Y') {
        const std::string area = IniValue(settingsFile, "area", kLongestArea).value_or("0");
        const std::string data = std::to_string(std::atoi(area.c_str())) + kMessageToSysop;
        MenuFunction(HostFunctionMessageWriter, data.c_str());
    }
    return true;
}

// A page still ringing when it ends had no answer from the sysop.
void HostServices::EndPage() {
    if (!paging) return;
    paging = false;
    SettlePage(PageOutcome::NotAnswered);
    if (settings.page.ended) settings.page.ended();
}

void HostServices::SettlePage(PageOutcome outcome) {
    if (!pageWatch.page || pageWatch.settled) return;
    pageWatch.settled = true;
    if (!settings.page.over) return;
    PageRecord record;
    record.when = pageWatch.began;
    record.outcome = outcome;
    record.caller = io.CallerName();
    record.address = io.CallerAddress();
    record.reason = pageWatch.typed;
    settings.page.over(record);
}

void HostServices::WatchDump() {
    if (settings.sysopNotice && !dumpSize) dumpSize = DumpFileSize();
}

// The plug-in says nothing of its dump on either screen; the sysop's bottom row says where it went, or
// that it went nowhere (the plug-in logs why).
void HostServices::TellDump() {
    if (!dumpSize) return;
    const long long before = *dumpSize;
    dumpSize.reset();
    const std::string path = DumpFilePath(io.DataFolder());
    settings.sysopNotice(DumpFileSize() > before
                             ? "CTRL-D: both panes are added to " + path
                             : "CTRL-D: nothing could be added to " + path + "; the host log says why");
}

signed char HostServices::PlayMusic(const char* tune, const char* stopKeys) {
    io.Flush();
    const std::string name = tune != nullptr ? tune : "";
    const auto path = FindTuneFile(settings.configFolder, name);
    if (!path) {
        io.Log(kLogNote, "Tune " + name + ".tune is not in " + settings.configFolder);
        return 1;
    }
    Tune parsed = ReadTune(*path);
    if (parsed.errorLine != 0 || !parsed.error.empty()) {
        if (!tuneRefusalLogged) {
            const std::string why =
                parsed.errorLine != 0
                    ? *path + " line " + std::to_string(parsed.errorLine) + ": expected " + parsed.error
                    : parsed.error;
            io.Log(kLogWarning, "Tune refused (" + why + "): the page rings with bells instead");
            tuneRefusalLogged = true;
        }
        parsed.notes.assign(std::begin(kBellPattern), std::end(kBellPattern));
    }
    const std::string stops = Upper(stopKeys != nullptr ? stopKeys : "");
    StartPage(std::string_view(call.pageReason, strnlen(call.pageReason, sizeof call.pageReason)));
    if (SysopAway()) return 0;  // each play ends at once without a key: the plug-in's "not answered"
    for (const Note& note : parsed.notes) {
        io.Tone(static_cast<uint16_t>(std::clamp(note.frequency, 0, 0xFFFF)),
                static_cast<uint16_t>(std::clamp(note.milliseconds, 0, 0xFFFF)));
        const auto end = KeyClock::now() + std::chrono::milliseconds(note.milliseconds);
        if (const signed char stop = StopKeyWithin(end, stops)) {
            lastKeyRemote = false;
            SettlePage(stop == 'A' || stop == 'a' ? PageOutcome::Refused : PageOutcome::Taken);
            EndPage();
            return stop;
        }
    }
    return 0;
}

// Only the sysop answers a page: the caller's keys wait for later, the sysop's others go.
signed char HostServices::StopKeyWithin(KeyClock::time_point end, const std::string& stops) {
    signed char stop = 0;
    io.PumpUntil(end, [&] {
        while (auto key = io.Keys().TakeLocal(true)) {
            const char typed = static_cast<char>(key->code);
            if (typed != 0 && stops.find(Upper(std::string_view(&typed, 1))) != std::string::npos) {
                stop = static_cast<signed char>(typed);
                return true;
            }
        }
        return false;
    });
    return stop;
}

const IniFile& HostServices::Ini(const std::string& plugin) {
    if (!iniRead || plugin != iniPlugin) {
        std::string path = settings.configFolder + "/" + plugin + ".ini";
        std::error_code missing;
        if (!settings.sampleFolder.empty() && !std::filesystem::exists(path, missing)) {
            const std::string sample = settings.sampleFolder + "/" + plugin + ".ini";
            io.Log(kLogNote, path + " is missing: the values of the shipped sample, " + sample);
            path = sample;
        }
        ini = ReadIniFile(path);
        iniPlugin = plugin;
        iniRead = true;
        if (!ini.error.empty()) io.Log(kLogError, "Configuration refused: " + ini.error);
    }
    return ini;
}

int HostServices::GetIniVar(const char* plugin, const char* key, char* buffer, int maximum) {
    buffer[0] = '\0';
    const std::string name = plugin != nullptr ? plugin : "";
    if (!IsSingleEntryName(name) || key == nullptr || maximum < 0) return 0;
    const auto value = IniValue(Ini(name), key, maximum);
    if (!value) return 0;
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return 1;
}

void HostServices::ChatEnd() { EndChat(" ended after "); }

void HostServices::EndChat(const char* how) {
    chatEnded = true;
    LogChatLength(how);
    if (settings.chat.ended) settings.chat.ended();
}

void HostServices::LogChatLength(const char* how) {
    const auto start = chatStart.value_or(runStart);
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(KeyClock::now() - start);
    const std::string who = settings.local ? "the sysop alone" : io.CallerName();
    io.Log(kLogNote, "Chat with " + who + how + FormatDuration(length));
}

// A pacing step is time, not CPU: the output goes first, then the node sleeps (and keeps reading).
void HostServices::Spin(uint64_t steps) {
    io.Flush();
    const long double total =
        static_cast<long double>(steps) * static_cast<long double>(settings.spinNanoseconds);
    if (total < 1) return;
    const auto end =
        KeyClock::now() + std::chrono::nanoseconds(static_cast<int64_t>(std::min<long double>(total, 1e15L)));
    // The rest of a pause is left out while a key waits behind it, so the picture never falls behind the
    // typing by more than one step; with no key waiting the pause is the plug-in's own.
    io.PumpUntil(end, [this] { return io.Keys().Size() > 0; });
}

void HostServices::Log(int level, const char* text) { io.Log(level, text != nullptr ? text : ""); }

}  // namespace frundak::console
