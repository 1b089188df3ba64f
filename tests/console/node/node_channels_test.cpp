// The node's channels on real descriptors: a caller who stops reading, descriptors left to a child, and
// the host log's text.
#include "node/node_channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "child_process.h"
#include "codec/key_decoder.h"
#include "functions/file_send.h"
#include "loopback.h"
#include "node/stop_signal.h"
#include "node/terminal_sysop.h"
#include "telnet_client.h"
#include "temp_folder.h"
#include "terminal_screen.h"
#include "waits.h"

extern char** environ;

namespace frundak::console {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kPastBound = 400 * 1024;

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The sysop's console on pipes, the caller on a socket pair with small buffers whose far end the test
// reads only when it wants to. The descriptors come first, so that the console can take them.
//
// Or the caller on a real TCP connection of 127.0.0.1: the node's end as the kernel makes it (its send
// buffer grows to megabytes), the caller's receive buffer as small as the kernel allows, so that what
// the caller's kernel takes in for a caller who reads nothing is full soon, as it is in the end for any.
// Or no line at all, for a fixture that connects a caller of its own.
enum class LineKind { SocketPair, Tcp, None };

struct SmallLine {
    explicit SmallLine(LineKind kind = LineKind::SocketPair) {
        EXPECT_EQ(pipe2(keys, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(screen, O_CLOEXEC | O_NONBLOCK), 0);
        if (kind == LineKind::None) return;
        if (kind == LineKind::Tcp) {
            ConnectOverTcp();
            return;
        }
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
        int small = 4096;
        setsockopt(line[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(line[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    void ConnectOverTcp() {
        const e2e::LoopbackSocket listener = e2e::ListenOnLoopback(1);
        line[1] = e2e::ConnectToLoopback(listener.port, 1);  // as small as the kernel allows
        EXPECT_GE(line[1], 0);
        line[0] = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        EXPECT_GE(line[0], 0);
        close(listener.fd);
    }
    ~SmallLine() {
        for (int fd : {keys[0], keys[1], screen[0], screen[1], line[1]}) close(fd);
    }
    int keys[2];
    int screen[2];
    int line[2] = {-1, -1};
    e2e::TempFolder scratch{"frundak-channels"};
    std::filesystem::path folder = scratch.Path();
};

struct StalledCaller : ::testing::Test, SmallLine {
    explicit StalledCaller(LineKind kind = LineKind::SocketPair) : SmallLine(kind) {
        if (kind == LineKind::None) return;
        channels.AttachCaller(line[0], "127.0.0.1");
        char offers[64];
        pollfd offered{line[1], POLLIN, 0};
        EXPECT_EQ(poll(&offered, 1, 5000), 1);
        EXPECT_GT(recv(line[1], offers, sizeof offers, MSG_DONTWAIT), 0);  // the telnet offers
    }
    void Local(std::string_view bytes) {
        ASSERT_EQ(write(keys[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the sysop's screen shows of everything the node wrote to it so far.
    bool SysopScreenShows(std::string_view text) {
        e2e::TerminalScreen shown;
        shown.Feed(ReadAll(screen[0]));
        return shown.Contains(text);
    }
    // Emits distinct text to the caller's screen only (the local pipe is not read here); the text sent.
    std::string EmitPastBound() {
        std::string all;
        for (int i = 0; all.size() < kPastBound && channels.HasCaller(); ++i) {
            std::string chunk;
            while (chunk.size() < kChunk)
                chunk += std::to_string(i) + "-" + std::to_string(chunk.size()) + " ";
            channels.WriteCaller(chunk);
            all += chunk;
        }
        return all;
    }
    std::string Log() const { return e2e::ReadFile(folder / "host.log"); }
    // Writes the caller's echo of each key that comes until the line is lost or the time is up; how long
    // the call lasted.
    std::chrono::steady_clock::duration EchoUntilLetGo(std::size_t echo, std::chrono::seconds longest = 20s) {
        const auto start = std::chrono::steady_clock::now();
        try {
            while (std::chrono::steady_clock::now() - start < longest) {
                const std::optional<NodeKey> key = channels.PollKey(100ms);
                if (key) channels.WriteCaller(std::string(echo, static_cast<char>(key->code)));
            }
        } catch (const CarrierLost&) {
            // let go
        }
        return std::chrono::steady_clock::now() - start;
    }

    LocalConsole console{keys[0], screen[1]};
    TerminalSysop sysop{console};
    HostLog log{(folder / "host.log").string()};
    NodeChannels channels{sysop, log, folder.string(), folder.string()};
};

TEST_F(StalledCaller, TheSysopsHangUpActsWhileTheCallerTakesNothing) {
    channels.SetSendPatience(20s);
    int hangUps = 0;
    channels.SetCallEvents(CallEvents{[](SysopCommand command) { return command == SysopCommand::HangUp; },
                                      [&](const NodeEvent&) {
                                          ++hangUps;
                                          channels.DropLine();
                                      }});
    Local("x\x1bh");
    const auto start = std::chrono::steady_clock::now();
    EmitPastBound();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(hangUps, 1);
    EXPECT_TRUE(channels.LineLost());
    EXPECT_THROW(channels.Write("more"), CarrierLost);
    const auto key = channels.Keys().TakeLocal(false);  // the plain key typed meanwhile is queued
    ASSERT_TRUE(key);
    EXPECT_EQ(key->code, 'x');
}

// The sysop's screen as a person sees it, read until the row shows the text or the deadline passes.
// Reads the sysop's screen until `done` holds of it or the patience is over.
bool SysopScreenUntil(int screenFd, e2e::TerminalScreen& screen, const std::function<bool()>& done,
                      std::chrono::milliseconds patience) {
    return e2e::ReadUntil(patience, done, [&](std::chrono::milliseconds wait) {
        std::string bytes;
        const bool open = e2e::ReadArrival(screenFd, wait, bytes) != e2e::Arrival::Ended;
        screen.Feed(bytes);
        return open;
    });
}

bool SysopSees(int screenFd, int row, std::string_view text) {
    e2e::TerminalScreen screen;
    return SysopScreenUntil(
        screenFd, screen, [&] { return screen.Row(row) == text; }, 5s);
}

// The plug-in is held in a write to a caller who takes nothing; the sysop types, the plug-in takes the
// key and echoes it, and the echo is on the sysop's screen while the caller's output still waits.
TEST_F(StalledCaller, TheSysopsTypingShowsOnTheSysopsScreenWhileTheCallersOutputWaits) {
    channels.SetSendPatience(20s);
    channels.SetCallEvents(CallEvents{[](SysopCommand command) { return command == SysopCommand::HangUp; },
                                      [&](const NodeEvent&) { channels.DropLine(); }});
    bool seen = false;
    std::thread sysopSide([&] {
        Local("x");
        seen = SysopSees(screen[0], 1, "x");
        Local("\x1bh");  // Alt-H ends the test's call either way
    });
    const auto start = std::chrono::steady_clock::now();
    std::optional<NodeKey> key;
    try {
        channels.WriteCaller(std::string(kPastBound, 'y'));
        key = channels.WaitKey();
        channels.Write(std::string(1, static_cast<char>(key->code)));
    } catch (const CarrierLost&) {
        // the caller was given up before the sysop's key came through
    }
    sysopSide.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->code, 'x');
    EXPECT_TRUE(seen);
}

TEST_F(StalledCaller, TheSysopsHangUpDoesNotWaitForOutputTheCallerHasNotTaken) {
    channels.SetSendPatience(20s);
    channels.WriteCaller(std::string(100 * 1024, 'x'));  // below the bound: no wait while emitting
    const auto start = std::chrono::steady_clock::now();
    channels.DropLine();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(channels.LineLost());
}

TEST_F(StalledCaller, ACallerWhoNeverReadsAgainIsGivenUp) {
    channels.SetSendPatience(300ms);
    const auto start = std::chrono::steady_clock::now();
    EmitPastBound();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(channels.LineLost());
    EXPECT_THROW(channels.Flush(), CarrierLost);
    EXPECT_NE(Log().find("127.0.0.1 took no output for 1 s: let go"), std::string::npos) << Log();
}

TEST_F(StalledCaller, ASlowReaderGetsEveryByteInOrderAndTheHangUpWaitsForIt) {
    channels.SetSendPatience(5s);
    std::string got;
    std::thread reader([&] {
        char buffer[512];
        for (ssize_t n; (n = read(line[1], buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(50us);
        }
    });
    const std::string sent = EmitPastBound() + "bye";
    channels.WriteCaller("bye");
    channels.HangUp("");
    reader.join();
    EXPECT_FALSE(channels.HasCaller());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);  // not EXPECT_EQ: a failure would print 400 KiB
}

TEST_F(StalledCaller, AFlushPutsShortOutputOnTheWireAtOnce) {
    channels.WriteCaller("one key's echo");
    channels.Flush();
    char buffer[64];
    const ssize_t n = recv(line[1], buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(n)).find("one key's echo"), std::string::npos);
}

// The caller stops reading while the sysop types on: each of the sysop's keys ends a wait for room, and
// the plug-in takes it and writes on. The patience counts from the caller's last progress all the same.
TEST_F(StalledCaller, TheSysopsTypingDoesNotStretchTheSendPatience) {
    channels.SetSendPatience(1s);
    std::atomic<bool> done{false};
    std::thread typist([&] {
        while (!done) {
            Local("k");
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    while (channels.HasCaller() && std::chrono::steady_clock::now() - start < 30s) {
        channels.WriteCaller(std::string(kChunk, 'y'));
        channels.Keys().TakeLocal(false);  // the plug-in echoes the sysop's key (on the sysop's side)
    }
    const auto held = std::chrono::steady_clock::now() - start;
    done = true;
    typist.join();
    EXPECT_TRUE(channels.LineLost());
    EXPECT_LT(held, 6s);
    EXPECT_NE(Log().find("took no output for 1 s: let go"), std::string::npos) << Log();
}

// With the sysop's key waiting for the plug-in, writes go on past the soft bound; at 512 KiB pending
// they wait all the same, and the caller who takes nothing is let go there for taking nothing: the
// node's own output never reaches the bound at which a caller is cut off.
TEST_F(StalledCaller, OutputPastHalfAMebibyteWaitsEvenWhileTheSysopsKeyWaits) {
    channels.SetSendPatience(300ms);
    channels.Keys().Push(NodeKey{'k', KeySide::Local});
    std::size_t written = 0;
    while (channels.HasCaller() && written < 4 * 1024 * 1024) {
        channels.WriteCaller(std::string(kChunk, 'y'));
        written += kChunk;
    }
    EXPECT_TRUE(channels.LineLost());
    EXPECT_GT(written, 512u * 1024u);
    EXPECT_LT(written, 512u * 1024u + 128u * 1024u);
    EXPECT_NE(Log().find("took no output"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("cut off"), std::string::npos) << Log();
}

// A file shown in one write (up to 8 MiB) waits piece by piece for a caller who reads slowly, and gets
// there whole: far more than the bound at which a caller is cut off was written, but never held.
TEST_F(StalledCaller, OneWriteOfAWholeFileReachesASlowReaderWhole) {
    channels.SetSendPatience(5s);
    std::string file;
    for (int i = 0; file.size() < 3 * 1024 * 1024; ++i) file += std::to_string(i) + " ";
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = read(line[1], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
    });
    channels.WriteCaller(file);
    channels.HangUp("");
    reader.join();
    EXPECT_EQ(got.size(), file.size());
    EXPECT_TRUE(got == file);  // not EXPECT_EQ: a failure would print 3 MiB
    EXPECT_EQ(Log().find("cut off"), std::string::npos) << Log();
}

// A caller on TCP who reads nothing: what the node writes goes into the kernel's send buffer, which
// takes megabytes before any bound of the node's own is reached.
struct DeafCaller : StalledCaller {
    DeafCaller() : StalledCaller(LineKind::Tcp) {}
};

// The sysop types at a normal pace and the plug-in echoes each key to the caller, a few bytes, far below
// any bound of the node: the caller is let go once the line took nothing for the patience, and the
// sysop's screen and the host log say why.
TEST_F(DeafCaller, IsLetGoAfterThePatienceWhileTheSysopTypesAtANormalPace) {
    channels.SetSendPatience(1s);
    std::atomic<bool> done{false};
    std::thread typist([&] {
        while (!done) {
            Local("k");
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto held = EchoUntilLetGo(100);
    done = true;
    typist.join();
    EXPECT_TRUE(channels.LineLost());
    EXPECT_LT(held, 10s);
    EXPECT_NE(Log().find("127.0.0.1 took no output for 1 s: let go"), std::string::npos) << Log();
    EXPECT_TRUE(SysopScreenShows("127.0.0.1 took no output for 1 s: let go."));
}

// The caller pastes at a terminal's pace, reading nothing of the echo: their keys keep coming, and the
// caller is let go all the same once the line took nothing for the patience.
TEST_F(DeafCaller, IsLetGoAfterThePatienceWhilePasting) {
    channels.SetSendPatience(1s);
    std::atomic<bool> done{false};
    std::thread paster([&] {
        const std::string piece(1024, 'p');
        while (!done) {
            if (send(line[1], piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN)
                return;
            std::this_thread::sleep_for(50ms);
        }
    });
    const auto held = EchoUntilLetGo(1);
    done = true;
    paster.join();
    EXPECT_TRUE(channels.LineLost());
    EXPECT_LT(held, 6s);
    EXPECT_NE(Log().find("took no output for 1 s: let go"), std::string::npos) << Log();
}

// A telnet client that sends option after option and reads nothing: every DO and WILL of an option the
// node does not have is answered, and the answers pile up while the node only waits for a key. Past the
// hard bound the caller is cut off, long before the patience.
TEST_F(DeafCaller, AnOptionFloodIsCutOffAtTheHardBoundWhileTheNodeOnlyWaitsForKeys) {
    channels.SetSendPatience(60s);
    std::atomic<bool> done{false};
    std::thread flooder([&] {
        std::string flood;
        for (int i = 0; i < 4096; ++i) {
            flood += "\xff\xfd\x27\xff\xfb\x27";              // DO and WILL of option 39
            flood += "\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0";  // and a window size (no answer)
        }
        while (!done) {
            if (send(line[1], flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN)
                return;
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(channels.PumpUntil(KeyClock::now() + 20s, [] { return false; }), CarrierLost);
    const auto held = std::chrono::steady_clock::now() - start;
    done = true;
    flooder.join();
    EXPECT_LT(held, 10s);
    EXPECT_NE(Log().find("127.0.0.1 was cut off: more than 1 MiB of output waited"), std::string::npos)
        << Log();
    EXPECT_TRUE(SysopScreenShows("127.0.0.1 was cut off"));
}

// The caller on the telnet test client over TCP, its kernel's buffers as they come (the caller's takes
// in 64 KiB and more whether the client reads or not): the client answers the node's telnet, timing
// marks included, whenever it reads, and it reads only when the test has it read.
struct TelnetCaller : StalledCaller {
    TelnetCaller() : StalledCaller(LineKind::None) {
        const e2e::LoopbackSocket listener = e2e::ListenOnLoopback(1);
        // The node sends segments of a real network's size, not the loopback's 64 KiB: the caller's
        // window then opens as it reads, a segment at a time.
        int segment = 1400;
        setsockopt(listener.fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        client = std::make_unique<e2e::CallerTerminal>(listener.port);
        const int node = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener.fd);
        channels.AttachCaller(node, "127.0.0.1");
        client->Drain(100ms);  // the offers and the first timing mark, answered
        channels.PumpUntil(KeyClock::now() + 200ms, [] { return false; });
    }
    // A typist on the sysop's keyboard at a normal pace, for as long as the test runs.
    void TypeAsTheSysop() {
        typist = std::thread([this] {
            while (!done) {
                Local("k");
                std::this_thread::sleep_for(200ms);
            }
        });
    }
    ~TelnetCaller() override {
        done = true;
        if (typist.joinable()) typist.join();
        if (reader.joinable()) reader.join();
    }

    // The client reads so many bytes so often, answering each timing mark as a telnet client that
    // refuses the option does; `got` counts the file's bytes.
    void ReadSlowly(std::size_t piece, std::chrono::milliseconds every) {
        reader = std::thread([this, piece, every] {
            const int fd = client->Descriptor();
            std::string tail;  // the end of the last read, where a mark may have been cut
            std::vector<char> buffer(piece);
            while (!done) {
                const ssize_t count = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (count > 0) {
                    const std::string seen =
                        tail + std::string(buffer.data(), static_cast<std::size_t>(count));
                    for (std::size_t at = seen.find("\xff\xfd\x06"); at != std::string::npos;
                         at = seen.find("\xff\xfd\x06", at + 3)) {
                        if (at + 3 > tail.size())
                            send(fd, "\xff\xfc\x06", 3, MSG_NOSIGNAL);  // WONT TIMING-MARK
                    }
                    tail = seen.substr(seen.size() - std::min<std::size_t>(seen.size(), 2));
                    got += static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + count, 'f'));
                }
                std::this_thread::sleep_for(every);
            }
        });
    }

    std::unique_ptr<e2e::CallerTerminal> client;
    std::atomic<bool> done{false};
    std::atomic<std::size_t> got{0};
    std::thread typist;
    std::thread reader;
};

// The client stops reading and the sysop types on at a normal pace, a few bytes of echo a key, which the
// caller's kernel would take in for minutes: the client answers no timing mark, and the caller is let go
// once the patience is over.
TEST_F(TelnetCaller, WhoStopsReadingIsLetGoAfterThePatienceWhileTheSysopTypes) {
    channels.SetSendPatience(1s);
    TypeAsTheSysop();
    const auto held = EchoUntilLetGo(16);
    EXPECT_TRUE(channels.LineLost());
    EXPECT_LT(held, 5s);
    EXPECT_NE(Log().find("127.0.0.1 took no output for 1 s: let go"), std::string::npos) << Log();
}

// A client that reads all along stays on, however long the sysop types and whatever the node writes
// meanwhile: its answers come as it reads.
TEST_F(TelnetCaller, WhoReadsStaysOnWhileTheSysopTypesAndTheNodeWritesScreens) {
    channels.SetSendPatience(2s);
    reader = std::thread([this] {
        while (!done) client->Drain(20ms);
    });
    TypeAsTheSysop();
    const auto start = std::chrono::steady_clock::now();
    for (int screenful = 0; channels.HasCaller() && std::chrono::steady_clock::now() - start < 6s;
         ++screenful) {
        EchoUntilLetGo(16, 1s);
        channels.WriteCaller(std::string(64 * 1024, static_cast<char>('a' + screenful % 26)));
    }
    EXPECT_TRUE(channels.HasCaller()) << Log();
    EXPECT_EQ(Log().find("let go"), std::string::npos) << Log();
}

// A client that reads slowly (100 KiB a second) through a long file, which the kernels take in faster
// than it reads, with timing marks in it and after it: the caller stays on.
TEST_F(TelnetCaller, WhoReadsSlowlyThroughALongFileStaysOn) {
    channels.SetSendPatience(2s);
    channels.PumpUntil(KeyClock::now() + 1200ms, [] { return false; });  // a mark is due again
    constexpr std::size_t kFile = 384 * 1024;
    ReadSlowly(2048, 20ms);
    channels.WriteCaller(std::string(kFile, 'f'));
    channels.PumpUntil(KeyClock::now() + 20s, [&] { return got == kFile; });
    EXPECT_EQ(got, kFile);
    EXPECT_TRUE(channels.HasCaller()) << Log();
    EXPECT_EQ(Log().find("let go"), std::string::npos) << Log();
}

// A screenful the client reads more slowly than the patience lasts (a line of some thousands of bits a
// second): the answer to the mark behind it may take as long as a slow line needs for it.
TEST_F(TelnetCaller, WhoReadsAScreenfulAtTheSpeedOfASlowLineStaysOn) {
    channels.SetSendPatience(500ms);
    channels.PumpUntil(KeyClock::now() + 1200ms, [] { return false; });  // a mark is due again
    constexpr std::size_t kScreen = 4 * 1024;
    ReadSlowly(512, 100ms);
    channels.WriteCaller(std::string(kScreen, 'f'));
    channels.PumpUntil(KeyClock::now() + 20s, [&] { return got == kScreen; });
    EXPECT_EQ(got, kScreen);
    channels.PumpUntil(KeyClock::now() + 300ms, [] { return false; });  // the answer taken
    EXPECT_TRUE(channels.HasCaller()) << Log();
    EXPECT_EQ(Log().find("let go"), std::string::npos) << Log();
}

// The client has typed far ahead of the plug-in, so the node reads its line no further for now, and the
// answer to the next timing mark stays unread: the client, which reads all along, stays on.
TEST_F(TelnetCaller, WhoseKeysWaitUnreadStaysOnThoughTheAnswerCannotBeRead) {
    channels.SetSendPatience(2s);
    client->Type(std::string(5000, 'a'));
    channels.PumpUntil(KeyClock::now() + 1200ms, [] { return false; });  // 4,096 keys read; a mark is due
    ASSERT_GE(channels.Keys().Size(), 4096u);
    reader = std::thread([this] {
        while (!done) client->Drain(20ms);
    });
    channels.WriteCaller(std::string(100, 'x'));
    channels.PumpUntil(KeyClock::now() + 5s, [] { return false; });
    EXPECT_TRUE(channels.HasCaller()) << Log();
    EXPECT_EQ(Log().find("let go"), std::string::npos) << Log();
}

// A caller who types far ahead of the plug-in: the line is read no further while 4,096 keys wait, and
// the rest comes, in order, once they are taken.
TEST_F(StalledCaller, TheLineIsReadNoFurtherWhileFourThousandKeysWait) {
    std::string typed;
    for (int i = 0; i < 10000; ++i) typed += static_cast<char>('a' + i % 26);
    std::thread typist([&] { ASSERT_EQ(write(line[1], typed.data(), typed.size()), ssize_t(typed.size())); });
    channels.PumpUntil(KeyClock::now() + 500ms, [] { return false; });
    EXPECT_GE(channels.Keys().Size(), 4096u);
    EXPECT_LT(channels.Keys().Size(), 2u * 4096u);
    std::string got;
    const auto deadline = KeyClock::now() + 10s;
    while (got.size() < typed.size() && KeyClock::now() < deadline) {
        while (auto key = channels.Keys().Take(false)) got += static_cast<char>(key->code);
        channels.PumpUntil(KeyClock::now() + 100ms, [&] { return channels.Keys().Size() > 0; });
    }
    typist.join();
    EXPECT_TRUE(got == typed) << got.size() << " of " << typed.size() << " keys";
}

// A transfer program that says nothing for two seconds (sz waiting for a receiver): the node sleeps on
// its pipes meanwhile and wakes only for its own clock, not a hundred times a second.
TEST_F(StalledCaller, ATransferProgramThatSaysNothingDoesNotWakeTheNode) {
    const std::filesystem::path program = scratch.Write("quiet-sz", "#!/bin/sh\nexec sleep 2\n", 0700);
    scratch.Write("file.txt", "hello");
    FileSendOptions options = DefaultFileSendOptions();
    options.program = program.string();
    std::thread sysopSide([&] {
        e2e::TerminalScreen shown;
        SysopScreenUntil(
            screen[0], shown, [&] { return shown.Contains("Press a key"); }, 20s);
        Local("k");
    });
    const uint64_t before = channels.LoopTurns();
    RunFileSend(channels, (folder / "file.txt").string(), options);
    sysopSide.join();
    EXPECT_LT(channels.LoopTurns() - before, 30u) << "the relay woke the node while the program was quiet";
    EXPECT_NE(Log().find("Sent " + (folder / "file.txt").string()), std::string::npos) << Log();
}

// A stop signal comes while the caller's socket has something to read: the turn loses the line and
// reads no further, and the wait ends with the lost line. In a child process of its own, as the stop
// request is the whole process's.
TEST(LostLine, AStopSignalWhileTheCallerTypesEndsTheWaitWithTheLostLine) {
    EXPECT_EQ(e2e::ExitOfChild([] {
                  SmallLine setup;
                  LocalConsole console{setup.keys[0], setup.screen[1]};
                  TerminalSysop sysop{console};
                  HostLog log{(setup.folder / "host.log").string()};
                  NodeChannels channels{sysop, log, setup.folder.string(), setup.folder.string()};
                  channels.AttachCaller(setup.line[0], "127.0.0.1");
                  CatchStopSignals();
                  if (write(setup.line[1], "typed", 5) != 5 || raise(SIGTERM) != 0) return 1;
                  try {
                      channels.WaitKey();
                  } catch (const CarrierLost&) {
                      return channels.LineLost() && !channels.HasCaller() ? 0 : 2;
                  }
                  return 1;
              }),
              0)
        << "1: the wait ended without the lost line, 2: the line was not let go, 128 + N: signal N";
}

// What a child started by the host sees of its descriptors, as `ls -l /proc/self/fd` lists them.
std::string ChildDescriptors() {
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "/bin/ls", option[] = "-l", where[] = "/proc/self/fd";
    char* argv[] = {program, option, where, nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string listing = ReadAll(out[0]);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return listing;
}

TEST(HostDescriptors, NoneIsLeftToAChild) {
    const e2e::TempFolder scratch("frundak-channels");
    const std::filesystem::path& folder = scratch.Path();
    int keys[2], screen[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(screen, O_CLOEXEC | O_NONBLOCK), 0);
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, line), 0);
    const int client = line[1];
    {
        LocalConsole console{keys[0], screen[1]};
        TerminalSysop sysop{console};
        HostLog log{(folder / "host.log").string()};
        log.Write(kLogNote, "open");
        NodeChannels channels{sysop, log, folder.string(), folder.string()};
        channels.AttachCaller(line[0], "192.0.2.7");
        channels.PumpUntil(KeyClock::now() + 100ms, [] { return false; });
        ASSERT_TRUE(channels.HasCaller());
        const std::string listing = ChildDescriptors();
        EXPECT_NE(listing.find("/dev/null"), std::string::npos) << listing;  // the listing is real
        EXPECT_EQ(listing.find("host.log"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
    }
    for (int fd : {client, keys[0], keys[1], screen[0], screen[1]}) close(fd);
    std::filesystem::remove_all(folder);
}

// A log that takes nothing says so: what depends on it (a message kept in it) looks elsewhere.
TEST(HostLogFile, SaysWhyItCannotBeOpenedAndWhenALineWentNowhere) {
    HostLog missing{"/nonexistent-frundak-folder/host.log"};
    EXPECT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Error(), "No such file or directory");
    EXPECT_FALSE(missing.Write(kLogNote, "lost"));

    HostLog full{"/dev/full"};  // every write: no space left on the device
    ASSERT_TRUE(full.Ok());
    EXPECT_FALSE(full.Write(kLogNote, "lost"));
    int journal[2];
    ASSERT_EQ(pipe(journal), 0);
    full.AlsoToJournal(journal[1]);
    EXPECT_TRUE(full.Write(kLogNote, "in the journal"));
    char line[64] = {};
    EXPECT_GT(read(journal[0], line, sizeof line - 1), 0);
    EXPECT_STREQ(line, "<6>in the journal\n");
    close(journal[0]);
    close(journal[1]);
}

TEST(HostLogText, CodePage437IsWrittenAsUtf8AndControlsAsQuestionMarks) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"Ann", "Ann"},
        {"\x9b"
         "2J",
         "\xc2\xa2"
         "2J"},                                // a CSI byte is the cent sign
        {"J\x81rgen", "J\xc3\xbcrgen"},        // u with diaeresis
        {"\xff\xdb", "\xc2\xa0\xe2\x96\x88"},  // no-break space, full block
        {"\x1b[2J\x07", "?[2J?"},
        {"a\x7f\x0d", "a??"},
    };
    for (const auto& c : cases) {
        const std::string line = FormatLogLine(0, kLogNote, c.text);
        const std::size_t at = line.find("] ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(line.substr(at + 2), c.written) << c.text;
    }
}

// A rotation that moves the log away (logrotate without copytruncate) and asks the host to reopen it:
// the entries after it go to a new file of the old name, none are lost in the moved one.
TEST(HostLogFile, ReopensItsPathAfterTheFileWasMovedAway) {
    const e2e::TempFolder folder("frundak-log");
    const std::string path = (folder.Path() / "host.log").string();
    HostLog log(path);
    log.Write(kLogNote, "before");
    std::filesystem::rename(path, path + ".1");
    log.Write(kLogNote, "still in the old file");
    ASSERT_TRUE(log.Reopen());
    log.Write(kLogNote, "after");
    const auto read = [](const std::string& name) { return e2e::ReadFile(name); };
    EXPECT_NE(read(path + ".1").find("still in the old file"), std::string::npos);
    EXPECT_EQ(read(path).find("before"), std::string::npos);
    EXPECT_NE(read(path).find("after"), std::string::npos);
    EXPECT_TRUE(HostLog("").Ok());  // the journal alone: no file, and nothing wrong
}

}  // namespace
}  // namespace frundak::console
