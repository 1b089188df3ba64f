#include "io/output_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace frundak::console::io {
namespace {

class QueueOnASocket : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        // Without O_NONBLOCK a full socket would block the send, and ReadAll on the other end
        // would hang once the socket was drained.
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
        int small = 4096;
        setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
    void TearDown() override {
        for (int& fd : ends) {
            if (fd >= 0) close(fd);
        }
    }
    std::string ReadAll() {
        std::string got;
        char buffer[65536];
        for (ssize_t count; (count = read(ends[1], buffer, sizeof buffer)) > 0;) got.append(buffer, count);
        return got;
    }
    int ends[2] = {-1, -1};
};

// Both ways of writing (write for any descriptor, send for a socket) keep the same order and count.
TEST_F(QueueOnASocket, WritesWhatTheSocketTakesAndKeepsTheRestInOrder) {
    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "send" : "write");
        const auto send = [&](OutputQueue& queue) {
            return socket ? queue.SendToSocket(ends[0]) : queue.Send(ends[0]);
        };
        std::string bytes;
        for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
        OutputQueue queue;
        queue.Append(bytes.substr(0, 100000));
        // Two appends of 100000 and 200000 bytes, so that the order across separate pieces is
        // checked too.
        queue.Append(bytes.substr(100000));
        ASSERT_TRUE(send(queue));
        EXPECT_GT(queue.Size(), 0U) << "a full socket leaves the rest queued";
        EXPECT_EQ(queue.Sent() + queue.Size(), bytes.size());
        std::string got;
        while (!queue.Empty()) {
            // Reading first makes room; the next send can then move more of the rest.
            got += ReadAll();
            ASSERT_TRUE(send(queue));
        }
        // The last send emptied the queue, but its bytes are still in the socket.
        got += ReadAll();
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(queue.Sent(), bytes.size());
    }
}

// A console or node that has gone is a failed send, not a SIGPIPE that ends the program.
TEST_F(QueueOnASocket, SendingToAPeerThatHasGoneFailsWithoutASignal) {
    close(ends[1]);
    // Keeps TearDown from closing the same number twice.
    ends[1] = -1;
    // The statement runs in a child process with the default action restored, so a SIGPIPE would
    // kill it and miss exit code 0.
    EXPECT_EXIT(
        {
            std::signal(SIGPIPE, SIG_DFL);
            OutputQueue queue;
            queue.Append("lost");
            const bool sent = queue.SendToSocket(ends[0]);
            _exit(!sent && queue.Pending() == "lost" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(QueueOnASocket, ReportsAFailedDescriptorAndKeepsWhatWasNotWritten) {
    std::signal(SIGPIPE, SIG_IGN);
    close(ends[1]);
    ends[1] = -1;
    OutputQueue queue;
    queue.Append("lost");
    EXPECT_FALSE(queue.Send(ends[0]));
    EXPECT_EQ(queue.Pending(), "lost");
}

// A file the board holds for every caller goes after the head it was given, never copied, and what is
// appended after it keeps the order; a writer of its own (a channel) drains the queue as a descriptor does.
TEST_F(QueueOnASocket, ABorrowedTailGoesAfterTheOwnedBytesInOrder) {
    const std::string file(200000, 'f');
    OutputQueue queue;
    queue.Append("head:");
    queue.AppendBorrowed(file);
    EXPECT_EQ(queue.Front(), "head:");
    EXPECT_EQ(queue.Size(), 5 + file.size());
    std::string got;
    ASSERT_TRUE(queue.SendToSocket(ends[0]));
    ASSERT_GT(queue.Size(), 0U);
    queue.Append(":tail");
    while (!queue.Empty()) {
        got += ReadAll();
        ASSERT_TRUE(queue.SendToSocket(ends[0]));
    }
    got += ReadAll();
    EXPECT_TRUE(got == "head:" + file + ":tail") << got.size();

    std::string channel;
    queue.Append("one ");
    queue.AppendBorrowed("two");
    EXPECT_TRUE(queue.SendWith([&](std::string_view front) -> ssize_t {
        channel += front.substr(0, 2);  // a window of two bytes a write
        return static_cast<ssize_t>(std::min<std::size_t>(front.size(), 2));
    }));
    EXPECT_EQ(channel, "one two");
    EXPECT_TRUE(queue.Empty());
    queue.Append("x");
    EXPECT_FALSE(queue.SendWith([](std::string_view) -> ssize_t { return -1; }));
    EXPECT_EQ(queue.Pending(), "x");
}

// The bound is the back-pressure the owner reads; the loop reads whether room is wanted.
TEST(OutputQueue, TellsWhatFitsWithinItsBoundAndWantsRoomOnlyWhileBytesWait) {
    OutputQueue queue(10);
    EXPECT_EQ(queue.Events(), 0);
    EXPECT_TRUE(queue.Fits(10));
    EXPECT_FALSE(queue.Fits(11));
    queue.Append("1234567");
    EXPECT_EQ(queue.Events(), POLLOUT);
    EXPECT_TRUE(queue.Fits(3));
    EXPECT_FALSE(queue.Fits(4));
    EXPECT_FALSE(queue.Fits(kUnbounded));
    EXPECT_TRUE(OutputQueue().Fits(kUnbounded / 2));
}

TEST(OutputQueue, AnEmptyQueueSendsNothingAndSucceeds) {
    OutputQueue queue;
    // Descriptor -1 would fail any write, so success shows that none was tried.
    EXPECT_TRUE(queue.Send(-1));
    EXPECT_TRUE(queue.Empty());
}

}  // namespace
}  // namespace frundak::console::io
