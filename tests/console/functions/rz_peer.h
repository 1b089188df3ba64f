// The caller's side of a file transfer in tests: lrzsz's rz receiving into a folder, with its input and
// output as the two ends of a line that the test relays.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console::testing {

class RzPeer {
public:
    explicit RzPeer(const std::filesystem::path& folder);
    ~RzPeer();
    RzPeer(const RzPeer&) = delete;
    RzPeer& operator=(const RzPeer&) = delete;

    void Send(std::string_view bytes);                       // to rz's input; dropped once rz is gone
    std::string Receive(std::chrono::milliseconds timeout);  // what rz wrote, maybe nothing
    std::optional<int> Exited();                             // its exit status once it ended
    int Wait();                                              // closes its input and waits

private:
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::optional<int> status;
};

// A file's bytes that a transfer must keep: every byte value, runs of 0xFF (telnet's IAC), CR NUL,
// ZMODEM's cancel byte and 150 000 random bytes.
std::string TransferPayload();

}  // namespace frundak::console::testing
