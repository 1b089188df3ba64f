// A descriptor probe that answers from a list, so the connection decision can be tested for every
// handoff without the descriptors.
#pragma once

#include <set>
#include <utility>

#include "door/caller_connection.h"

namespace frundak::console::test {

class FakeProbe : public DescriptorProbe {
public:
    FakeProbe(std::set<int> socketFds, bool stdinTerminal)
        : sockets(std::move(socketFds)), terminal(stdinTerminal) {}
    bool IsSocketWithPeer(int fd) const override { return sockets.count(fd) > 0; }
    bool IsTerminal(int fd) const override { return terminal && fd == 0; }

private:
    std::set<int> sockets;
    bool terminal;
};

}  // namespace frundak::console::test
