// The SSH transport in this process on one end of a loopback TCP connection, libssh's client on the
// other in a thread of its own: what the transport holds of the caller's input while the node takes
// none. The test's thread plays the node's loop: it waits on the descriptors the transport wants and
// calls Read and Send as the node does. (What it holds of its own answers is ssh_calls_test.py's Backlog:
// libssh's client sends one request at a time.)
#include "transport/ssh_transport.h"

#include <gtest/gtest.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "io/loop.h"
#include "loopback.h"
#include "transport/ssh_host_keys.h"

namespace frundak::console {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(30);

// What the caller sends, byte by byte distinguishable: the first kDataHeld bytes of it are known.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return bytes;
}

std::size_t Unread(int fd) {
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

// libssh's client in a thread: it logs in (no authentication), opens the session channel with a pty
// and a shell, runs its script, and waits for `Release` before it hangs up.
class Caller {
public:
    using Script = std::function<void(ssh_session, ssh_channel)>;

    Caller(int fd, Script script) : thread([this, fd, script = std::move(script)] { Run(fd, script); }) {}
    ~Caller() {
        Release();
        thread.join();
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool Done() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return done;
    }
    void Release() {
        const std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool ok = false;  // logged in with a shell; read once Done

private:
    void Run(int fd, const Script& script) {
        ssh_session session = ssh_new();
        const bool no = false;
        const long timeout = 20;
        ssh_options_set(session, SSH_OPTIONS_FD, &fd);  // closed with the session
        ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(session, SSH_OPTIONS_USER, "caller");
        ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_channel channel = nullptr;
        if (ssh_connect(session) == SSH_OK && ssh_userauth_none(session, nullptr) == SSH_AUTH_SUCCESS) {
            channel = ssh_channel_new(session);
            ok = channel != nullptr && ssh_channel_open_session(channel) == SSH_OK &&
                 ssh_channel_request_pty_size(channel, "ansi", 80, 25) == SSH_OK &&
                 ssh_channel_request_shell(channel) == SSH_OK;
        }
        if (ok) script(session, channel);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return released; });
        lock.unlock();
        if (channel != nullptr) ssh_channel_free(channel);
        ssh_disconnect(session);
        ssh_free(session);
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool released = false;
    std::thread thread;
};

// The node's side: the transport on the accepted socket, turned as the node's loop turns it.
class SshTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folders = new e2e::NodeFolders();
        std::vector<std::string> made;
        std::string error;
        ASSERT_FALSE(PrepareHostKeys(folders->data, &made, &error).empty()) << error;
    }
    static void TearDownTestSuite() {
        delete folders;
        folders = nullptr;
    }

    // The kernel's buffers are made small on both sides, so that what waits is what the transport
    // holds, not what the sockets do.
    void Connect(Caller::Script script) {
        const e2e::LoopbackSocket listener = e2e::ListenOnLoopback(1);
        const int small = 4096;
        const int client = e2e::ConnectToLoopback(listener.port, small);
        ASSERT_GE(client, 0);
        serverFd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener.fd);
        ASSERT_GE(serverFd, 0);
        setsockopt(serverFd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        SshSettings settings;
        settings.dataFolder = folders->data;
        settings.log = [this](std::string_view text) { notes.emplace_back(text); };
        std::string error;
        transport = SshTransport::Accept(serverFd, settings, &error);
        ASSERT_TRUE(transport) << error;
        caller = std::make_unique<Caller>(client, std::move(script));
    }

    // One turn of the node's loop: waits on what the transport wants (at most `wait`), then reads, or
    // only sends as the socket is ready (a node whose key queue is full writes on but reads no keys).
    void Turn(std::chrono::milliseconds wait, bool read = true) {
        struct Slots : io::Source {
            Slots(SshTransportTest& owner, bool reading) : test(owner), read(reading) {}
            void Want(io::Wants& wants) override {
                test.transport->Want(wants, true, test.transport->WantsWrite());
            }
            void Ready(std::span<const pollfd> got, io::Clock::time_point) override {
                const bool readable =
                    (got[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0 || test.transport->InputWaiting();
                const bool room = (got[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
                if (readable && read) {
                    EXPECT_TRUE(test.transport->Read(test.data, test.wire));
                }
                if (room || (readable && !read)) {
                    EXPECT_TRUE(test.transport->Send(test.wire, true));
                }
            }
            SshTransportTest& test;
            bool read;
        } source(*this, read);
        io::Loop loop;
        loop.Add(source);
        loop.Turn(wait);
        loop.Remove(source);
    }

    bool TurnUntil(const std::function<bool()>& reached, bool read = true) {
        const auto deadline = Clock::now() + kPatience;
        while (!reached()) {
            if (Clock::now() >= deadline || HasFatalFailure()) return false;
            Turn(std::chrono::milliseconds(50), read);
        }
        return true;
    }

    void TearDown() override {
        if (caller) caller->Release();
        transport.reset();  // the caller's client sees the end, whatever it was waiting for
        caller.reset();
    }

    static e2e::NodeFolders* folders;
    int serverFd = -1;
    std::unique_ptr<SshTransport> transport;
    std::unique_ptr<Caller> caller;
    std::string data;
    io::OutputQueue wire;
    std::vector<std::string> notes;
};

e2e::NodeFolders* SshTransportTest::folders = nullptr;

// A paste far past the bound while the node takes no keys: the node holds kDataHeld of it (the
// first bytes, in order) and drops the rest, whatever the caller sends.
TEST_F(SshTransportTest, HoldsTheCallersInputUpToItsBoundWhileTheNodeTakesNone) {
    const std::string paste = Pattern(4 * SshTransport::kDataHeld);
    Connect([&paste](ssh_session session, ssh_channel channel) {
        for (std::size_t done = 0; done < paste.size();) {
            const int wrote =
                ssh_channel_write(channel, paste.data() + done,
                                  static_cast<uint32_t>(std::min<std::size_t>(8192, paste.size() - done)));
            if (wrote <= 0) return;
            done += static_cast<std::size_t>(wrote);
        }
        ssh_blocking_flush(session, 20000);
    });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(TurnUntil([&] { return transport->Carrier(); }));
    ASSERT_TRUE(TurnUntil([&] { return caller->Done() && Unread(serverFd) == 0; }, false))
        << Unread(serverFd);
    ASSERT_TRUE(caller->ok);
    Turn(std::chrono::milliseconds(0));  // the whole paste has reached the transport: one read takes it
    EXPECT_EQ(data.size(), SshTransport::kDataHeld);
    EXPECT_TRUE(data == paste.substr(0, SshTransport::kDataHeld));
}

}  // namespace
}  // namespace frundak::console
