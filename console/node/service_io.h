// What the host operations need of a call beyond NodeIo: the key queue, the carrier, the remote-output
// switch, the plug-in's key handler, and the sysop's bell and status line.
#pragma once

#include <chrono>
#include <functional>

#include "codec/key_decoder.h"
#include "functions/node_io.h"
#include "host/host_api.h"
#include "node/node_events.h"
#include "node/status_line.h"

namespace frundak::console {

class ServiceIo : public NodeIo {
public:
    virtual void CheckCarrier() const = 0;  // throws CarrierLost once the caller's line is gone
    virtual NodeEvents& Keys() = 0;
    // The next key of either side, within the node's idle limit: a caller who types nothing for that
    // long is warned, then let go (CarrierLost).
    virtual NodeKey WaitIdleKey(bool charactersOnly) = 0;
    virtual void DropLocalKeys() = 0;  // the sysop's type-ahead, what is typed but not read yet too
    virtual void SetKeyHandler(HostKeyHandler handler) = 0;  // kind 6, the plug-in's
    virtual void SetRemoteOutput(bool on) = 0;
    virtual bool RemoteOutput() const = 0;
    virtual void EndRaw() = 0;  // the caller's bytes are keys again, after a file transfer
    virtual void Tone(uint16_t hz, uint16_t ms) = 0;  // a note of the page tune, for the sysop
    virtual StatusLine& Status() = 0;
};

}  // namespace frundak::console
