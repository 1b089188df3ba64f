// The board's web side as the options ask: its listening socket (--web, or the one systemd passed
// with FileDescriptorName=web), the shipped page's files, and the gate that serves them.
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "board/listener.h"
#include "board/web_files.h"
#include "board/web_gate.h"

namespace frundak::console {

inline constexpr char kWebSocketName[] = "web";  // FileDescriptorName= of the web socket unit

// Where the page's files are: installed as ../share/frundak/web beside the program, or the build
// tree's web/page/ (the program in build/console). Empty when neither holds the page.
std::string FindWebFolder(const std::string& programFolder);

struct WebSide {
    Listener listener;
    WebFiles files;
    std::unique_ptr<WebGate> gate;  // null: no web side
    ~WebSide() { CloseListener(listener); }
};

// Opens the web side when --web was given or `passedFd` (a socket systemd passed for it) is 0 or
// more; false with *error set when it cannot be opened.
bool OpenWebSide(const HostOptions& options, int passedFd, BoardLogSink log, WebSide& side,
                 std::string* error);

}  // namespace frundak::console
