// A queue of bytes on their way to a non-blocking descriptor: Send writes what the descriptor takes now
// and keeps the rest, in order, for the next turn. Its size is the back-pressure: the owner decides
// from Size() when to stop producing or to wait for room; the queue itself never waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace frundak::console::io {

// Writes from the front of `bytes` what `fd` takes now, without waiting, and drops that from the view.
// False once the descriptor failed (not for a full one).
bool WriteSome(int fd, std::string_view& bytes);
// The same for a socket, with send(2): a peer that has gone is a failure, never a SIGPIPE.
bool SendSome(int socket, std::string_view& bytes);

class OutputQueue {
public:
    void Append(std::string_view bytes);
    // Writes as much as `fd` takes without waiting. False once the descriptor failed (not for a full
    // one); what was not written stays queued.
    bool Send(int fd);
    bool SendToSocket(int socket);  // Send, through SendSome
    std::size_t Size() const { return bytes.size() - start; }
    bool Empty() const { return Size() == 0; }
    std::string_view Pending() const { return std::string_view(bytes).substr(start); }
    uint64_t Sent() const { return sent; }  // every byte written since the queue was made
    void Clear();

private:
    bool Drain(int fd, bool socket);

    std::string bytes;
    std::size_t start = 0;  // what was written from the front, dropped once it is worth moving the rest
    uint64_t sent = 0;
};

}  // namespace frundak::console::io
