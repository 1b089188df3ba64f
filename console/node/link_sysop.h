// The sysop's side of a node that serves its call without a terminal: the sysop link. What the node
// prints for the sysop goes to every attached console (and into the link's copy of the screen, which a
// console that attaches later is painted); the keys of the console that holds the keyboard come back
// as the local keyboard's. The node list of every console hears who is on and what the node does,
// from the same status the node keeps for its status line, and a page rings with its reason.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_server.h"
#include "node/sysop_side.h"

namespace frundak::console {

class LinkSysop : public SysopSide {
public:
    // Listens on the node's socket in the run folder; throws link::LinkError as LinkServer does. The
    // note is for the node's log (refused peers, dropped consoles).
    LinkSysop(const std::string& runFolder, int node, std::function<void(std::string_view)> note);

    void Show(std::string_view bytes) override;
    void Flush() override;
    void Bell() override;
    void Tone(uint16_t hz, uint16_t ms) override;
    void PageStarted(std::string_view reason) override;
    void PageEnded() override;
    void Notice(std::string_view text) override;
    void SetCaller(std::string_view address, Charset charset) override;
    StatusLine& Status() override { return status; }

    void Want(io::Wants& wants) override { server->Want(wants); }
    void Ready(std::span<const pollfd> got, io::Clock::time_point now) override { server->Ready(got, now); }
    void TakeKeys(KeyClock::time_point now, std::vector<DecodedKey>& keys) override;

    const link::LinkServer& Server() const { return *server; }

private:
    void Tell();  // the node list's view of the call, sent when it changed

    std::unique_ptr<link::LinkServer> server;
    StatusLine status;
    std::string out;
    std::vector<uint16_t> typed;  // keys from the console, until the loop takes them
    std::string address;
    Charset charset = Charset::Cp437;
    bool paging = false;
    std::string reason;
    link::CallerInfo told;
    link::NodeState toldState = link::NodeState::Waiting;
    std::string toldReason;
    // What the status row was last made of.
    bool rowVisible = false;
    link::NodeState rowActivity = link::NodeState::Waiting;
    long long rowSecond = -1;
};

}  // namespace frundak::console
