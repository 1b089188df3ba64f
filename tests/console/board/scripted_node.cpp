// A stand-in for the node program, started by the board under test: it greets its caller with its
// node number and the options it was given, then obeys one command a line:
//   bye         ends the call with the goodbye code
//   exit N      ends with exit code N
//   signal N    dies by signal N
//   pid         answers "pid P"
//   stubborn    ignores SIGTERM from now on
// It reports on its pipe that it took the call before its greeting; with --silent it ends at once
// instead, before it took the call or said a word (as a node whose plug-in crashes as it loads).
// The caller's hang-up ends it with the lost-line code; SIGTERM (unless stubborn) with the stopped code,
// after telling the caller "stopped".
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link_socket/node_exit.h"
#include "link_socket/node_report.h"

namespace {

using namespace frundak::console;

int callerFd = -1;
int reportFd = -1;
volatile sig_atomic_t stopped = 0;

void Say(const std::string& text) {
    const std::string line = text + "\r\n";
    (void)!send(callerFd, line.data(), line.size(), MSG_NOSIGNAL);
}

int Obey(const std::string& command) {
    if (command == "bye") return kNodeExitGoodbye;
    if (command.starts_with("exit ")) return std::atoi(command.c_str() + 5);
    if (command.starts_with("signal ")) {
        const int number = std::atoi(command.c_str() + 7);
        std::signal(number, SIG_DFL);
        raise(number);
    }
    if (command == "pid") Say("pid " + std::to_string(getpid()));
    if (command == "stubborn") {
        std::signal(SIGTERM, SIG_IGN);
        Say("stubborn");
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string greeting = "node ? ready";
    std::string extra;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--node" && i + 1 < argc) {
            greeting = std::string("node ") + argv[++i] + " ready";
        } else if (arg == "--socket" && i + 1 < argc) {
            callerFd = std::atoi(argv[++i]);
        } else if (arg == "--report" && i + 1 < argc) {
            reportFd = std::atoi(argv[++i]);  // it takes the call, and names nobody
        } else if (i > 1) {
            extra += " " + arg;
        }
    }
    if (callerFd < 0) return kNodeExitFailed;
    if (extra.find(" --silent") != std::string::npos) return kNodeExitFailed;
    struct sigaction onTerm {};
    onTerm.sa_handler = [](int) { stopped = 1; };
    sigaction(SIGTERM, &onTerm, nullptr);  // no SA_RESTART: the read below returns EINTR
    // as a node does before it says a word
    if (reportFd >= 0) (void)link::SendReport(reportFd, {link::ReportKind::Took, {}});
    Say(greeting + (extra.empty() ? "" : " with" + extra));
    std::string line;
    for (;;) {
        char byte = 0;
        const ssize_t got = read(callerFd, &byte, 1);
        if (stopped) {
            Say("stopped");
            return kNodeExitStopped;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return kNodeExitLostLine;
        if (byte == '\r') continue;
        if (byte != '\n') {
            line += byte;
            continue;
        }
        if (const int code = Obey(line); code >= 0) return code;
        line.clear();
    }
}
