#include "door/caller_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frundak::console {
namespace {

CallerConnection Socket(int fd, std::string source) {
    CallerConnection connection;
    connection.kind = ConnectionKind::InheritedSocket;
    connection.inputFd = connection.outputFd = fd;
    connection.source = std::move(source);
    return connection;
}

CallerConnection Stdio(const DescriptorProbe& probe, std::string source) {
    CallerConnection connection;
    connection.terminal = probe.IsTerminal(0);
    connection.source = std::move(source);
    return connection;
}

ConnectionDecision FromArguments(const DoorArguments& arguments, const DescriptorProbe& probe) {
    if (arguments.socketFd) {
        const int fd = *arguments.socketFd;
        if (!probe.IsSocketWithPeer(fd))
            return {std::nullopt, "socket " + std::to_string(fd) + ": descriptor " + std::to_string(fd) +
                                      " is not a connected socket"};
        return {Socket(fd, "the socket " + std::to_string(fd) + " on the command line"), {}};
    }
    if (arguments.connectPort) {
        CallerConnection connection;
        connection.kind = ConnectionKind::Connect;
        connection.inputFd = connection.outputFd = -1;
        connection.port = *arguments.connectPort;
        connection.source = "--connect 127.0.0.1:" + std::to_string(*arguments.connectPort);
        return {connection, {}};
    }
    return {Stdio(probe, "--stdio"), {}};
}

ConnectionDecision FromBbsdev(const DropFile& drop, const DescriptorProbe& probe) {
    switch (drop.commType) {
        case CommType::Socket: {
            const int fd = drop.commHandle.value_or(-1);
            if (!probe.IsSocketWithPeer(fd))
                return {std::nullopt,
                        "BBSDEV.DRP: descriptor " + std::to_string(fd) + " is not a connected socket"};
            return {Socket(fd, "BBSDEV.DRP socket " + std::to_string(fd)), {}};
        }
        case CommType::Serial:
            return {std::nullopt,
                    "BBSDEV.DRP: this door has no serial line support; give the board a socket or stdio"};
        default:
            return {Stdio(probe, "BBSDEV.DRP stdio"), {}};
    }
}

}  // namespace

ConnectionDecision DecideConnection(const DoorArguments& arguments, const DropFile* drop,
                                    const DescriptorProbe& probe) {
    if (arguments.socketFd || arguments.connectPort || arguments.stdio)
        return FromArguments(arguments, probe);
    if (drop && drop->format == DropFormat::Bbsdev) return FromBbsdev(*drop, probe);
    if (drop && drop->format == DropFormat::Door32 && drop->commHandle &&
        probe.IsSocketWithPeer(*drop->commHandle))
        return {Socket(*drop->commHandle, "DOOR32.SYS line 2, socket " + std::to_string(*drop->commHandle)),
                {}};
    return {Stdio(probe, "standard input and output"), {}};
}

bool SystemProbe::IsSocketWithPeer(int fd) const {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
    struct sockaddr_storage peer {};
    socklen_t length = sizeof peer;
    return getpeername(fd, reinterpret_cast<struct sockaddr*>(&peer), &length) == 0;
}

bool SystemProbe::IsTerminal(int fd) const { return fd >= 0 && isatty(fd) == 1; }

int ConnectLoopback(int port, std::string* error) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        if (error) *error = "connect to 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace frundak::console
