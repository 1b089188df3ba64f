#include "node/services.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "functions/menu_functions.h"
#include "store/tune.h"

namespace frundak::console {
namespace {

HostServices* active = nullptr;

HostServices& Active() { return *active; }

// HostPollKey's wait when no key is there. A key ends the wait at once, so its length costs no latency;
// a chat quiet for a second waits longer, as every wake-up costs a little CPU.
constexpr std::chrono::milliseconds kPollWait{5};
constexpr std::chrono::milliseconds kQuietPollWait{25};
constexpr std::chrono::seconds kQuietAfter{1};
constexpr std::chrono::milliseconds kKeyWait{100};  // one round of a blocking wait
constexpr int kLongestLine = 4096;
constexpr char kClearEol[] = "\x1b[K";
constexpr char kRubOut[] = "\b \b";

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
    if (kind == HOST_HANDLER_LOCAL_KEY) Active().Channels().SetKeyHandler(handler);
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

void OpSetRemoteOutput(int on) { Active().Channels().SetRemoteOutput(on != 0); }
void OpChatEnd() { Active().ChatEnd(); }

void PcFlushLocalKeys() { Active().Channels().DropLocalKeys(); }

void PcStuffLocalKey(uint8_t ch, uint8_t scan) {
    Active().Channels().QueueLocalKey(static_cast<uint16_t>(scan << 8 | ch));
}

void PcSpin(uint64_t steps) { Active().Spin(steps); }

template <typename Fn>
HostOp AsOp(Fn fn) {
    return reinterpret_cast<HostOp>(fn);
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return upper;
}

// A plug-in's name is a name in the configuration folder, never a path.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// What the node shows on its status line while a menu function runs.
const char* FunctionState(int number) {
    switch (number) {
        case HostFunctionMessageWriter:
            return "writing a message";
        case HostFunctionSendFile:
            return "receiving a file";
        case HostFunctionShowFile:
            return "reading a file";
        default:
            return "in a host function";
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

HostServices::HostServices(NodeChannels& channelsRef, ServiceSettings settingsValue)
    : channels(channelsRef), settings(std::move(settingsValue)) {
    tables.services[HostOpPutChar] = AsOp(&OpPutChar);
    tables.services[HostOpPrintf] = AsOp(&OpPrintf);
    tables.services[HostOpMenuFunction] = AsOp(&OpMenuFunction);
    tables.services[HostOpWaitForKeyIn] = AsOp(&OpWaitForKeyIn);
    tables.services[HostOpInputLine] = AsOp(&OpInputLine);
    tables.services[HostOpLog] = AsOp(&OpLog);
    tables.services[HostOpInstallHandler] = AsOp(&OpInstallHandler);
    tables.services[HostOpPlayMusic] = AsOp(&OpPlayMusic);
    tables.services[HostOpPollKey] = AsOp(&OpPollKey);
    tables.services[HostOpWaitKey] = AsOp(&OpWaitKey);
    tables.services[HostOpLastKeyRemote] = AsOp(&OpLastKeyRemote);
    tables.services[HostOpClearEol] = AsOp(&OpClearEol);
    tables.services[HostOpGetIniVar] = AsOp(&OpGetIniVar);
    tables.services[HostOpSetRemoteOutput] = AsOp(&OpSetRemoteOutput);
    tables.services[HostOpChatEnd] = AsOp(&OpChatEnd);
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

void HostServices::BeginRun() {
    channels.SetKeyHandler(nullptr);
    channels.SetRemoteOutput(true);
    lastKeyRemote = false;
    runStart = KeyClock::now();
    chatStart.reset();
    chatEnded = false;
    iniRead = false;
}

void HostServices::EndRun() {
    // A chat ends with HostChatEnd; one that did not was ended by the lost line.
    if (chatStart && !chatEnded) LogChatLength(" ended with the line after ");
    channels.SetKeyHandler(nullptr);  // the intercept lives as long as the plug-in runs
    channels.SetRemoteOutput(true);
    channels.EndRaw();
    channels.FlushOutput();
}

void HostServices::Print(std::string_view text) {
    channels.CheckCarrier();
    channels.Emit(text);
}

NodeKey HostServices::NextCharacterKey() {
    for (;;) {
        channels.CheckCarrier();
        if (auto key = channels.TakeKey(true)) {
            lastKeyRemote = key->side == KeySide::Caller;
            return *key;
        }
        channels.Pump(kKeyWait);
    }
}

signed char HostServices::PollKey() {
    channels.CheckCarrier();
    auto key = channels.TakeKey(true);
    if (!key) {
        const bool quiet = KeyClock::now() - lastKeyTime > kQuietAfter;
        channels.Pump(quiet ? kQuietPollWait
                            : kPollWait);  // flushes first: what the key caused leaves in one write
        channels.CheckCarrier();
        key = channels.TakeKey(true);
    }
    if (!key) return 0;
    lastKeyRemote = key->side == KeySide::Caller;
    lastKeyTime = KeyClock::now();
    return static_cast<signed char>(key->code & 0xFF);
}

uint16_t HostServices::WaitKey() { return NextCharacterKey().code; }

char HostServices::WaitForKeyIn(const char* keys) {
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
    const std::size_t longest = static_cast<std::size_t>(std::clamp(maximum, 0, kLongestLine));
    std::string line;
    channels.NoteLastLine(false);
    for (;;) {
        const NodeKey key = NextCharacterKey();
        if (key.side == KeySide::Caller) channels.NoteLastLine(true);
        if (key.code == '\r') break;
        if (key.code == '\b') {
            if (!line.empty()) {
                line.pop_back();
                Print(kRubOut);
            }
        } else if (key.code >= 0x20 && key.code != 0x7F && line.size() < longest) {
            line += static_cast<char>(key.code);
            Print(line.substr(line.size() - 1));
        }
    }
    channels.FlushOutput();
    std::memcpy(buffer, line.c_str(), line.size() + 1);
}

int HostServices::MenuFunction(int number, const char* data) {
    const std::string text = data != nullptr ? data : "";
    if (number == HostFunctionDisplay) {
        StatusFunction(text);
        return 0;
    }
    channels.CheckCarrier();
    channels.FlushOutput();
    const bool remote = channels.RemoteOutput();
    const std::string state = channels.Status().Info().state;
    channels.Status().SetState(FunctionState(number));
    // Whatever way the function ends, the node's own state is as it was before.
    struct Restore {
        NodeChannels& channels;
        bool remote;
        std::string state;
        ~Restore() {
            channels.EndRaw();
            channels.SetRemoteOutput(remote);
            channels.Status().SetState(state);
        }
    } restore{channels, remote, state};
    RunMenuFunction(channels, number, text.c_str());
    channels.FlushOutput();
    return 0;
}

// Function 20 switches the status line: "OFF /Q" hides it, "ON /Q" shows it, quietly either way.
void HostServices::StatusFunction(std::string_view data) {
    const std::string word = Upper(data.substr(0, data.find(' ')));
    if (word == "OFF") {
        channels.Status().SetVisible(false);
        if (!chatStart) {
            chatStart = KeyClock::now();  // the chat turns the line off as it starts
            channels.Status().SetState("in the chat");
        }
    } else if (word == "ON") {
        channels.Status().SetVisible(true);
    } else {
        channels.Log(kLogError, "Menu function 20: expected ON or OFF, not \"" + std::string(data) + "\"");
    }
}

signed char HostServices::PlayMusic(const char* tune, const char* stopKeys) {
    channels.CheckCarrier();
    channels.FlushOutput();
    const std::string name = tune != nullptr ? tune : "";
    const auto path = FindTuneFile(settings.configFolder, name);
    if (!path) {
        channels.Log(kLogNote, "Tune " + name + ".tune is not in " + settings.configFolder);
        return 1;
    }
    const Tune parsed = ParseTune(ReadWholeFile(*path));
    if (parsed.errorLine != 0) {
        channels.Log(kLogError,
                     *path + " line " + std::to_string(parsed.errorLine) + ": expected " + parsed.error);
        return 1;
    }
    const std::string stops = Upper(stopKeys != nullptr ? stopKeys : "");
    for (const Note& note : parsed.notes) {
        if (note.frequency > 0) channels.Bell();
        const auto end = KeyClock::now() + std::chrono::milliseconds(note.milliseconds);
        for (;;) {
            channels.CheckCarrier();
            // Only the sysop answers a page: the caller's keys wait for later, the sysop's others go.
            while (auto key = channels.TakeLocalKey(true)) {
                const char typed = static_cast<char>(key->code);
                if (typed != 0 &&
                    stops.find(static_cast<char>(std::toupper(key->code))) != std::string::npos) {
                    lastKeyRemote = false;
                    return static_cast<signed char>(typed);
                }
            }
            const auto left = end - KeyClock::now();
            if (left <= std::chrono::nanoseconds::zero()) break;
            channels.Pump(left);
        }
    }
    return 0;
}

const IniFile& HostServices::Ini(const std::string& plugin) {
    if (!iniRead || plugin != iniPlugin) {
        const std::string path = settings.configFolder + "/" + plugin + ".ini";
        ini = ReadIniFile(path);
        iniPlugin = plugin;
        iniRead = true;
        if (ini.errorLine != 0) {
            channels.Log(kLogError, path + " line " + std::to_string(ini.errorLine) + ": expected KEY=VALUE");
        }
    }
    return ini;
}

int HostServices::GetIniVar(const char* plugin, const char* key, char* buffer, int maximum) {
    buffer[0] = '\0';
    const std::string name = plugin != nullptr ? plugin : "";
    if (!IsPlainName(name) || key == nullptr || maximum < 0) return 0;
    const auto value = IniValue(Ini(name), key, maximum);
    if (!value) return 0;
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return 1;
}

void HostServices::ChatEnd() {
    chatEnded = true;
    LogChatLength(" ended after ");
}

void HostServices::LogChatLength(const char* how) {
    const auto start = chatStart.value_or(runStart);
    const auto length = std::chrono::duration_cast<std::chrono::seconds>(KeyClock::now() - start);
    const std::string who = settings.local ? "the sysop alone" : channels.CallerName();
    channels.Log(kLogNote, "Chat with " + who + how + FormatDuration(length));
}

// A pacing step is time, not CPU: the output goes first, then the node sleeps (and keeps reading).
void HostServices::Spin(uint64_t steps) {
    channels.FlushOutput();
    channels.CheckCarrier();
    const long double total =
        static_cast<long double>(steps) * static_cast<long double>(settings.spinNanoseconds);
    if (total < 1) return;
    const auto end =
        KeyClock::now() + std::chrono::nanoseconds(static_cast<int64_t>(std::min<long double>(total, 1e15L)));
    for (;;) {
        const auto left = end - KeyClock::now();
        if (left <= std::chrono::nanoseconds::zero()) return;
        channels.Pump(left);
        channels.CheckCarrier();
    }
}

void HostServices::Log(int level, const char* text) { channels.Log(level, text != nullptr ? text : ""); }

}  // namespace frundak::console
