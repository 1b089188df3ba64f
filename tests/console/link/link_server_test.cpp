// The node's end of the sysop link on a real Unix socket: what an attaching console gets, the keyboard
// passing between consoles, the run folder and the socket's life, consoles that misbehave.
#include "link/link_server.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <vector>

#include "codec/dos_screen.h"
#include "io/loop.h"
#include "temp_folder.h"
#include "terminal_screen.h"
#include "waits.h"

namespace frundak::console::link {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A sysop console as the node sees it: a socket, the frames it got, and nothing else.
struct TestConsole {
    int fd = -1;
    // Kept from one read to the next, because a read may end in the middle of a frame.
    FrameDecoder decoder;
    // Grows for as long as the console lives; the tests count from its start or look at the last
    // message of a kind.
    std::vector<Message> got;

    explicit TestConsole(const std::string& path) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // The kernel completes this as soon as the node's socket listens, before the node has
        // accepted anything. That lets a test connect several consoles in the same thread and run
        // the server afterwards.
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        // Set after connecting, so that Read comes back when nothing is waiting and does not block
        // the thread the server runs in.
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~TestConsole() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    void Send(const Message& message) { SendBytes(EncodeFrame(message)); }
    void SendBytes(const std::string& bytes) {
        // The whole of the bytes must go in one write; a short write fails the test, since nothing
        // here would send the rest.
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void Read() {
        char buffer[65536];
        // Goes on until the socket is empty, closed or failed. The check of the descriptor lets a
        // console that has been closed stay in the list given to PumpUntil.
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) {
            decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), got);
        }
    }
    // Picks the messages of one kind out of got, in the order they came; an empty result means
    // none has come yet.
    template <typename T>
    std::vector<T> All() const {
        std::vector<T> found;
        for (const Message& message : got) {
            if (const T* item = std::get_if<T>(&message)) found.push_back(*item);
        }
        return found;
    }
    std::string Output() const {
        std::string bytes;
        // The type needs its namespace here, because the method Output hides its name inside this
        // struct.
        for (const auto& output : All<link::Output>()) bytes += output.dosBytes;
        return bytes;
    }
};

// Services the node and reads the consoles until done() holds; false after five seconds.
bool PumpUntil(LinkServer& server, std::initializer_list<TestConsole*> consoles,
               const std::function<bool()>& done) {
    // The loop lives for this call, and the server is taken off it before returning, so the next
    // call can put the same server on a new one.
    io::Loop loop;
    loop.Add(server);
    const bool met = e2e::ReadUntil(5s, done, [&](std::chrono::milliseconds wait) {
        // The consoles' own descriptors are not on the loop, so bytes arriving for them do not end
        // its sleep. Turns of at most 10ms keep them read in time.
        loop.Turn(std::min(wait, 10ms));
        for (TestConsole* console : consoles) console->Read();
        return true;
    });
    loop.Remove(server);
    return met;
}

struct LinkServerTest : ::testing::Test {
    e2e::TempFolder folder{"frundak-link"};
    // Nothing is created here: the folder is missing until the server, PrepareRunFolder or the
    // test itself makes it. It is built from folder, which must therefore stay declared before it.
    std::string run = (folder.Path() / "run").string();
    std::vector<uint16_t> keys;
    std::vector<std::string> notes;
    LinkEvents Events() {
        // Both callbacks write into the fixture through this, so a server built with them must be
        // gone before the fixture is.
        return LinkEvents{[this](uint16_t code) { keys.push_back(code); },
                          [this](std::string_view text) { notes.emplace_back(text); }};
    }
};

