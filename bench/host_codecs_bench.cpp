// The console host's hot paths: the screen codec on a chat screen's bytes, the key decoder on typing.
#include <benchmark/benchmark.h>

#include <string>

#include "codec/dos_screen.h"
#include "codec/key_decoder.h"

namespace {

using namespace frundak::console;

// One typed character as the chat draws it: position, colour, the byte.
const std::string kTypedKey = "\x1b[15;12H\x1b[0;36mx";
const std::string kFrameLine =
    "\x1b[0;34m\xda\xc4\xc4\xc4\xc4\x1b[1m\xc4\xc4\xc4\xc4\xc4\xc4\xc4\x1b[0;37m\xc4\xc4\xc4\xbf\n";

void EncodeTypedKeysForUtf8(benchmark::State& state) {
    DosScreenCodec codec(Charset::Utf8);
    std::string out;
    for (auto _ : state) {
        out.clear();
        codec.Encode(kTypedKey, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EncodeTypedKeysForUtf8);

void EncodeFrameLinesForUtf8(benchmark::State& state) {
    DosScreenCodec codec(Charset::Utf8);
    std::string out;
    for (auto _ : state) {
        out.clear();
        codec.Encode(kFrameLine, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameLine.size()));
}
BENCHMARK(EncodeFrameLinesForUtf8);

void DecodeTypedText(benchmark::State& state) {
    KeyDecoder decoder(kCallerEscTimeout, true);
    const std::string text = "hello there, how are you today? \x1b[A";
    std::vector<DecodedKey> keys;
    const auto now = KeyClock::now();
    for (auto _ : state) {
        keys.clear();
        for (unsigned char byte : text) decoder.Feed(byte, now, keys);
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(DecodeTypedText);

}  // namespace
