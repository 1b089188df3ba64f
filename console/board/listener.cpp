#include "board/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "board/board.h"  // the listen backlog

namespace frundak::console {

Listener OpenListener(const std::string& address, int port, std::string* error, std::string_view option) {
    Listener listener;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int result = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    const std::string where = address + ":" + service;
    if (result != 0 || found == nullptr) {
        *error = std::string(option) + " " + where + ": " +
                 (result != 0 ? gai_strerror(result) : "no such address") +
                 " (give a numeric address such as 127.0.0.1)";
        return listener;
    }
    int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    int yes = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, kListenBacklog) != 0) {
        *error = std::string(option) + " " + where + ": cannot listen there (" + std::strerror(errno) + ")";
        if (fd >= 0) close(fd);
        freeaddrinfo(found);
        return listener;
    }
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    listener.fd = fd;
    listener.address = address;
    listener.port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(bound).sin6_port)
                                                : ntohs(reinterpret_cast<sockaddr_in&>(bound).sin_port);
    return listener;
}

namespace {

int SocketOption(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    return getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

// The address and port the socket is bound to, as the waiting screen shows them.
bool ReadBound(int fd, Listener& listener) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return false;
    char text[INET6_ADDRSTRLEN] = "";
    if (bound.ss_family == AF_INET6) {
        const auto& address = reinterpret_cast<sockaddr_in6&>(bound);
        inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof text);
        listener.port = ntohs(address.sin6_port);
    } else {
        const auto& address = reinterpret_cast<sockaddr_in&>(bound);
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        listener.port = ntohs(address.sin_port);
    }
    listener.address = text;
    return true;
}

}  // namespace

Listener AdoptListener(int fd, std::string* error) {
    Listener listener;
    const int domain = SocketOption(fd, SO_DOMAIN);
    if ((domain != AF_INET && domain != AF_INET6) || SocketOption(fd, SO_TYPE) != SOCK_STREAM ||
        SocketOption(fd, SO_ACCEPTCONN) != 1) {
        *error = "the socket passed on descriptor " + std::to_string(fd) + " is no listening TCP socket";
        return listener;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || !ReadBound(fd, listener)) {
        *error = "the socket passed on descriptor " + std::to_string(fd) + " cannot be used (" +
                 std::strerror(errno) + ")";
        return listener;
    }
    listener.fd = fd;
    return listener;
}

void CloseListener(Listener& listener) {
    if (listener.fd >= 0) close(listener.fd);
    listener.fd = -1;
}

std::string PeerAddress(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    char host[NI_MAXHOST] = "?";
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        getnameinfo(reinterpret_cast<sockaddr*>(&peer), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST);
    }
    return host;
}

}  // namespace frundak::console