TEST_F(LinkServerTest, AnAttachingConsoleGetsTheHelloThePresentScreenAndThenTheLiveOutput) {
    LinkServer server(run, 2, Events());
    server.SetCaller({"Anna", "192.0.2.7:4411", Charset::Utf8, LinkClock::now() - 65s, true});
    server.SetState(NodeState::Menu);
    // Printed before any console is connected, so a console can learn of it only from the screen
    // the server keeps.
    server.Output("\x0c\x1b[1;33mWelcome, Anna\r\n\x1b[0;36mMenu: ");

    TestConsole console(server.Path());
    // The console has sent nothing yet: the hello comes for connecting alone, while the screen and
    // the keyboard wait for Attach.
    ASSERT_TRUE(PumpUntil(server, {&console}, [&] { return !console.got.empty(); }));
    const Hello hello = std::get<Hello>(console.got.at(0));
    EXPECT_EQ(hello.node, 2);
    EXPECT_EQ(hello.callerName, "Anna");
    EXPECT_EQ(hello.callerAddress, "192.0.2.7:4411");
    EXPECT_EQ(hello.callerCharset, Charset::Utf8);
    EXPECT_EQ(hello.state, NodeState::Menu);
    // The caller was set as online since 65 seconds ago; the upper bound leaves room for a slow
    // machine but catches a wrong unit or starting point.
    EXPECT_GE(hello.onlineSeconds, 65u);
    EXPECT_LT(hello.onlineSeconds, 120u);

    console.Send(Attach{});
    ASSERT_TRUE(PumpUntil(server, {&console}, [&] { return !console.All<Keyboard>().empty(); }));
    EXPECT_EQ(console.All<Keyboard>().at(0), Keyboard{true});
    // Nothing is pumped between the keyboard's arrival and this check, so the screen has to be
    // there by the time the keyboard message is.
    ASSERT_EQ(console.All<Screen>().size(), 1u);
    e2e::TerminalScreen terminal;
    terminal.Feed(console.All<Screen>()[0].terminalBytes);
    EXPECT_EQ(terminal.Row(1), "Welcome, Anna");
    // The sequence asks for bold and 33. Yellow is 3 in ANSI order but 6 in DOS order, and bold
    // adds 8, which makes 14.
    EXPECT_EQ(terminal.Colour(1, 1), 14);
    // "Menu: " fills columns 1 to 6 of row 2, so the cursor stands at column 7; columns and rows
    // count from 1.
    EXPECT_EQ(terminal.Cursor(), (e2e::Cell{7, 2}));

    server.Output("P\r\nReason: ");
    ASSERT_TRUE(
        PumpUntil(server, {&console}, [&] { return console.Output().find("Reason") != std::string::npos; }));
    // Live output travels as DOS bytes and has to be encoded for the terminal here, while the
    // bytes of the Screen message were fed to it as they came.
    DosScreenCodec codec(Charset::Utf8);
    std::string shown;
    codec.Encode(console.Output(), shown);
    terminal.Feed(shown);
    EXPECT_EQ(terminal.Row(2), "Menu: P");
    // The live "P" carries no colour of its own. It comes out in cyan, 6 in ANSI order and 3 in
    // DOS order, because the screen sent at attaching left the terminal in the caller's present
    // colour.
    EXPECT_EQ(terminal.Colour(7, 2), 3);
    EXPECT_EQ(terminal.Row(3), "Reason:");
}

