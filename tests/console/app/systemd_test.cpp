// What the host understands of systemd's protocol: which passed sockets are its own, readiness sent to
// a real datagram socket, and the journal's stream told from any other.
#include "app/systemd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace frundak::console {
namespace {

TEST(ListenFds, CountOnlySocketsPassedToThisProcess) {
    struct Case {
        const char* pid;
        const char* fds;
        int count;
    };
    for (const Case& c : {
             Case{"4242", "1", 1},
             Case{"4242", "3", 3},
             Case{"4242", "0", 0},
             Case{"4243", "1", 0},  // a parent's sockets, passed on in the environment
             Case{"", "1", 0},
             Case{"4242", "", 0},
             Case{"4242x", "1", 0},
             Case{"4242", "1x", 0},
             Case{"4242", "-1", 0},
             Case{"-4242", "1", 0},
         }) {
        EXPECT_EQ(ListenFdCount(c.pid, c.fds, 4242), c.count) << c.pid << " " << c.fds;
    }
}

TEST(ListenFds, AreTakenOutOfTheEnvironmentAndKeptFromChildren) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int saved = dup(kFirstListenFd);  // fd 3 may be in use by the test runner
    ASSERT_EQ(dup2(pair[0], kFirstListenFd), kFirstListenFd);
    setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    setenv("LISTEN_FDS", "1", 1);
    setenv("LISTEN_FDNAMES", "telnet", 1);
    const std::vector<int> fds = TakeListenFds();
    EXPECT_EQ(fds, std::vector<int>{kFirstListenFd});
    EXPECT_NE(fcntl(kFirstListenFd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(getenv("LISTEN_PID"), nullptr);
    EXPECT_EQ(getenv("LISTEN_FDS"), nullptr);
    EXPECT_EQ(getenv("LISTEN_FDNAMES"), nullptr);
    EXPECT_TRUE(TakeListenFds().empty());  // once only
    if (saved >= 0) {
        dup2(saved, kFirstListenFd);
        close(saved);
    } else {
        close(kFirstListenFd);
    }
    close(pair[0]);
    close(pair[1]);
}

TEST(ListenFds, NamesComeFromFileDescriptorNameInOrder) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(ListenFdNames("frundak.socket:web", 2), (Names{"frundak.socket", "web"}));
    EXPECT_EQ(ListenFdNames("web", 2), (Names{"web", ""}));  // fewer names than sockets
    EXPECT_EQ(ListenFdNames("", 1), (Names{""}));
    EXPECT_EQ(ListenFdNames("a::c", 3), (Names{"a", "", "c"}));
    EXPECT_EQ(ListenFdNames("a:b:c", 1), (Names{"a"}));
}

// A datagram socket like the service manager's, at a path or in the abstract namespace ("@name").
struct ManagerSocket {
    explicit ManagerSocket(const std::string& name) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        if (name[0] == '@') address.sun_path[0] = '\0';
        bind(fd, reinterpret_cast<sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()));
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~ManagerSocket() {
        unsetenv("NOTIFY_SOCKET");
        close(fd);
    }
    std::string Receive() {
        struct pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, 5000) != 1) return "(nothing)";
        char buffer[256];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        return got < 0 ? "(error)" : std::string(buffer, static_cast<std::size_t>(got));
    }
    int fd = -1;
};

TEST(Notify, SendsTheStateToThePathOrAbstractSocketOfTheManager) {
    const e2e::TempFolder folder("frundak-notify");
    for (const std::string& name :
         {folder.String() + "/notify", "@frundak-notify-" + std::to_string(getpid())}) {
        ManagerSocket manager(name);
        EXPECT_TRUE(NotifyServiceManager("READY=1\nSTATUS=Waiting"));
        EXPECT_EQ(manager.Receive(), "READY=1\nSTATUS=Waiting") << name;
    }
}

TEST(Notify, SaysSoWhenThereIsNoManager) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    setenv("NOTIFY_SOCKET", "relative/notify", 1);
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    setenv("NOTIFY_SOCKET", "/nonexistent-frundak/notify", 1);
    EXPECT_FALSE(NotifyServiceManager("READY=1"));
    unsetenv("NOTIFY_SOCKET");
}

TEST(JournalStream, MatchesOnlyTheSameDeviceAndInode) {
    struct Case {
        const char* value;
        bool matches;
    };
    for (const Case& c : {
             Case{"64769:1234", true},
             Case{"64769:1235", false},
             Case{"64770:1234", false},
             Case{"64769", false},
             Case{"64769:", false},
             Case{":1234", false},
             Case{"64769:1234:5", false},
             Case{"", false},
         }) {
        EXPECT_EQ(MatchesJournalStream(c.value, 64769, 1234), c.matches) << c.value;
    }
}

TEST(JournalStream, IsToldFromTheDescriptorsOwnFile) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    struct stat status {};
    ASSERT_EQ(fstat(pipeFds[1], &status), 0);
    const std::string stream = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    setenv("JOURNAL_STREAM", stream.c_str(), 1);
    EXPECT_TRUE(IsJournalStream(pipeFds[1]));
    int other[2];
    ASSERT_EQ(pipe(other), 0);
    EXPECT_FALSE(IsJournalStream(other[1]));
    unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(IsJournalStream(pipeFds[1]));
    for (int fd : {pipeFds[0], pipeFds[1], other[0], other[1]}) close(fd);
}

}  // namespace
}  // namespace frundak::console
