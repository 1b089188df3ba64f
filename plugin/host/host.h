// Typed wrappers over the host tables: each is named as the operation it calls. A null entry (an
// operation the host does not provide) does nothing and answers 0.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace frundak {

// Set by PluginAttach; the tables stay the host's and must outlive the plug-in's run.
void AttachHost(const HostTables* tables, const PcPlatform* pc);

const HostTables* AttachedTables();

template <typename Fn>
Fn HostOperation(int number) {
    const HostTables* tables = AttachedTables();
    return tables ? reinterpret_cast<Fn>(tables->services[number]) : nullptr;
}

// The format is always one of the plug-in's own; texts go through "%s".
template <typename... Args>
int HostPrintf(const char* format, Args... args) {
    auto op = HostOperation<HostPrintfFn>(HostOpPrintf);
    return op ? op(format, args...) : 0;
}

void HostPutChar(int ch);
int HostMenuFunction(int number, const char* data);
char HostWaitForKeyIn(const char* keys);
void HostInputLine(char* buffer, int maximum, int mode);
void HostLog(int level, const char* text);
int HostInstallHandler(int kind, HostKeyHandler handler);
signed char HostPlayMusic(const char* tune, const char* stopKeys);
signed char HostPollKey();
uint16_t HostWaitKey();
int HostLastKeyRemote();
void HostClearEol();
int HostGetIniVar(const char* plugin, const char* key, char* buffer, int maximum);
void HostSetRemoteOutput(int on);
void HostChatEnd();

// Host variables.
const char* HostUserName();  // the caller's name in the user record ("" without a record)
uint32_t HostUserFlags();    // the user record's flags (0 without a record)
char* HostPageReason();      // HOST_PAGE_REASON_SIZE bytes, or null
uint16_t* HostTimesPaged();  // or null

// The PC platform.
void PlatformFlushLocalKeys();
void PlatformStuffLocalKey(uint8_t ch, uint8_t scan);
void PlatformSpin(uint64_t steps);

}  // namespace frundak
