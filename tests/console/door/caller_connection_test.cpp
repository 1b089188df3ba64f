// Where the caller is: the decision as a table over a fake probe, the real probe on real descriptors,
// and the connection to the board on 127.0.0.1.
#include "door/caller_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

#include "door/drop_file.h"
#include "fake_probe.h"
#include "loopback.h"

namespace frundak::console {
namespace {

using test::FakeProbe;

DropFile Door32(CommType comm, std::optional<int> handle) {
    DropFile file;
    file.format = DropFormat::Door32;
    file.commType = comm;
    file.commHandle = handle;
    return file;
}

DropFile Bbsdev(CommType comm, std::optional<int> handle) {
    DropFile file = Door32(comm, handle);
    file.format = DropFormat::Bbsdev;
    return file;
}

DoorArguments Arguments(std::optional<int> socket, std::optional<int> port = {}, bool stdio = false) {
    DoorArguments arguments;
    arguments.socketFd = socket;
    arguments.connectPort = port;
    arguments.stdio = stdio;
    return arguments;
}

TEST(CallerConnection, IsDecidedInTheOrderOptionsBbsdevDoor32Stdio) {
    struct Case {
        const char* handoff;
        DoorArguments arguments;
        std::optional<DropFile> drop;
        std::set<int> sockets;
        bool terminal;
        ConnectionKind kind;
        int fd;
    };
    const Case cases[] = {
        {"Synchronet: line 1 = 2, a socket in line 2",
         {},
         Door32(CommType::Telnet, 5),
         {5},
         false,
         ConnectionKind::InheritedSocket,
         5},
        {"line 1 = 2 with line 2 = -1: stdio",
         {},
         Door32(CommType::Telnet, std::nullopt),
         {},
         true,
         ConnectionKind::Stdio,
         0},
        {"line 1 = 0 with a real socket in line 2",
         {},
         Door32(CommType::Local, 6),
         {6},
         false,
         ConnectionKind::InheritedSocket,
         6},
        {"line 1 = 2, line 2 no socket (a pty)",
         {},
         Door32(CommType::Telnet, 0),
         {},
         true,
         ConnectionKind::Stdio,
         0},
        {"Magicka NODE FD beats the drop file",
         Arguments(9),
         Door32(CommType::Telnet, 5),
         {5, 9},
         false,
         ConnectionKind::InheritedSocket,
         9},
        {"--stdio beats a socket in the drop file",
         Arguments({}, {}, true),
         Door32(CommType::Telnet, 5),
         {5},
         false,
         ConnectionKind::Stdio,
         0},
        {"ENiGMA io: socket",
         Arguments({}, 4000),
         Door32(CommType::Telnet, std::nullopt),
         {},
         false,
         ConnectionKind::Connect,
         -1},
        {"BBSDEV socket beats standard I/O",
         {},
         Bbsdev(CommType::Socket, 8),
         {8},
         true,
         ConnectionKind::InheritedSocket,
         8},
        {"BBSDEV stdio", {}, Bbsdev(CommType::Stdio, std::nullopt), {0}, true, ConnectionKind::Stdio, 0},
        {"DOOR.SYS: stdio", {}, std::nullopt, {}, false, ConnectionKind::Stdio, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handoff);
        const FakeProbe probe(c.sockets, c.terminal);
        const ConnectionDecision decision = DecideConnection(c.arguments, c.drop ? &*c.drop : nullptr, probe);
        ASSERT_EQ(decision.error, "");
        EXPECT_EQ(decision.connection->kind, c.kind);
        EXPECT_EQ(decision.connection->inputFd, c.fd);
        EXPECT_EQ(decision.connection->terminal, c.kind == ConnectionKind::Stdio && c.terminal);
        EXPECT_FALSE(decision.connection->source.empty());
    }
}

TEST(CallerConnection, RefusesADescriptorThatIsNoConnectedSocket) {
    const FakeProbe probe({}, false);
    const DropFile serial = Bbsdev(CommType::Serial, std::nullopt);
    const DropFile socket = Bbsdev(CommType::Socket, 4);
    EXPECT_EQ(DecideConnection(Arguments(3), nullptr, probe).error,
              "socket 3: descriptor 3 is not a connected socket");
    EXPECT_EQ(DecideConnection({}, &socket, probe).error,
              "BBSDEV.DRP: descriptor 4 is not a connected socket");
    EXPECT_EQ(DecideConnection({}, &serial, probe).error,
              "BBSDEV.DRP: this door has no serial line support; give the board a socket or stdio");
}

struct Listener : e2e::LoopbackSocket {
    Listener() : e2e::LoopbackSocket(e2e::ListenOnLoopback(4)) {}
    ~Listener() { close(fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

TEST(SystemProbe, TellsConnectedSocketsAndTerminalsFromTheRest) {
    const SystemProbe probe;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_TRUE(probe.IsSocketWithPeer(pair[0]));
    EXPECT_FALSE(probe.IsTerminal(pair[0]));

    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    EXPECT_FALSE(probe.IsSocketWithPeer(pipeEnds[0]));
    EXPECT_FALSE(probe.IsTerminal(pipeEnds[0]));

    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(probe.IsSocketWithPeer(slave));
    EXPECT_TRUE(probe.IsTerminal(slave));

    Listener listener;
    EXPECT_FALSE(probe.IsSocketWithPeer(listener.fd));  // a socket, but no peer
    std::string error;
    const int tcp = ConnectLoopback(listener.port, &error);
    ASSERT_GE(tcp, 0) << error;
    EXPECT_TRUE(probe.IsSocketWithPeer(tcp));
    const int unbound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_FALSE(probe.IsSocketWithPeer(unbound));

    EXPECT_FALSE(probe.IsSocketWithPeer(-1));
    EXPECT_FALSE(probe.IsSocketWithPeer(pipeEnds[1] + 1000));
    for (int fd : {pair[0], pair[1], pipeEnds[0], pipeEnds[1], master, slave, tcp, unbound}) close(fd);
}

TEST(ConnectLoopback, ReachesTheBoardOnThisMachine) {
    Listener listener;
    std::string error;
    const int door = ConnectLoopback(listener.port, &error);
    ASSERT_GE(door, 0) << error;
    const int board = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(board, 0);
    ASSERT_EQ(write(board, "hi", 2), 2);
    char got[2];
    ASSERT_EQ(read(door, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "hi");
    close(board);
    close(door);
}

TEST(ConnectLoopback, SaysWhyWhenNoBoardListens) {
    int port = 0;
    {
        Listener gone;
        port = gone.port;
    }
    std::string error;
    EXPECT_EQ(ConnectLoopback(port, &error), -1);
    EXPECT_EQ(error, "connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

}  // namespace
}  // namespace frundak::console
