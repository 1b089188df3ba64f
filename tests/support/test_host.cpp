/*
 * Stands in for the host: the constructor fills the tables with free functions, which find the one
 * live TestHost through Current, mostly record their call, and then act on it. Output goes to the
 * local screen and, while remote output is on, to the caller's as well. Input comes from one
 * script of keys through NextKey, which throws ScriptEnd when the script is empty; the exception
 * unwinds through the plug-in to RunUntilScriptEnds. The tables live inside the object, so it
 * attaches at the end of construction and detaches first on destruction.
 */
#include "test_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/host_operations.h"

extern "C" {
// C linkage does not encode parameter types, so the linker will not notice if these declarations
// and the definitions drift apart.
int PluginAttach(const HostTables* tables, const PcPlatform* pc);
int PluginMain(int argc, char** argv);
}

namespace frundak::testing {
namespace {

// The table functions are plain function pointers with no context argument, so they need this
// global to reach the host.
TestHost* current = nullptr;

std::string Number(long long value) { return std::to_string(value); }

// --- the recording operations ---

void OpPutChar(int ch) {
    // Only the low byte counts: a char passed as -28 is recorded and shown as 228.
    TestHost& host = TestHost::Current();
    host.Record("HostPutChar", {Number(ch & 0xFF)});
    char byte = static_cast<char>(ch & 0xFF);
    host.Output(std::string_view(&byte, 1));
}

__attribute__((format(printf, 1, 2))) int OpPrintf(const char* format, ...) {
    TestHost& host = TestHost::Current();
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf only measures and uses up its argument list, so it gets a copy and the
    // second pass reads the original.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting error gives a negative length: the text stays empty and the length is returned
    // as it is.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    host.Record("HostPrintf", {format, text});
    host.Output(text);
    return length;
}

int OpMenuFunction(int number, const char* data) {
    TestHost& host = TestHost::Current();
    host.Record("HostMenuFunction", {Number(number), data});
    // The hook runs after the call is recorded, so it already finds this call last in calls.
    if (host.onMenuFunction) host.onMenuFunction(number, data);
    return 0;
}

char OpWaitForKeyIn(const char* keys) {
    TestHost& host = TestHost::Current();
    host.Record("HostWaitForKeyIn", {keys});
    for (;;) {
        ScriptKey key = host.NextKey();
        // strchr would match code 0 (an idle poll) with the terminator of keys, and it looks at
        // the low byte alone, so 0x4B31 would pass for '1'. Both are ruled out first; unmatched
        // keys are dropped.
        if (key.code != 0 && key.code < 0x100 && std::strchr(keys, key.code) != nullptr) {
            return static_cast<char>(key.code);
        }
    }
}

// Reads keys up to Enter, echoing them at the cursor as a host's line input does.
void OpInputLine(char* buffer, int maximum, int mode) {
    TestHost& host = TestHost::Current();
    host.Record("HostInputLine", {Number(maximum), Number(mode)});
    std::string line;
    for (;;) {
        ScriptKey key = host.NextKey();
        if (key.code == '\r') break;
        if (key.code == '\b' || key.code == 0x7F) {
            // On an empty line a backspace echoes nothing, so a prompt in front of the input is
            // not erased.
            if (!line.empty()) {
                line.pop_back();
                host.Output("\b \b");
            }
        } else if (key.code >= 0x20 && key.code < 0x100 && static_cast<int>(line.size()) < maximum) {
            line += static_cast<char>(key.code);
            host.Output(line.substr(line.size() - 1));
        }
    }
    // The buffer needs maximum + 1 bytes for a full line. If the script ends before Enter,
    // ScriptEnd skips this copy and leaves the buffer untouched.
    std::memcpy(buffer, line.c_str(), line.size() + 1);
}

void OpLog(int level, const char* text) {
    TestHost& host = TestHost::Current();
    host.Record("HostLog", {Number(level), text});
    host.logLines.push_back(Number(level) + ": " + text);
}

int OpInstallHandler(int kind, HostKeyHandler handler) {
    TestHost& host = TestHost::Current();
    host.Record("HostInstallHandler", {Number(kind)});
    // Other handler kinds are recorded but not kept.
    if (kind == HOST_HANDLER_LOCAL_KEY) host.localKeyHandler = handler;
    return 0;
}

signed char OpPlayMusic(const char* tune, const char* stopKeys) {
    TestHost& host = TestHost::Current();
    host.Record("HostPlayMusic", {tune, stopKeys});
    if (host.music.empty()) return 0;
    int result = host.music.front();
    host.music.pop_front();
    // Results 0 and 1 leave the key's origin alone; other results count as a stop key.
    if (result != 0 && result != 1) host.lastKeyRemote = 0;  // stop keys come from the local keyboard
    return static_cast<signed char>(result);
}

signed char OpPollKey() {
    TestHost& host = TestHost::Current();
    host.Record("HostPollKey");
    ScriptKey key = host.NextKey();
    // Codes from 0x80 come back negative, 0xE1 as -31. An empty script throws instead of answering
    // 0, which ends a polling loop.
    return key.idle ? 0 : static_cast<signed char>(key.code & 0xFF);
}

uint16_t OpWaitKey() {
    TestHost& host = TestHost::Current();
    host.Record("HostWaitKey");
    for (;;) {
        ScriptKey key = host.NextKey();
        if (!key.idle) return key.code;
    }
}

int OpLastKeyRemote() { return TestHost::Current().lastKeyRemote; }

void OpClearEol() {
    TestHost& host = TestHost::Current();
    host.Record("HostClearEol");
    host.Output("\x1b[K");
}

int OpGetIniVar(const char* plugin, const char* key, char* buffer, int maximum) {
    TestHost& host = TestHost::Current();
    host.Record("HostGetIniVar", {plugin, key, Number(maximum)});
    // The lookup uses key alone; plugin is just recorded. A missing key gives an empty buffer and
    // 0, a key with an empty value an empty buffer and 1. The buffer needs maximum + 1 bytes.
    auto it = host.ini.find(key);
    std::string value = it == host.ini.end() ? "" : it->second.substr(0, static_cast<std::size_t>(maximum));
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return it != host.ini.end();
}

void OpSetRemoteOutput(int on) {
    TestHost& host = TestHost::Current();
    host.Record("HostSetRemoteOutput", {Number(on)});
    host.remoteOutput = on != 0;
}

void OpChatEnd() { TestHost::Current().Record("HostChatEnd"); }

}  // namespace

TestHost::TestHost() {
    // The check comes before current is set, and a constructor that throws runs no destructor, so
    // the first host stays current.
    if (current != nullptr) throw std::logic_error("one TestHost at a time");
    current = this;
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
    // These entries point into this object, so later changes to the user, page reason or count
    // need no new attach.
    tables.variables[HostVarUser] = userRecord;
    tables.variables[HostVarPageReason] = pageReason;
    tables.variables[HostVarTimesPaged] = &timesPaged;

    platform.FlushLocalKeys = [] {
        TestHost& host = TestHost::Current();
        host.Record("FlushLocalKeys");
        // Idle entries are stored as local, so they go too; the caller's keys keep their order.
        std::erase_if(host.script, [](const ScriptKey& key) { return key.side == Side::Local; });
    };
    platform.StuffLocalKey = [](uint8_t ch, uint8_t scan) {
        TestHost& host = TestHost::Current();
        host.Record("StuffLocalKey", {Number(ch), Number(scan)});
        // The key goes to the front, to be read next, with the scan code in the high byte: ch 0
        // and scan 0x3B give 0x3B00.
        host.script.push_front(ScriptKey{Side::Local, static_cast<uint16_t>(scan << 8 | ch)});
    };
    // Spin returns at once and only notes the steps, so tests do not wait for real delays.
    platform.Spin = [](uint64_t steps) {
        TestHost& host = TestHost::Current();
        host.spins.push_back(steps);
    };

    SetUser("Caller");
    PluginAttach(&tables, &platform);
}

TestHost::~TestHost() {
    PluginAttach(nullptr, nullptr);
    current = nullptr;
}

TestHost& TestHost::Current() {
    if (current == nullptr) throw std::logic_error("no TestHost");
    return *current;
}

void TestHost::SetUser(std::string_view name, bool ansi) {
    // Clearing the whole field removes a longer earlier name, and copying at most size - 1 bytes
    // keeps a terminating zero.
    std::memset(userRecord + HOST_USER_NAME_OFFSET, 0, HOST_USER_NAME_SIZE);
    std::memcpy(userRecord + HOST_USER_NAME_OFFSET, name.data(),
                std::min<std::size_t>(name.size(), HOST_USER_NAME_SIZE - 1));
    // All four flag bytes are rewritten, lowest first: 0x0102 would be stored as 02 01 00 00.
    uint32_t flags = ansi ? HOST_USER_FLAG_ANSI : 0;
    for (int i = 0; i < 4; ++i)
        userRecord[HOST_USER_FLAGS_OFFSET + i] = static_cast<unsigned char>(flags >> (8 * i));
}

void TestHost::Local(std::string_view keys) {
    // unsigned char keeps 0x81 as 0x81; a signed char would widen to 0xFF81 and pass for an
    // extended key.
    for (unsigned char ch : keys) LocalKey(ch);
}

void TestHost::Caller(std::string_view keys) {
    for (unsigned char ch : keys) CallerKey(ch);
}

void TestHost::LocalKey(uint16_t code) { script.push_back(ScriptKey{Side::Local, code}); }

void TestHost::CallerKey(uint16_t code) { script.push_back(ScriptKey{Side::Caller, code}); }

void TestHost::Idle(int polls) {
    for (int i = 0; i < polls; ++i) script.push_back(ScriptKey{Side::Local, 0, true});
}

std::vector<ScriptKey> TestHost::PendingKeys() const { return {script.begin(), script.end()}; }

std::vector<uint16_t> TestHost::PendingLocalKeys() const {
    std::vector<uint16_t> keys;
    for (const ScriptKey& key : script) {
        if (key.side == Side::Local && !key.idle) keys.push_back(key.code);
    }
    return keys;
}

// Local keys pass the kind 6 handler first; an extended key it does not take is the host's own and
// never reaches the plug-in's reads.
ScriptKey TestHost::NextKey() {
    for (;;) {
        if (script.empty()) throw ScriptEnd{};
        ScriptKey key = script.front();
        // The key leaves the script before the handler runs, so a handler that stuffs or flushes
        // keys works on the rest.
        script.pop_front();
        // An idle poll skips the handler and leaves lastKeyRemote as it was.
        if (key.idle) return key;
        if (key.side == Side::Local && localKeyHandler != nullptr && localKeyHandler(key.code) != 0) {
            Record("KeyTaken", {Number(key.code)});
            continue;
        }
        if (key.side == Side::Local && key.code > 0xFF) {
            Record("HostKey", {Number(key.code)});
            continue;
        }
        lastKeyRemote = key.side == Side::Caller ? 1 : 0;
        return key;
    }
}

int TestHost::Run(std::vector<std::string> args) {
    if (args.size() < 2) args.resize(2);  // the host always passes a readable argv[1]
    int argc = 0;
    // The pointers refer to the strings in args, which must not be resized after this loop.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argc = static_cast<int>(args.size());
    argv.push_back(nullptr);
    // Stays -1 if ScriptEnd cuts PluginMain short.
    int result = -1;
    RunUntilScriptEnds([&] { result = PluginMain(argc, argv.data()); });
    return result;
}

bool TestHost::RunUntilScriptEnds(const std::function<void()>& body) {
    try {
        body();
    } catch (const ScriptEnd&) {
        return true;
    }
    return false;
}

std::vector<std::string> TestHost::CallNames() const {
    std::vector<std::string> names;
    for (const HostCall& call : calls) names.push_back(call.name);
    return names;
}

std::vector<HostCall> TestHost::CallsNamed(std::string_view name) const {
    std::vector<HostCall> named;
    for (const HostCall& call : calls) {
        if (call.name == name) named.push_back(call);
    }
    return named;
}

uint64_t TestHost::StepsSpun() const {
    uint64_t total = 0;
    for (uint64_t steps : spins) total += steps;
    return total;
}

void TestHost::Output(std::string_view bytes) {
    localOutput.append(bytes);
    local.Feed(bytes);
    if (remoteOutput) {
        callerOutput.append(bytes);
        caller.Feed(bytes);
    }
}

void TestHost::Record(std::string name, std::vector<std::string> args) {
    // Arguments are held as strings, so a record outlives the buffers the plug-in passed.
    calls.push_back(HostCall{std::move(name), std::move(args)});
}

}  // namespace frundak::testing
