// The board as a sysop installs it: `cmake --install` into a scratch prefix, the installed host run from
// there with no build tree in sight (its own folder outside the tree, an environment of its own), started
// the way systemd starts the service; the Debian package; the systemd units.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "service_process.h"
#include "telnet_client.h"

namespace frundak::install {
namespace {

namespace fs = std::filesystem;

using e2e::kMenuPrompt;
using e2e::kNamePrompt;

// The environment a service gets: no XDG folders, no configuration named, a home of the test's own.
Environment ServiceEnvironment(const std::string& root) {
    Environment environment = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", root + "/home"}};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = getenv(name)) environment[name] = value;
    }
    return environment;
}

// A scratch prefix that the build was installed into, and folders for the board beside it.
struct InstalledBoard : ::testing::Test {
    void SetUp() override {
        prefix = scratch.path + "/prefix";
        const CommandResult install =
            RunCommand({FRUNDAK_CMAKE, "--install", FRUNDAK_BUILD_DIR, "--prefix", prefix});
        ASSERT_EQ(install.status, 0) << install.output;
        for (const char* folder : {"home", "work", "state", "run"})
            fs::create_directories(scratch.path + "/" + folder);
        environment = ServiceEnvironment(scratch.path);
        environment["STATE_DIRECTORY"] = State();
        environment["RUNTIME_DIRECTORY"] = scratch.path + "/run";
    }

    std::string Host() const { return prefix + "/bin/frundak-host"; }
    std::string State() const { return scratch.path + "/state"; }
    std::string Log() const { return State() + "/frundak-host.log"; }
    CommandResult RunHost(std::vector<std::string> args) const {
        args.insert(args.begin(), Host());
        return RunCommand(args, environment, scratch.path + "/work");
    }
    ServiceStart AsService(std::vector<std::string> args, int listenFd) const {
        args.insert(args.begin(), Host());
        return ServiceStart{args, environment, scratch.path + "/work", listenFd, scratch.path + "/stderr"};
    }

    void LogIn(e2e::CallerTerminal& caller) {
        ASSERT_TRUE(caller.WaitFor(kNamePrompt)) << caller.Screen().Text() << ReadFile(Log());
        caller.Type("Ann\r\n");
        ASSERT_TRUE(caller.WaitFor(kMenuPrompt)) << caller.Screen().Text();
    }

