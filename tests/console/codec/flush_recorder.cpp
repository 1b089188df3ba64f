#include "flush_recorder.h"

#include <stdexcept>

#include "host/host.h"

namespace frundak::testing {
namespace {

FlushRecorder* active = nullptr;

template <typename Fn>
Fn Original(int number) {
    return reinterpret_cast<Fn>(FlushRecorder::Active().Host().Tables().services[number]);
}

template <typename Fn>
HostOp AsOp(Fn fn) {
    return reinterpret_cast<HostOp>(fn);
}

signed char PollKey() {
    FlushRecorder::Active().Mark();
    return Original<HostPollKeyFn>(HostOpPollKey)();
}

uint16_t WaitKey() {
    FlushRecorder::Active().Mark();
    return Original<HostWaitKeyFn>(HostOpWaitKey)();
}

char WaitForKeyIn(const char* keys) {
    FlushRecorder::Active().Mark();
    return Original<HostWaitForKeyInFn>(HostOpWaitForKeyIn)(keys);
}

// Every key of a line input is a wait of its own; the test host echoes them all at once, so the
// input's echo is one piece.
void InputLine(char* buffer, int maximum, int mode) {
    FlushRecorder::Active().Mark();
    Original<HostInputLineFn>(HostOpInputLine)(buffer, maximum, mode);
    FlushRecorder::Active().Mark();
}

signed char PlayMusic(const char* tune, const char* stopKeys) {
    FlushRecorder::Active().Mark();
    return Original<HostPlayMusicFn>(HostOpPlayMusic)(tune, stopKeys);
}

int MenuFunction(int number, const char* data) {
    FlushRecorder& recorder = FlushRecorder::Active();
    recorder.Mark();
    const int result = Original<HostMenuFunctionFn>(HostOpMenuFunction)(number, data);
    recorder.Mark(true);
    return result;
}

void Spin(uint64_t steps) {
    FlushRecorder& recorder = FlushRecorder::Active();
    recorder.Mark();
    recorder.Host().Platform().Spin(steps);
}

}  // namespace

const std::map<std::string, std::string>& SampleColours() {
    static const std::map<std::string, std::string> colours = {
        {"colora1", "11"}, {"colora2", "3"},  {"colora3", "14"}, {"colora4", "15"}, {"colora5", "9"},
        {"colora6", "7"},  {"colora7", "13"}, {"colorb1", "15"}, {"colorb2", "7"},  {"colorb3", "14"},
        {"colorb4", "12"}, {"colorb5", "10"}, {"colorb6", "2"},  {"colorb7", "13"},
    };
    return colours;
}

FlushRecorder::FlushRecorder(TestHost& testHost)
    : host(testHost), tables(testHost.Tables()), platform(testHost.Platform()) {
    if (active != nullptr) throw std::logic_error("one FlushRecorder at a time");
    active = this;
    tables.services[HostOpPollKey] = AsOp(&PollKey);
    tables.services[HostOpWaitKey] = AsOp(&WaitKey);
    tables.services[HostOpWaitForKeyIn] = AsOp(&WaitForKeyIn);
    tables.services[HostOpInputLine] = AsOp(&InputLine);
    tables.services[HostOpPlayMusic] = AsOp(&PlayMusic);
    tables.services[HostOpMenuFunction] = AsOp(&MenuFunction);
    platform.Spin = &Spin;
    AttachHost(&tables, &platform);
}

FlushRecorder::~FlushRecorder() {
    AttachHost(&host.Tables(), &host.Platform());
    active = nullptr;
}

FlushRecorder& FlushRecorder::Active() {
    if (active == nullptr) throw std::logic_error("no FlushRecorder");
    return *active;
}

void FlushRecorder::Mark(bool foreign) {
    const Cut last = cuts.empty() ? Cut{0, 0, false} : cuts.back();
    const Cut cut{host.localOutput.size(), host.callerOutput.size(), foreign};
    if (cut.local == last.local && cut.caller == last.caller) return;
    cuts.push_back(cut);
}

std::vector<OutputPiece> FlushRecorder::Pieces(Side side) const {
    const std::string& output = side == Side::Local ? host.localOutput : host.callerOutput;
    std::vector<OutputPiece> pieces;
    std::size_t from = 0;
    for (const Cut& cut : cuts) {
        const std::size_t to = side == Side::Local ? cut.local : cut.caller;
        if (to == from) continue;
        pieces.push_back(OutputPiece{output.substr(from, to - from), cut.foreign});
        from = to;
    }
    if (from < output.size()) pieces.push_back(OutputPiece{output.substr(from), false});
    return pieces;
}

}  // namespace frundak::testing
