// Typing into a pane: a long text fed key by key through TypeKey, with word wraps and jump scrolls,
// through a host whose operations discard the output. Reports typed characters per second and the heap
// allocations per typed character (counted by the tests' replaced global operator new,
// tests/console/support/allocation_count.cpp, compiled into this program).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../tests/console/support/allocation_count.h"
#include "chat/window.h"
#include "host/chat_config.h"
#include "host/host_api.h"

namespace frundak {
namespace {

// The discarding host: each operation only counts, so the compiler cannot drop the calls.
uint64_t sent = 0;

void DiscardPutChar(int) { ++sent; }
int DiscardPrintf(const char*, ...) {
    ++sent;
    return 0;
}
void DiscardClearEol() { ++sent; }
void DiscardSpin(uint64_t) {}

template <typename Fn>
HostOp AsOp(Fn fn) {
    return reinterpret_cast<HostOp>(fn);
}

struct DiscardingHost {
    HostTables tables{};
    PcPlatform pc{};

    DiscardingHost() {
        tables.services[HostOpPutChar] = AsOp(&DiscardPutChar);
        tables.services[HostOpPrintf] = AsOp(&DiscardPrintf);
        tables.services[HostOpClearEol] = AsOp(&DiscardClearEol);
        pc.Spin = &DiscardSpin;
        PluginAttach(&tables, &pc);
    }
    ~DiscardingHost() { PluginAttach(nullptr, nullptr); }
};

// Words of 1 to 11 letters with punctuation, digits and brackets, so that every colour class shows and
// lines wrap at different columns; with enterEvery > 0 an Enter follows every that many words.
std::string ChatText(std::size_t length, int enterEvery) {
    static const char* const kWords[] = {"hello",   "sysop,", "are",      "you",   "there?",   "I",
                                         "need",    "help",   "with",     "the",   "file",     "area",
                                         "(v2.1)",  "a",      "download", "keeps", "failing.", "Thanks!",
                                         "[again]", "1200",   "baud"};
    std::string text;
    int words = 0;
    for (std::size_t i = 0; text.size() < length; ++i) {
        text += kWords[i % (sizeof kWords / sizeof kWords[0])];
        ++words;
        text += enterEvery > 0 && words % enterEvery == 0 ? '\r' : ' ';
    }
    return text;
}

ChatConfig BenchConfig() {
    ChatConfig config;
    config.colorb = {9, 10, 11, 12, 13, 14, 3};
    config.colora = {1, 2, 4, 5, 6, 8, 12};
    return config;
}

// range(0): font mode; range(1): words per line ended by Enter (0: one long text, wrapped by the pane).
void BM_Typing(benchmark::State& state) {
    DiscardingHost host;
    const ChatConfig config = BenchConfig();
    ChatWindow pane = MakeCallerPane(config);
    const auto mode = static_cast<int16_t>(state.range(0));
    const std::string text = ChatText(1 << 16, static_cast<int>(state.range(1)));

    uint64_t lines = 0;
    uint64_t scrolls = 0;
    uint64_t typingAllocations = 0;
    for (auto _ : state) {
        const uint64_t allocationsBefore = e2e::Allocations();
        for (char key : text) {
            const int16_t line = pane.cursorLine;
            TypeKey(config, pane, static_cast<uint8_t>(key), mode);
            if (pane.cursorLine != line) {
                ++lines;
                if (pane.cursorLine < line) ++scrolls;
            }
        }
        typingAllocations += e2e::Allocations() - allocationsBefore;
    }
    const uint64_t typed = static_cast<uint64_t>(state.iterations()) * text.size();
    state.SetItemsProcessed(static_cast<int64_t>(typed));
    state.counters["allocs_per_char"] =
        benchmark::Counter(static_cast<double>(typingAllocations) / static_cast<double>(typed));
    state.counters["lines_per_scroll"] =
        benchmark::Counter(scrolls ? static_cast<double>(lines) / static_cast<double>(scrolls) : 0.0);
    benchmark::DoNotOptimize(sent);
}

BENCHMARK(BM_Typing)
    ->ArgNames({"mode", "wordsPerLine"})
    ->Args({1, 0})
    ->Args({3, 0})
    ->Args({1, 5})
    ->Args({3, 5});

}  // namespace
}  // namespace frundak
