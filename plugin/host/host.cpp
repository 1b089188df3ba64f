#include "host/host.h"

#include <cstring>

namespace frundak {
namespace {

const HostTables* attachedTables = nullptr;
const PcPlatform* attachedPlatform = nullptr;

void* Variable(int number) { return attachedTables ? attachedTables->variables[number] : nullptr; }

}  // namespace

void AttachHost(const HostTables* tables, const PcPlatform* pc) {
    attachedTables = tables;
    attachedPlatform = pc;
}

const HostTables* AttachedTables() { return attachedTables; }

void HostPutChar(int ch) {
    if (auto op = HostOperation<HostPutCharFn>(HostOpPutChar)) op(ch);
}

int HostMenuFunction(int number, const char* data) {
    auto op = HostOperation<HostMenuFunctionFn>(HostOpMenuFunction);
    return op ? op(number, data) : 0;
}

char HostWaitForKeyIn(const char* keys) {
    auto op = HostOperation<HostWaitForKeyInFn>(HostOpWaitForKeyIn);
    return op ? op(keys) : '\0';
}

void HostInputLine(char* buffer, int maximum, int mode) {
    buffer[0] = '\0';
    if (auto op = HostOperation<HostInputLineFn>(HostOpInputLine)) op(buffer, maximum, mode);
    buffer[maximum] = '\0';  // whatever the host did, the text ends within the buffer
}

void HostLog(int level, const char* text) {
    if (auto op = HostOperation<HostLogFn>(HostOpLog)) op(level, text);
}

int HostInstallHandler(int kind, HostKeyHandler handler) {
    auto op = HostOperation<HostInstallHandlerFn>(HostOpInstallHandler);
    return op ? op(kind, handler) : 0;
}

signed char HostPlayMusic(const char* tune, const char* stopKeys) {
    auto op = HostOperation<HostPlayMusicFn>(HostOpPlayMusic);
    return op ? op(tune, stopKeys)
              : static_cast<signed char>(1);  // no music service: as if the tune were missing
}

signed char HostPollKey() {
    auto op = HostOperation<HostPollKeyFn>(HostOpPollKey);
    return op ? op() : static_cast<signed char>(0);
}

uint16_t HostWaitKey() {
    auto op = HostOperation<HostWaitKeyFn>(HostOpWaitKey);
    return op ? op() : 0;
}

int HostLastKeyRemote() {
    auto op = HostOperation<HostLastKeyRemoteFn>(HostOpLastKeyRemote);
    return op ? op() : 0;
}

void HostClearEol() {
    if (auto op = HostOperation<HostClearEolFn>(HostOpClearEol)) op();
}

int HostGetIniVar(const char* plugin, const char* key, char* buffer, int maximum) {
    buffer[0] = '\0';
    auto op = HostOperation<HostGetIniVarFn>(HostOpGetIniVar);
    int result = op ? op(plugin, key, buffer, maximum) : 0;
    buffer[maximum] = '\0';
    return result;
}

void HostSetRemoteOutput(int on) {
    if (auto op = HostOperation<HostSetRemoteOutputFn>(HostOpSetRemoteOutput)) op(on);
}

void HostChatEnd() {
    if (auto op = HostOperation<HostChatEndFn>(HostOpChatEnd)) op();
}

const char* HostUserName() {
    auto* record = static_cast<const char*>(Variable(HostVarUser));
    return record ? record + HOST_USER_NAME_OFFSET : "";
}

uint32_t HostUserFlags() {
    auto* record = static_cast<const unsigned char*>(Variable(HostVarUser));
    if (!record) return 0;
    const unsigned char* flags = record + HOST_USER_FLAGS_OFFSET;
    return uint32_t{flags[0]} | uint32_t{flags[1]} << 8 | uint32_t{flags[2]} << 16 | uint32_t{flags[3]} << 24;
}

char* HostPageReason() { return static_cast<char*>(Variable(HostVarPageReason)); }

uint16_t* HostTimesPaged() { return static_cast<uint16_t*>(Variable(HostVarTimesPaged)); }

void PlatformFlushLocalKeys() {
    if (attachedPlatform && attachedPlatform->FlushLocalKeys) attachedPlatform->FlushLocalKeys();
}

void PlatformStuffLocalKey(uint8_t ch, uint8_t scan) {
    if (attachedPlatform && attachedPlatform->StuffLocalKey) attachedPlatform->StuffLocalKey(ch, scan);
}

void PlatformSpin(uint64_t steps) {
    if (attachedPlatform && attachedPlatform->Spin) attachedPlatform->Spin(steps);
}

}  // namespace frundak
