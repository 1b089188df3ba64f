#include "node/link_sysop.h"

#include <utility>

#include "link/node_state.h"

namespace frundak::console {
namespace {

constexpr std::size_t kOutputHeld = 64 * 1024;  // sent early past this, so a paste cannot pile up

bool SameCaller(const link::CallerInfo& a, const link::CallerInfo& b) {
    return a.name == b.name && a.address == b.address && a.charset == b.charset && a.online == b.online &&
           a.present == b.present;
}

}  // namespace

LinkSysop::LinkSysop(const std::string& runFolder, int node, std::function<void(std::string_view)> note) {
    link::LinkEvents events;
    events.key = [this](uint16_t code) { typed.push_back(code); };
    events.note = std::move(note);
    server = std::make_unique<link::LinkServer>(runFolder, node, std::move(events));
}

void LinkSysop::Show(std::string_view bytes) {
    out += bytes;
    if (out.size() > kOutputHeld) Flush();
}

void LinkSysop::Flush() {
    if (!out.empty()) {
        server->Output(out);
        out.clear();
    }
    Tell();
}

void LinkSysop::Bell() {
    Flush();
    server->Bell();
}

void LinkSysop::Tone(uint16_t hz, uint16_t ms) {
    Flush();
    server->Tone(hz, ms);
}

void LinkSysop::PageStarted(std::string_view text) {
    paging = true;
    reason = std::string(text);
    Flush();
}

void LinkSysop::PageEnded() {
    paging = false;
    reason.clear();
    Flush();
}

void LinkSysop::Notice(std::string_view text) {
    Flush();
    server->ShowNotice(std::string(text));
}

void LinkSysop::SetCaller(std::string_view callerAddress, Charset callerCharset) {
    address = std::string(callerAddress);
    charset = callerCharset;
}

void LinkSysop::AppendPollFds(std::vector<pollfd>& fds) const { server->AppendPollFds(fds); }

void LinkSysop::Service(std::span<const pollfd> fds, KeyClock::time_point, std::vector<DecodedKey>& keys) {
    server->Service(fds);
    for (const uint16_t code : typed) {
        const auto kind = code > 0xFF ? DecodedKey::Kind::Extended : DecodedKey::Kind::Character;
        keys.push_back(DecodedKey{kind, code});
    }
    typed.clear();
}

void LinkSysop::Tell() {
    const StatusInfo& info = status.Info();
    link::CallerInfo caller{info.callerName, info.hasCaller ? address : std::string(), charset, info.online,
                            info.hasCaller};
    if (!SameCaller(caller, told)) {
        told = caller;
        server->SetCaller(std::move(caller));
    }
    const link::NodeState state = link::ListedState(info.state, paging);
    if (state != toldState || reason != toldReason) {
        toldState = state;
        toldReason = reason;
        server->SetState(state, reason);
    }
    server->SetStatusRow(status.Visible() ? StatusLineText(info, StatusClock::now()) : std::string());
}

}  // namespace frundak::console