    ScratchFolder scratch;
    std::string prefix;
    Environment environment;
};

TEST_F(InstalledBoard, PutsEveryFileUnderThePrefix) {
    for (const char* file : {"bin/frundak-host", "lib/frundak/frundak.so", "lib/frundak/frundak-ssh.so",
                             "lib/frundak/frundak-push.so", "share/frundak/config/frundak.ini",
                             "share/frundak/config/frundak.tune", "share/frundak/config/text/bulletin.txt",
                             "share/doc/frundak/README.md", "share/man/man1/frundak-host.1.gz",
                             "share/man/man5/frundak.ini.5.gz", "lib/systemd/system/frundak.service",
                             "lib/systemd/system/frundak.socket", "lib/systemd/system/frundak-ssh.socket",
                             "lib/systemd/system/frundak-web.socket"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;
    }
    EXPECT_FALSE(fs::exists(prefix + "/etc"));  // /etc/frundak belongs to a /usr install only
    EXPECT_NE(ReadFile(prefix + "/lib/systemd/system/frundak.service").find("ExecStart=" + Host() + "\n"),
              std::string::npos);
}

TEST_F(InstalledBoard, ServesACallAsASocketActivatedServiceWithTheShippedSample) {
    if (fs::exists("/etc/frundak")) GTEST_SKIP() << "/etc/frundak exists here and comes before the sample";
    PassedSocket socket;
    NotifySocket manager(scratch.path + "/notify");
    environment["NOTIFY_SOCKET"] = manager.path;
    environment["JOURNAL_STREAM"] = StreamIdentity(scratch.path + "/stderr");
    const std::string asked = scratch.path + "/asked.log";  // a log file the sysop asked for
    environment["FRUNDAK_LOG_FILE"] = asked;
    Service node(AsService({}, socket.fd));
    const std::optional<std::string> ready = manager.Receive();
    ASSERT_TRUE(ready.has_value()) << ReadFile(scratch.path + "/stderr");
    EXPECT_NE(ready->find("READY=1"), std::string::npos) << *ready;

    e2e::CallerTerminal caller(socket.port);
    LogIn(caller);
    caller.Type("g");
    EXPECT_TRUE(caller.WaitClosed());

    // The journal has every entry, each with its priority and without a time of its own; no log file
    // grows beside it in the data folder, only the one asked for.
    const std::string journal = ReadFile(scratch.path + "/stderr");
    EXPECT_NE(journal.find("<6>Using the sample configuration in " + prefix + "/share/frundak/config"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("<6>Board started with " + prefix + "/lib/frundak/frundak.so"), std::string::npos)
        << journal;
    EXPECT_NE(journal.find("\n<6>node 1: Call from 127.0.0.1"), std::string::npos) << journal;
    EXPECT_FALSE(fs::exists(Log()));
    EXPECT_NE(ReadFile(asked).find("Call from 127.0.0.1"), std::string::npos) << ReadFile(asked);
}

// A second service on the same data folder cannot start; the service manager must not hear it is ready.
TEST_F(InstalledBoard, ASecondBoardOnTheSameDataFolderNeverSaysItIsReady) {
    PassedSocket firstSocket, secondSocket;
    NotifySocket firstManager(scratch.path + "/notify-first");
    NotifySocket secondManager(scratch.path + "/notify-second");
    environment["NOTIFY_SOCKET"] = firstManager.path;
    Service first(AsService({}, firstSocket.fd));
    ASSERT_TRUE(firstManager.Receive().has_value()) << ReadFile(scratch.path + "/stderr");
    environment["NOTIFY_SOCKET"] = secondManager.path;
    Service second(AsService({}, secondSocket.fd));
    EXPECT_EQ(second.WaitExit(), 1);
    EXPECT_FALSE(secondManager.Receive(100ms).has_value());
}

TEST_F(InstalledBoard, TakesTheConfigurationInitWroteAndKeepsAMessageThatMessagesReads) {
    const std::string board = scratch.path + "/board";
    const CommandResult init = RunHost({"init", board});
    ASSERT_EQ(init.status, 0) << init.output;
    // One short page with one short note, so that the unanswered page ends at once.
    const std::string ini = ReadFile(board + "/frundak.ini");
    std::ofstream(board + "/frundak.ini")
        << std::regex_replace(ini, std::regex("pagelen=[0-9]+"), "pagelen=1");
    std::ofstream(board + "/frundak.tune") << "440 20\n";
    environment["FRUNDAK_CONFIG"] = board;

    PassedSocket socket;
    Service node(AsService({"--spin-ns", "0"}, socket.fd));
    e2e::CallerTerminal caller(socket.port);
    LogIn(caller);
    caller.Type("p");
    ASSERT_TRUE(caller.WaitFor("Why would you like to chat with the sysop?")) << caller.Screen().Text();
    caller.Type("A question about files\r");
    ASSERT_TRUE(caller.WaitFor("(Y/N)")) << caller.Screen().Text();
    caller.Type("y");
    ASSERT_TRUE(caller.WaitFor("/S to save")) << caller.Screen().Text();
    caller.Type("Please call back.\r/S\r");
    ASSERT_TRUE(caller.WaitFor("Your message is saved")) << caller.Screen().Text();
    EXPECT_NE(ReadFile(Log()).find("Board started with " + prefix + "/lib/frundak/frundak.so and " + board),
              std::string::npos)
        << ReadFile(Log());

    const CommandResult list = RunHost({"messages"});
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(list.output.find("Ann"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("A question about files"), std::string::npos) << list.output;
    const CommandResult shown = RunHost({"messages", "1"});
    EXPECT_NE(shown.output.find("Please call back."), std::string::npos) << shown.output;
}

TEST_F(InstalledBoard, RefusesAPassedSocketThatDoesNotListen) {
    const int unbound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Service node(AsService({"--config", prefix + "/share/frundak/config"}, unbound));
    EXPECT_EQ(node.WaitExit(), 1);
    close(unbound);
    EXPECT_NE(ReadFile(scratch.path + "/stderr").find("descriptor 3 is no listening TCP socket"),
              std::string::npos)
        << ReadFile(scratch.path + "/stderr");
}

TEST_F(InstalledBoard, SaysItsVersionAndHelpsWithEveryCommand) {
    const CommandResult version = RunHost({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, std::string("frundak-host ") + FRUNDAK_VERSION + "\n");
    struct Case {
        std::vector<std::string> args;
        const char* usage;
    };
    for (const Case& c : {
             Case{{"--help"}, "Usage: frundak-host [OPTION]..."},
             Case{{"messages", "--help"}, "Usage: frundak-host messages [ID]"},
             Case{{"unlock", "--help"}, "Usage: frundak-host unlock NAME"},
             Case{{"init", "--help"}, "Usage: frundak-host init DIR"},
         }) {
        const CommandResult help = RunHost(c.args);
        EXPECT_EQ(help.status, 0) << c.usage;
        EXPECT_EQ(help.output.rfind(c.usage, 0), 0u) << help.output;
    }
}

TEST_F(InstalledBoard, HasUnitFilesThatSystemdAccepts) {
    if (!OnPath("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    // A unit that cannot be wrong tells whether systemd-analyze can run here at all.
    const std::string plain = scratch.path + "/frundak-probe.service";
    std::ofstream(plain) << "[Service]\nExecStart=/bin/true\n";
    if (RunCommand({"systemd-analyze", "verify", plain}).status != 0)
        GTEST_SKIP() << "systemd-analyze verify cannot run here";
    Environment withManual = ServiceEnvironment(scratch.path);
    withManual["MANPATH"] = prefix + "/share/man";  // the units' Documentation= is the installed man page
    const std::string units = prefix + "/lib/systemd/system/";
    const CommandResult verify =
        RunCommand({"systemd-analyze", "verify", units + "frundak.socket", units + "frundak-ssh.socket",
                    units + "frundak-web.socket", units + "frundak.service"},
                   withManual);
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_EQ(verify.output, "");  // not even a setting ignored
}

TEST(Package, HoldsTheFilesInPlaceWithTheConfigurationMarkedAndTheDependencies) {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
        if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ScratchFolder scratch;
    const CommandResult built = RunCommand({FRUNDAK_CPACK, "-G", "DEB", "-B", scratch.path, "--config",
                                            std::string(FRUNDAK_BUILD_DIR) + "/CPackConfig.cmake"},
                                           {}, FRUNDAK_BUILD_DIR, 120s);
    ASSERT_EQ(built.status, 0) << built.output;
    std::string deb;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path)) {
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_NE(deb.find("/frundak_" FRUNDAK_VERSION "_"), std::string::npos) << built.output;

    const std::string files = RunCommand({"dpkg-deb", "--contents", deb}).output;
    for (const char* file :
         {" ./usr/bin/frundak-host\n", " ./usr/lib/frundak/frundak.so\n",
          " ./usr/lib/frundak/frundak-ssh.so\n", " ./usr/lib/frundak/frundak-push.so\n",
          " ./usr/share/frundak/config/frundak.ini\n", " ./usr/share/frundak/config/text/bulletin.txt\n",
          " ./etc/frundak/frundak.ini\n", " ./etc/frundak/frundak.tune\n",
          " ./usr/lib/systemd/system/frundak.service\n", " ./usr/lib/systemd/system/frundak.socket\n",
          " ./usr/share/man/man1/frundak-host.1.gz\n", " ./usr/share/man/man5/frundak.ini.5.gz\n",
          " ./usr/share/doc/frundak/README.md\n", " ./usr/share/doc/frundak/copyright\n",
          " ./usr/share/doc/frundak/changelog.gz\n", " ./etc/logrotate.d/frundak\n"}) {
        EXPECT_NE(files.find(file), std::string::npos) << file << files;
    }
    EXPECT_EQ(files.find("/usr/local"), std::string::npos) << files;

    const std::string conffiles = RunCommand({"dpkg-deb", "--info", deb, "conffiles"}).output;
    EXPECT_EQ(conffiles,
              "/etc/frundak/board.ini\n/etc/frundak/frundak.ini\n/etc/frundak/frundak.tune\n/etc/frundak/"
              "text/bulletin.txt\n/etc/logrotate.d/frundak\n");
    const std::string depends = RunCommand({"dpkg-deb", "--field", deb, "Depends"}).output;
    for (const char* library : {"lrzsz", "adduser", "libc6", "libsqlite3-0", "libtelnet", "libinih",
                                "libsodium", "libqrencode", "libcurl"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << library << ": " << depends;
    }
    EXPECT_NE(RunCommand({"dpkg-deb", "--info", deb, "postinst"}).output.find("adduser --system"),
              std::string::npos);

    const std::string tree = scratch.path + "/tree";
    ASSERT_EQ(RunCommand({"dpkg-deb", "--extract", deb, tree}).status, 0);
    EXPECT_NE(
        ReadFile(tree + "/usr/lib/systemd/system/frundak.service").find("ExecStart=/usr/bin/frundak-host\n"),
        std::string::npos);
    // Port 2323 by default: a telnetd on 23 is left alone.
    EXPECT_NE(ReadFile(tree + "/usr/lib/systemd/system/frundak.socket").find("\nListenStream=2323\n"),
              std::string::npos);
    // A purge removes the links an enable made: the scripts go through deb-systemd-helper.
    EXPECT_NE(RunCommand({"dpkg-deb", "--info", deb, "postrm"}).output.find("deb-systemd-helper purge"),
              std::string::npos);

    // Built with Debian's hardening flags: bound at once, with the checked string and memory functions
    // (a sanitizer build has none of them, and its package is no release).
    for (const char* program : {"/usr/bin/frundak-host", "/usr/lib/frundak/frundak.so"}) {
        if (!FRUNDAK_HARDENED || !OnPath("readelf")) break;
        EXPECT_NE(RunCommand({"readelf", "--dynamic", tree + program}).output.find("BIND_NOW"),
                  std::string::npos)
            << program;
        EXPECT_NE(RunCommand({"readelf", "--dyn-syms", "--wide", tree + program}).output.find("_chk@"),
                  std::string::npos)
            << program;
    }

    std::string symbols;
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path)) {
        if (entry.path().extension() == ".ddeb") symbols = entry.path().string();
    }
    ASSERT_FALSE(symbols.empty()) << built.output;
    const std::string debugFiles = RunCommand({"dpkg-deb", "--contents", symbols}).output;
    EXPECT_NE(debugFiles.find("./usr/lib/debug/.build-id/"), std::string::npos) << debugFiles;

    if (!OnPath("lintian")) {
        std::cout << "lintian is not installed: the packages are not checked with it\n";
        return;
    }
    // Every tag, the informational and pedantic ones too: a network daemon built without Debian's
    // hardening flags shows hardening-no-bindnow and hardening-no-fortify-functions there.
    const CommandResult checked = RunCommand(
        {"lintian", "--display-info", "--pedantic", "--tag-display-limit", "0", deb, symbols}, {}, "", 120s);
    std::string findings;
    std::istringstream lines(checked.output);
    for (std::string line; std::getline(lines, line);) {
        const bool hardening = FRUNDAK_HARDENED && line.find(" hardening-") != std::string::npos;
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 || hardening) findings += line + "\n";
    }
    EXPECT_EQ(findings, "");
    EXPECT_EQ(checked.status, 0) << checked.output;
}

}  // namespace
}  // namespace frundak::install
