// A queue of bytes on their way to a non-blocking descriptor, the one write path of every writer of the
// host (the caller's line and each transport, the web side's answers, the link's consoles, the sysop
// console's keys and its terminal): Send writes what the descriptor takes now and keeps the rest, in
// order, for a later turn. The queue never waits. Its bound is the back-pressure: the owner asks Fits
// before it adds more, and stops producing (or reading what would make it produce) while the queue is
// full; its size is what the loop sees, a source wanting room (POLLOUT) only while bytes wait.
//
// The last piece may be bytes the queue does not own (a file the board holds for every caller): kept as
// a view, never copied; they must outlive the queue, or the next Append, which copies what is left.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace frundak::console::io {

// Writes from the front of `bytes` what `fd` takes now, without waiting, and drops that from the view.
// False once the descriptor failed (not for a full one).
bool WriteSome(int fd, std::string_view& bytes);
// The same for a socket, with send(2): a peer that has gone is a failure, never a SIGPIPE.
bool SendSome(int socket, std::string_view& bytes);

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

class OutputQueue {
public:
    explicit OutputQueue(std::size_t most = kUnbounded) : bound(most) {}

    void Append(std::string_view bytes);
    // Bytes owned elsewhere, after everything queued so far (see above).
    void AppendBorrowed(std::string_view bytes);
    // Writes as much as `fd` takes without waiting. False once the descriptor failed (not for a full
    // one); what was not written stays queued.
    bool Send(int fd);
    bool SendToSocket(int socket);  // Send, through SendSome
    // Through a writer of the caller's own (a channel, not a descriptor): `put(front)` takes from the
    // front what it can now and says how much (0: nothing now), or -1 once it failed.
    template <class Put>
    bool SendWith(Put&& put) {
        while (!Empty()) {
            const ssize_t taken = put(Front());
            if (taken < 0) return false;
            if (taken == 0) return true;
            Drop(static_cast<std::size_t>(taken));
        }
        return true;
    }

    std::size_t Size() const { return bytes.size() - start + borrowed.size(); }
    bool Empty() const { return Size() == 0; }
    // Whether `more` bytes still fit within the bound.
    bool Fits(std::size_t more) const { return more <= bound && Size() <= bound - more; }
    std::size_t Bound() const { return bound; }
    // The events a source waits for on the queue's descriptor: room while bytes wait.
    short Events() const { return Empty() ? short{0} : short{POLLOUT}; }
    // The first piece of what waits (all of it unless a borrowed piece follows owned bytes).
    std::string_view Front() const;
    std::string Pending() const;            // everything that waits, in order
    uint64_t Sent() const { return sent; }  // every byte written since the queue was made
    void Clear();

private:
    void Drop(std::size_t count);  // what was written from the front
    bool Drain(int fd, bool socket);

    std::size_t bound;
    std::string bytes;
    std::size_t start = 0;  // what was written from the front, dropped once it is worth moving the rest
    std::string_view borrowed;
    uint64_t sent = 0;
};

}  // namespace frundak::console::io