TEST_F(LinkServerTest, OneConsoleHoldsTheKeyboardAndTheNextWatcherGetsItWhenTheHolderLeaves) {
    for (const bool detach : {true, false}) {
        // The fixture outlives both rounds, while the server and the consoles are made anew in
        // each.
        keys.clear();
        LinkServer server(run, 1, Events());
        TestConsole holder(server.Path());
        TestConsole watcher(server.Path());
        holder.Send(Attach{});
        // Waiting for the holder's answer before the watcher attaches settles which of the two is
        // first; they use separate sockets, so sending order alone would not.
        ASSERT_TRUE(PumpUntil(server, {&holder}, [&] { return !holder.All<Keyboard>().empty(); }));
        watcher.Send(Attach{});
        ASSERT_TRUE(PumpUntil(server, {&watcher}, [&] { return !watcher.All<Keyboard>().empty(); }));
        EXPECT_EQ(holder.All<Keyboard>(), std::vector<Keyboard>{Keyboard{true}});
        EXPECT_EQ(watcher.All<Keyboard>(), std::vector<Keyboard>{Keyboard{false}});

        holder.Send(Key{'c'});
        holder.Send(Key{0x2E00});
        // The watcher has no keyboard yet, so this key must be lost. The last check of the round
        // proves it: 'a' follows on the same socket, so an 'x' let through would stand before it
        // in keys.
        watcher.Send(Key{'x'});
        ASSERT_TRUE(PumpUntil(server, {&holder, &watcher}, [&] { return keys.size() >= 2; }));

        if (detach) {
            holder.Send(Detach{});
        } else {
            // Leaving without a word, as a console that crashes does; the server has to notice the
            // closed connection and pass the keyboard on just as after Detach.
            holder.Close();
        }
        ASSERT_TRUE(
            PumpUntil(server, {&holder, &watcher}, [&] { return watcher.All<Keyboard>().size() == 2; }));
        EXPECT_EQ(watcher.All<Keyboard>().back(), Keyboard{true});
        watcher.Send(Key{'a'});
        ASSERT_TRUE(PumpUntil(server, {&holder, &watcher}, [&] { return keys.size() >= 3; }));
        EXPECT_EQ(keys, (std::vector<uint16_t>{'c', 0x2E00, 'a'})) << (detach ? "detached" : "closed");
    }
}

TEST_F(LinkServerTest, AConsoleAtTheListGetsStatesAndCallersButNoScreen) {
    LinkServer server(run, 1, Events());
    // This console never sends Attach, which is what makes it one that just lists the nodes.
    TestConsole listing(server.Path());
    TestConsole attached(server.Path());
    attached.Send(Attach{});
    ASSERT_TRUE(PumpUntil(server, {&listing, &attached}, [&] { return !attached.All<Keyboard>().empty(); }));

    server.SetCaller({"Bob", "198.51.100.1:23", Charset::Cp437, LinkClock::now(), true});
    server.SetState(NodeState::Paging, "need a file");
    server.Output("Paging the sysop");
    server.Tone(440, 100);
    server.Bell();
    ASSERT_TRUE(PumpUntil(server, {&listing, &attached}, [&] {
        // The bell is sent last, so once it has reached the attached console, the output and the
        // tone sent before it on the same stream are there as well.
        return !listing.All<StateChange>().empty() && !attached.All<Bell>().empty();
    }));
    // A change of caller is told by a further Hello, so the last one is the one that counts.
    EXPECT_EQ(listing.All<Hello>().back().callerName, "Bob");
    EXPECT_EQ(listing.All<StateChange>().back(), (StateChange{NodeState::Paging, "need a file"}));
    EXPECT_EQ(attached.All<StateChange>().back(), (StateChange{NodeState::Paging, "need a file"}));
    EXPECT_TRUE(listing.All<Screen>().empty());
    EXPECT_TRUE(listing.Output().empty());
    EXPECT_TRUE(listing.All<link::Tone>().empty());
    EXPECT_EQ(attached.All<link::Tone>(), std::vector<link::Tone>{(link::Tone{440, 100})});
    EXPECT_NE(attached.Output().find("Paging the sysop"), std::string::npos);
}

