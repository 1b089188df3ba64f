// For a host written in C++: the operations it provides, each with the C type its number takes, put
// into the table in one place. A host fills a HostOperations; a function of the wrong type for its
// operation fails to compile instead of being called with the wrong arguments.
#pragma once

#include "host/host_api.h"

namespace frundak {

struct HostOperations {
    HostPutCharFn putChar = nullptr;
    HostPrintfFn printf = nullptr;
    HostMenuFunctionFn menuFunction = nullptr;
    HostWaitForKeyInFn waitForKeyIn = nullptr;
    HostInputLineFn inputLine = nullptr;
    HostLogFn log = nullptr;
    HostInstallHandlerFn installHandler = nullptr;
    HostPlayMusicFn playMusic = nullptr;
    HostPollKeyFn pollKey = nullptr;
    HostWaitKeyFn waitKey = nullptr;
    HostLastKeyRemoteFn lastKeyRemote = nullptr;
    HostClearEolFn clearEol = nullptr;
    HostGetIniVarFn getIniVar = nullptr;
    HostSetRemoteOutputFn setRemoteOutput = nullptr;
    HostChatEndFn chatEnd = nullptr;
};

namespace host_operations_detail {

template <typename Fn>
HostOp AsOp(Fn fn) {
    return reinterpret_cast<HostOp>(fn);  // the table's one type; the plug-in casts back by number
}

}  // namespace host_operations_detail

// Puts the operations under their numbers; the other entries are left as they are.
inline void FillHostOperations(const HostOperations& ops, HostTables& tables) {
    using host_operations_detail::AsOp;
    tables.services[HostOpPutChar] = AsOp(ops.putChar);
    tables.services[HostOpPrintf] = AsOp(ops.printf);
    tables.services[HostOpMenuFunction] = AsOp(ops.menuFunction);
    tables.services[HostOpWaitForKeyIn] = AsOp(ops.waitForKeyIn);
    tables.services[HostOpInputLine] = AsOp(ops.inputLine);
    tables.services[HostOpLog] = AsOp(ops.log);
    tables.services[HostOpInstallHandler] = AsOp(ops.installHandler);
    tables.services[HostOpPlayMusic] = AsOp(ops.playMusic);
    tables.services[HostOpPollKey] = AsOp(ops.pollKey);
    tables.services[HostOpWaitKey] = AsOp(ops.waitKey);
    tables.services[HostOpLastKeyRemote] = AsOp(ops.lastKeyRemote);
    tables.services[HostOpClearEol] = AsOp(ops.clearEol);
    tables.services[HostOpGetIniVar] = AsOp(ops.getIniVar);
    tables.services[HostOpSetRemoteOutput] = AsOp(ops.setRemoteOutput);
    tables.services[HostOpChatEnd] = AsOp(ops.chatEnd);
}

}  // namespace frundak
