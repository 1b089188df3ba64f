#include "transport/transport.h"

#include <algorithm>

namespace frundak::console {

const TransportTraits& TraitsOf(TransportKind kind) {
    const auto found = std::find_if(std::begin(kTransportTraits), std::end(kTransportTraits),
                                    [kind](const TransportTraits& traits) { return traits.kind == kind; });
    return found != std::end(kTransportTraits) ? *found : kTransportTraits[0];
}

TransportKind TelnetOver(TransportKind inner) {
    if (inner == TransportKind::Stream) return TransportKind::Telnet;
    if (inner == TransportKind::Web) return TransportKind::WebTelnet;
    return inner;
}

// One descriptor both ways (a socket) takes both wishes in its first slot; a door's standard input and
// output wait apart.
void Transport::Want(io::Wants& wants, bool reading, bool writing) const {
    const int in = ReadFd();
    const int out = WriteFd();
    if (out == in) {
        const short events = static_cast<short>((reading ? POLLIN : 0) | (writing ? POLLOUT : 0));
        wants.Watch(reading || writing ? in : -1, events);
        wants.Watch(-1, 0);
        return;
    }
    wants.Watch(reading ? in : -1, POLLIN);
    wants.Watch(writing ? out : -1, POLLOUT);
}

}  // namespace frundak::console