TEST_F(LinkServerTest, AStaleSocketIsReplacedALiveOneRefusedAndTheSocketGoesAtExit) {
    // The folder has to exist before the stale socket can be bound inside it.
    PrepareRunFolder(run);
    const std::string path = SocketPath(run, 3);
    {
        // What a crashed node leaves behind: a bound socket that nobody listens on any more.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Closing the descriptor does not remove the name from the folder, and that leftover name
        // is what the next server meets.
        close(stale);
    }
    {
        LinkServer server(run, 3, Events());
        TestConsole console(server.Path());
        ASSERT_TRUE(PumpUntil(server, {&console}, [&] { return !console.All<Hello>().empty(); }));
        try {
            LinkServer second(run, 3, Events());
            ADD_FAILURE() << "a second node took the socket of a live one";
        } catch (const LinkError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        // The server that failed to start must not take the path away while cleaning up after
        // itself.
        EXPECT_TRUE(fs::exists(path)) << "the live node's socket was removed";
    }
    EXPECT_FALSE(fs::exists(path));

    // Something that is not a socket may be somebody's file, so the server refuses to start and
    // leaves it where it is.
    std::ofstream(run + "/node4.sock") << "not a socket";
    EXPECT_THROW(LinkServer(run, 4, Events()), LinkError);
    EXPECT_TRUE(fs::exists(run + "/node4.sock"));
}

TEST_F(LinkServerTest, TheRunFolderIsCreatedPrivateAndAnUnfitOneRefused) {
    PrepareRunFolder(run);
    struct stat info {};
    ASSERT_EQ(stat(run.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string file = (folder.Path() / "file").string();
    std::ofstream(file) << "x";
    const std::string open = (folder.Path() / "open").string();
    fs::create_directory(open);
    // The sticky bit, as on a shared temporary folder, does not help: a folder others can write to
    // is refused.
    chmod(open.c_str(), 01777);
    const std::string linked = (folder.Path() / "linked").string();
    // The link leads to the good folder made above, so being a link is the one thing that can make
    // it unfit.
    fs::create_directory_symlink(run, linked);
    // The last path lacks its parent: the run folder itself may be created, but not the levels
    // above it.
    std::vector<std::string> unfits = {file, open, linked, (folder.Path() / "missing" / "run").string()};
    if (geteuid() == 0) {  // only root can hand a folder to another user or group
        const std::string foreign = (folder.Path() / "foreign").string();
        const std::string grouped = (folder.Path() / "grouped").string();
        fs::create_directory(foreign);
        fs::create_directory(grouped);
        chmod(foreign.c_str(), 0700);
        chmod(grouped.c_str(), 0770);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        // The mode is the same 0770 that is accepted for the shared folder below; what differs is
        // the group, which is not the node's own.
        ASSERT_EQ(chown(grouped.c_str(), 0, 65534), 0);
        unfits.insert(unfits.end(), {foreign, grouped});
    }
    for (const std::string& unfit : unfits) {
        EXPECT_THROW(PrepareRunFolder(unfit), LinkError) << unfit;
        EXPECT_THROW(LinkServer(unfit, 1, Events()), LinkError) << unfit;
    }
    // The board's own group may share the folder; only others are kept out.
    const std::string shared = (folder.Path() / "shared").string();
    fs::create_directory(shared);
    chmod(shared.c_str(), 0770);
    EXPECT_NO_THROW(PrepareRunFolder(shared));
}

TEST_F(LinkServerTest, ARunFolderMadeUnderAnOpenUmaskIsStillPrivate) {
    // With an empty umask the folder gets exactly the mode the code asks for, so the privacy must
    // come from that code. The umask belongs to the whole process and is put back straight after
    // the call.
    const mode_t saved = umask(0);
    PrepareRunFolder(run);
    umask(saved);
    struct stat info {};
    ASSERT_EQ(stat(run.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(LinkServerTest, WhatLiesAtASocketPathIsToldApart) {
    PrepareRunFolder(run);
    const std::string file = run + "/file", fifo = run + "/fifo", link = run + "/link";
    std::ofstream(file) << "x";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(file, link);
    const std::pair<std::string, const char*> inTheWay[] = {
        {file, "it is a file"}, {fifo, "it is a FIFO"}, {link, "it is a symbolic link"}};
    // The symbolic link points at the plain file and is still reported as a link, so the look does
    // not follow it.
    for (const auto& [path, said] : inTheWay) {
        const SocketPathLook look = LookAtSocketPath(path);
        EXPECT_EQ(look.state, SocketPathState::InTheWay) << path;
        EXPECT_EQ(LookText(look, path), said);
        // Two looks at an unchanged path compare equal and, as below, looks at different things do
        // not, so a caller can tell whether what it finds is what it found before.
        EXPECT_EQ(look, LookAtSocketPath(path)) << "the same thing found twice is one look";
    }
    EXPECT_NE(LookAtSocketPath(file), LookAtSocketPath(fifo));
    EXPECT_EQ(LookAtSocketPath(run + "/none").state, SocketPathState::Free);
    EXPECT_EQ(LookText(LookAtSocketPath(run + "/none"), run + "/none"), "");
    std::string stale;
    {
        LinkServer server(run, 5, Events());
        EXPECT_EQ(LookAtSocketPath(server.Path()).state, SocketPathState::Live);
        EXPECT_EQ(LookText(LookAtSocketPath(server.Path()), server.Path()),
                  "a socket a running process answers on");
        // The path is copied out because the server goes at the end of this block and takes its
        // socket with it.
        stale = server.Path();
    }
    // A socket left behind with nobody listening, as a killed node leaves it.
    const int fd = ListenUnixSocket(stale, 1);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(LookAtSocketPath(stale).state, SocketPathState::Stale);
    EXPECT_EQ(LookText(LookAtSocketPath(stale), stale), "a socket nobody answers on");
}

TEST_F(LinkServerTest, AConsoleThatStopsReadingIsDroppedAndTheNodeGoesOn) {
    LinkServer server(run, 1, Events());
    TestConsole stuck(server.Path());
    stuck.Send(Attach{});
    ASSERT_TRUE(PumpUntil(server, {&stuck}, [&] { return !stuck.All<Keyboard>().empty(); }));

    const std::string chunk(4096, 'z');
    // The console is not read from here on, so first its socket fills and then the bytes the
    // server holds for it. No turn of the loop runs either: Output itself has to drop the console.
    // The limit of four backlogs ends the test if it never does.
    for (std::size_t sent = 0; sent < 4 * kMaxConsoleBacklog && server.Consoles() > 0; sent += chunk.size()) {
        server.Output(chunk);
    }
    EXPECT_EQ(server.Consoles(), 0u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("stopped reading"), std::string::npos) << notes[0];
    // The dropped console held the keyboard, and with nobody else attached it must become free.
    EXPECT_FALSE(server.KeyboardHeld());
}

// A console that sends keys without end: each turn of the node takes a piece of them, so the node goes
// on with its other work, and the rest of the keys come, in order, in the turns that follow. The console
// hears once that its keys are held back; one that types at a person's pace never does.
TEST_F(LinkServerTest, AConsoleFloodingKeysIsReadAPieceATurnAndToldOnce) {
    LinkServer server(run, 1, Events());
    TestConsole holder(server.Path());
    holder.Send(Attach{});
    ASSERT_TRUE(PumpUntil(server, {&holder}, [&] { return !holder.All<Keyboard>().empty(); }));
    // Two keys in a single write are still a person's pace, so they bring no notice.
    holder.SendBytes(EncodeFrame(Key{'h'}) + EncodeFrame(Key{'i'}));
    ASSERT_TRUE(PumpUntil(server, {&holder}, [&] { return keys.size() == 2; }));
    EXPECT_TRUE(holder.All<Notice>().empty());
    keys.clear();
    std::string flood;
    uint16_t sent = 0;
    const std::string one = EncodeFrame(Key{'k'});
    while (flood.size() < 64 * 1024) {
        flood += EncodeFrame(Key{static_cast<uint16_t>('a' + sent % 26)});
        ++sent;
    }
    // Must go in whole, because the server cannot empty the socket while this same thread is
    // writing.
    ASSERT_EQ(write(holder.fd, flood.data(), flood.size()), ssize_t(flood.size()));
    io::Loop loop;
    loop.Add(server);
    // Exactly one turn, so that the checks below measure a single piece of the flood.
    loop.Turn(1s);
    loop.Remove(server);
    EXPECT_GT(keys.size(), 0u);
    // A turn takes up to 4096 bytes, and one more key is allowed for a frame cut at the edge. If a
    // frame had 8 bytes, the limit would be 512 + 1 = 513 keys.
    EXPECT_LE(keys.size(), 4096 / one.size() + 1);
    ASSERT_TRUE(PumpUntil(server, {&holder}, [&] { return keys.size() >= sent; }));
    // The count includes the keys of the single turn above, so holding them back has neither lost
    // nor doubled one.
    EXPECT_EQ(keys.size(), sent);
    // The letters run from a to z over and over. If 100 keys were sent, the last would be number
    // 99, and 99 % 26 = 21 gives 'v'.
    EXPECT_EQ(keys.back(), 'a' + (sent - 1) % 26);
    ASSERT_TRUE(PumpUntil(server, {&holder}, [&] { return !holder.All<Notice>().empty(); }));
    const std::vector<Notice> told = holder.All<Notice>();
    EXPECT_LE(told.size(), 2u) << "at most once in a few seconds, not once a piece";
    EXPECT_EQ(told[0].text, "Keys held back: they come faster than node 1 takes them.");
}

TEST_F(LinkServerTest, AConsoleThatSendsABadFrameIsDropped) {
    LinkServer server(run, 1, Events());
    TestConsole bad(server.Path());
    bad.Send(Attach{});
    ASSERT_TRUE(PumpUntil(server, {&bad}, [&] { return !bad.All<Keyboard>().empty(); }));
    // The length is given because the zero bytes would otherwise end the string early: five bytes
    // before the word and seven in it make 12.
    bad.SendBytes(std::string("\x10\x00\x00\x00\x07garbage", 12));
    // A proper key right behind the bad frame: it must not be taken, since nothing after a
    // malformed frame can be trusted to start where a frame starts.
    bad.Send(Key{'k'});
    ASSERT_TRUE(PumpUntil(server, {&bad}, [&] { return server.Consoles() == 0; }));
    EXPECT_TRUE(keys.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("malformed"), std::string::npos) << notes[0];
}

TEST_F(LinkServerTest, TheNodeMayPrintFromTheKeyEventEvenToAConsoleThatHasJustGone) {
    // The events must exist before the server they are given to, so the key callback reaches the
    // server through this pointer, set once the server is built and before any key can come.
    LinkServer* served = nullptr;
    LinkEvents events = Events();
    events.key = [&](uint16_t code) {
        keys.push_back(code);
        // Runs while the server is still handling that console's input. Writing this much to a
        // console that has gone may drop it right there, and the server must bear that in the
        // middle of its own work.
        served->Output(std::string(64 * 1024, static_cast<char>(code)));
        served->SetState(NodeState::Chat);
    };
    LinkServer server(run, 1, events);
    served = &server;
    TestConsole holder(server.Path());
    holder.Send(Attach{});
    ASSERT_TRUE(PumpUntil(server, {&holder}, [&] { return !holder.All<Keyboard>().empty(); }));
    holder.Send(Key{'k'});
    holder.Send(Key{'l'});
    // Closed before the server has run again, so it finds the keys and the end of the connection
    // together.
    holder.Close();
    ASSERT_TRUE(PumpUntil(server, {}, [&] { return server.Consoles() == 0; }));
    // One key is enough to ask for, as the console may be dropped while the first is being
    // printed, before the second is reached.
    EXPECT_FALSE(keys.empty());
}

TEST_F(LinkServerTest, TheLatestConsolesAvailabilityHoldsWhileItIsConnected) {
    LinkServer server(run, 1, Events());
    TestConsole first(server.Path());
    TestConsole second(server.Path());
    ASSERT_TRUE(PumpUntil(server, {&first, &second}, [&] { return server.Consoles() == 2; }));
    EXPECT_EQ(server.AvailabilitySaid(), Availability::ByTheHours);
    first.Send(SysopAvailability{Availability::Away});
    // Waiting here makes the first console's word the earlier one; the two use separate sockets,
    // so the order of sending alone would not settle it.
    ASSERT_TRUE(PumpUntil(server, {&first, &second},
                          [&] { return server.AvailabilitySaid() == Availability::Away; }));
    second.Send(SysopAvailability{Availability::Available});
    ASSERT_TRUE(PumpUntil(server, {&first, &second},
                          [&] { return server.AvailabilitySaid() == Availability::Available; }));
    second.Close();  // its word goes with it: the first console's holds again
    ASSERT_TRUE(PumpUntil(server, {&first}, [&] { return server.AvailabilitySaid() == Availability::Away; }));
    first.Close();
    ASSERT_TRUE(PumpUntil(server, {}, [&] { return server.Consoles() == 0; }));
    EXPECT_EQ(server.AvailabilitySaid(), Availability::ByTheHours);
}

TEST(LinkPeer, TheSameUserRootOrAMemberOfTheFoldersGroupMayAttach) {
    struct Case {
        PeerCredentials peer;
        LinkAccess access;
        bool allowed;
    };
    // Root may attach to a node of user 1000, but user 1000 not to a node of root. A group helps
    // only when the access names one: groups 1001 and 120 pass against group 120 and fail where
    // the folder gives none.
    const Case cases[] = {
        {{1000, 1, {1000}}, {1000, {}}, true},
        {{0, 1, {0}}, {1000, {}}, true},
        {{0, 1, {0}}, {0, {}}, true},
        {{1001, 1, {1001}}, {1000, {}}, false},
        {{1000, 1, {1000}}, {0, {}}, false},
        {{65534, 1, {65534}}, {1000, {}}, false},
        {{1001, 1, {1001, 120}}, {103, 120}, true},   // a sysop in the board's group
        {{1001, 1, {120, 1001}}, {103, 120}, true},   // the group as the primary one
        {{1001, 1, {1001, 121}}, {103, 120}, false},  // another group
        {{1001, 1, {1001, 120}}, {103, {}}, false},   // the folder lets no group in
    };
    for (const Case& c : cases) EXPECT_EQ(PeerAllowed(c.peer, c.access), c.allowed) << c.peer.uid;
}

TEST(LinkPeer, AConsoleTrustsANodeOfItsOwnUserRootOrTheRunFoldersOwner) {
    struct Case {
        uid_t node;
        uid_t own;
        uid_t folderOwner;
        bool trusted;
    };
    // The node must run as the console's own user, as root or as the folder's owner. A console run
    // by root is no less strict: it refuses user 1002 in a folder that belongs to 103.
    const Case cases[] = {
        {1000, 1000, 1000, true}, {0, 1000, 1000, true},    {103, 0, 103, true},  // root watches the service
        {103, 1001, 103, true},   {1002, 1001, 103, false}, {1002, 0, 103, false},  // a socket planted there
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NodeTrusted(c.node, c.own, c.folderOwner), c.trusted) << c.node << " " << c.own;
    }
}

TEST_F(LinkServerTest, TheFoldersGroupJoinsOnlyWhenTheFolderLetsItInAndItIsTheNodesGroup) {
    fs::create_directory(run);
    struct Case {
        mode_t mode;
        gid_t ownGid;
        bool group;
    };
    struct stat info {};
    ASSERT_EQ(stat(folder.Path().c_str(), &info), 0);
    const gid_t folderGid = info.st_gid;
    // The group needs to read the folder as well as enter it: 0750 counts, 0710 does not. The last
    // case has the right mode but a node whose own group is another.
    const Case cases[] = {
        {0700, folderGid, false}, {0750, folderGid, true},      {0770, folderGid, true},
        {0710, folderGid, false}, {0750, folderGid + 1, false},
    };
    for (const Case& c : cases) {
        // Sets the mode outright, because the one the folder was created with depends on the
        // umask.
        chmod(run.c_str(), c.mode);
        const LinkAccess access = AccessOfRunFolder(run, 1000, c.ownGid);
        EXPECT_EQ(access.group.has_value(), c.group) << std::oct << c.mode;
        EXPECT_EQ(access.ownUid, 1000u);
    }
}

// A console in a child process running as another user with the given groups: whether the node let it
// in (it got the hello) or closed the connection at once.
pid_t ConsoleAs(const std::string& path, uid_t uid, std::vector<gid_t> groups) {
    const pid_t child = fork();
    // The parent goes back to the test with the child's number. The child leaves through _exit on
    // every path below, so it never runs the fixture's clean-up, which would remove the folder and
    // socket the parent still uses.
    if (child != 0) return child;
    // The user is changed last, since setting the groups needs the root rights that setuid gives
    // up.
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(groups.at(0)) != 0 || setuid(uid) != 0)
        _exit(3);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
    char byte = 0;
    // Blocks until the node acts: one byte of the hello means it was let in, while an end or an
    // error means the connection was closed.
    _exit(read(fd, &byte, 1) == 1 ? 0 : 1);
}

TEST_F(LinkServerTest, ConsolesOfOtherUsersGetInOnlyThroughTheRunFoldersGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run consoles as other users";
    // Other users have to pass through this folder to reach the run folder, so that the run
    // folder's own mode decides.
    chmod(folder.Path().c_str(), 0755);
    fs::create_directory(run);
    ASSERT_EQ(chown(run.c_str(), 0, getegid()), 0);
    constexpr uid_t kOther = 65534;
    constexpr gid_t kOtherGroup = 65534;
    struct Case {
        mode_t folderMode;
        uid_t uid;
        std::vector<gid_t> groups;
        int exit;                 // 0 let in, 1 closed at once, 4 the socket could not be reached
        bool openSocket = false;  // the socket opened to all, so that only the node's own check decides
    };
    // In the last case, 0715 lets the group pass through but not read the folder. With the socket
    // opened to everyone the member can connect, and it is the node that turns it away, because
    // such a folder brings no group into its access.
    const Case cases[] = {
        {0750, kOther, {kOtherGroup, getegid()}, 0},        // a member of the board's group
        {0750, kOther, {getegid()}, 0},                     // the group as the primary one
        {0750, kOther, {kOtherGroup}, 4},                   // no member: the socket is the group's alone
        {0700, kOther, {kOtherGroup, getegid()}, 4},        // the folder keeps its group out
        {0750, 0, {0}, 0},                                  // root
        {0755, kOther, {kOtherGroup}, 1, true},             // no member, past the file modes
        {0715, kOther, {kOtherGroup, getegid()}, 1, true},  // the folder lets no group in
    };
    for (const Case& c : cases) {
        chmod(run.c_str(), c.folderMode);
        notes.clear();
        LinkServer server(run, 1, Events());
        if (c.openSocket) chmod(server.Path().c_str(), 0666);
        const pid_t child = ConsoleAs(server.Path(), c.uid, c.groups);
        int status = -1;
        // The child is checked without blocking between turns: the node runs in this thread, and a
        // plain wait would stop it from ever answering the console being waited for.
        ASSERT_TRUE(PumpUntil(server, {}, [&] { return waitpid(child, &status, WNOHANG) == child; }));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << std::oct << c.folderMode << " uid " << std::dec << c.uid;
        // A refusal by the node leaves one note. With exit code 4 the connection never reached the
        // node, so there is nothing to note.
        EXPECT_EQ(notes.size(), c.exit == 1 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace frundak::console::link
