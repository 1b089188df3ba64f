// The caller's line on a real socket pair, the bytes as they arrive at the caller's end.
#include "node/caller_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace frundak::console {
namespace {

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

// Byte 0xFF is a glyph in code page 437 (a no-break space, and common in ANSI art) and telnet's IAC: on
// the line it must go out doubled, or the caller's telnet takes it and the next byte as a command.
TEST(CallerLineOutput, DoublesByte255SoTheCallersTelnetShowsItAsAGlyph) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CallerLine line(pair[0], "192.0.2.7");
    ASSERT_TRUE(line.Send());
    const std::string negotiation = ReadAll(pair[1]);
    line.SetAnsi(true);
    line.Queue(
        "\x1b[5;10Ha\xff"
        "b\xff\xff");
    line.FlushPoint();
    ASSERT_TRUE(line.Send());
    const std::string arrived = ReadAll(pair[1]);
    EXPECT_NE(arrived.find("a\xff\xff"
                           "b\xff\xff\xff\xff"),
              std::string::npos)
        << arrived;
    EXPECT_FALSE(negotiation.empty());
    close(pair[1]);
}

}  // namespace
}  // namespace frundak::console
