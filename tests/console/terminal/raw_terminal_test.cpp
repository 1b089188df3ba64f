// Raw mode on a pseudo-terminal left cooked, as boards hand it over, and the mode given back.
#include "terminal/raw_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

namespace frundak::console {
namespace {

struct CookedPty {
    CookedPty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~CookedPty() {
        close(master);
        close(slave);
    }
    struct termios Mode() const {
        struct termios mode {};
        tcgetattr(slave, &mode);
        return mode;
    }
    int master = -1;
    int slave = -1;
};

bool Cooked(const struct termios& mode) {
    return (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG) &&
           (mode.c_iflag & ICRNL);
}

TEST(RawTerminal, SetsRawModeAndGivesTheCookedModeBack) {
    CookedPty pty;
    ASSERT_TRUE(Cooked(pty.Mode()));
    {
        RawTerminal raw(pty.slave, -1, {}, false);
        EXPECT_TRUE(raw.IsRaw());
        const struct termios mode = pty.Mode();
        EXPECT_FALSE(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
        EXPECT_FALSE(mode.c_iflag & (ICRNL | IXON));
        EXPECT_FALSE(mode.c_oflag & OPOST);
        // A CR and CTRL-C arrive as the bytes they are, at once, and nothing is echoed.
        ASSERT_EQ(write(pty.master, "a\r\x03", 3), 3);
        char got[3];
        ASSERT_EQ(read(pty.slave, got, 3), 3);
        EXPECT_EQ(std::string(got, 3), "a\r\x03");
        ASSERT_EQ(fcntl(pty.master, F_SETFL, O_NONBLOCK), 0);
        EXPECT_EQ(read(pty.master, got, 3), -1);
        raw.Restore();
        EXPECT_TRUE(Cooked(pty.Mode()));
        raw.Restore();  // twice is harmless
    }
    EXPECT_TRUE(Cooked(pty.Mode()));
}

TEST(RawTerminal, LeavesADescriptorThatIsNoTerminalAlone) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    RawTerminal raw(ends[0], -1, {}, false);
    EXPECT_FALSE(raw.IsRaw());
    close(ends[0]);
    close(ends[1]);
}

// The process ends without the destructor running: by exit(), and by a crash.
TEST(RawTerminal, GivesTheModeBackWhenTheProcessEndsAnyOtherWay) {
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "abort" : "exit");
        CookedPty pty;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            static RawTerminal* leaked = new RawTerminal(pty.slave, -1, {}, false);
            if (!leaked->IsRaw()) _exit(3);
            if (crash) abort();
            exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (crash) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_TRUE(Cooked(pty.Mode()));
    }
}

// A terminal that takes output slower than it comes (a slow ssh session): the writer waits for room and
// nothing is lost or reordered; a terminal that is gone is reported.
TEST(WriteAll, WaitsForAFullDescriptorAndDeliversEveryByteInOrder) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    std::string bytes;
    for (int i = 0; i < 400000; ++i) bytes += static_cast<char>('A' + i % 23);
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, count);
    });
    EXPECT_TRUE(WriteAll(ends[1], bytes));
    close(ends[1]);
    reader.join();
    close(ends[0]);
    EXPECT_EQ(got, bytes);
}

TEST(WriteAll, SaysWhenTheTerminalIsGone) {
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    EXPECT_FALSE(WriteAll(ends[1], "lost"));
    close(ends[1]);
}

}  // namespace
}  // namespace frundak::console
