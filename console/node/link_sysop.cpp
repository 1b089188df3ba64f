#include "node/link_sysop.h"

#include <utility>

#include "link/node_state.h"

namespace frundak::console {
namespace {

constexpr std::size_t kOutputHeld = 64 * 1024;  // sent early past this, so a paste cannot pile up

// Compared field by field, so that a flush that changes nothing builds nothing.
bool SameCaller(const StatusInfo& info, std::string_view address, Charset charset,
                const link::CallerInfo& told) {
    return info.callerName == told.name && (info.hasCaller ? address : std::string_view()) == told.address &&
           charset == told.charset && info.online == told.online && info.hasCaller == told.present;
}

long long SecondOf(StatusClock::time_point now) {
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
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

void LinkSysop::TakeKeys(KeyClock::time_point /*now*/, std::vector<DecodedKey>& keys) {
    for (const uint16_t code : typed) {
        const auto kind = code > 0xFF ? DecodedKey::Kind::Extended : DecodedKey::Kind::Character;
        keys.push_back(DecodedKey{kind, code});
    }
    typed.clear();
}

// The node list's view of the call and the status row, each sent when it changed. The row's text
// changes with the second (the time online) or what it tells, and is made again only then.
void LinkSysop::Tell() {
    const StatusInfo& info = status.Info();
    bool changed = false;
    if (!SameCaller(info, address, charset, told)) {
        told = link::CallerInfo{info.callerName, info.hasCaller ? address : std::string(), charset,
                                info.online, info.hasCaller};
        server->SetCaller(told);
        changed = true;
    }
    const link::NodeState state = link::ListedState(info.state, paging);
    if (state != toldState || reason != toldReason) {
        toldState = state;
        toldReason = reason;
        server->SetState(state, reason);
    }
    const StatusClock::time_point now = StatusClock::now();
    const bool visible = status.Visible();
    if (!changed && visible == rowVisible && info.state == rowActivity && SecondOf(now) == rowSecond) return;
    rowVisible = visible;
    rowActivity = info.state;
    rowSecond = SecondOf(now);
    server->SetStatusRow(visible ? StatusLineText(info, now) : std::string());
}

}  // namespace frundak::console
