// The board under test as a program of its own: it listens on 127.0.0.1 on a free port, prints
// "port N", and runs the board, printing each log line as "log LEVEL TEXT". RUN is the nodes' run
// folder the board looks at ("-": none); GRACE_MS how long a caller past the last node waits in line.
//   board_driver DATA NODES NODE_PROGRAM STOP_MS GRACE_MS RUN [PASS_THROUGH...]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "board/listener.h"

int main(int argc, char** argv) {
    using namespace frundak::console;
    if (argc < 7) {
        std::fprintf(stderr,
                     "usage: board_driver DATA NODES NODE_PROGRAM STOP_MS GRACE_MS RUN [PASS_THROUGH...]\n");
        return 2;
    }
    std::string error;
    Listener listener = OpenListener("127.0.0.1", 0, &error);
    if (listener.fd < 0) {
        std::printf("error: %s\n", error.c_str());
        return 1;
    }
    std::printf("port %d\n", listener.port);
    std::fflush(stdout);
    BoardConfig config;
    config.listenFd = listener.fd;
    config.dataFolder = argv[1];
    config.nodes = std::atoi(argv[2]);
    config.program = argv[3];
    config.programName = "scripted_node";
    config.stopPatience = std::chrono::milliseconds(std::atoi(argv[4]));
    config.busyGrace = std::chrono::milliseconds(std::atoi(argv[5]));
    if (std::string(argv[6]) != "-") config.runFolder = argv[6];
    config.passThrough.assign(argv + 7, argv + argc);
    config.log = [](int level, std::string_view text) {
        std::printf("log %d %.*s\n", level, static_cast<int>(text.size()), text.data());
        std::fflush(stdout);
    };
    const int code = RunBoard(config, &error);
    if (code != 0) std::printf("error: %s\n", error.c_str());
    CloseListener(listener);
    return code;
}
