// The key decoder: never stuck (once its time has run out it waits for nothing), and nothing but the PC
// keys it documents comes out.
#include <algorithm>
#include <chrono>

#include "codec/key_decoder.h"
#include "fuzz_support.h"

namespace {

using namespace frundak::console;

bool DocumentedExtended(uint16_t code) {
    if (code >= pc_key::kF1 && code <= 0x4400 && (code & 0xFF) == 0) return true;  // F1 .. F10
    for (uint16_t key : {pc_key::kHome, pc_key::kUp, pc_key::kPageUp, pc_key::kLeft, pc_key::kRight,
                         pc_key::kEnd, pc_key::kDown, pc_key::kPageDown, pc_key::kInsert, pc_key::kDelete}) {
        if (code == key) return true;
    }
    for (uint8_t letter = 'A'; letter <= 'Z'; ++letter) {
        if (code == AltLetterCode(letter)) return true;
    }
    return false;
}

bool Documented(const DecodedKey& key) {
    switch (key.kind) {
        case DecodedKey::Kind::Character:
            return key.code >= 1 && key.code <= 0xFF && key.code != 0x7F;  // DEL arrives as Backspace
        case DecodedKey::Kind::Extended:
            return DocumentedExtended(key.code);
        case DecodedKey::Kind::CursorReport:
            return key.code == 0 && key.row >= 0 && key.row <= 9999 && key.column >= 0 && key.column <= 9999;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::fuzz;
    const Steered input = Steer(data, size);
    const bool utf8 = (input.steer & 1) != 0;
    const auto step = std::chrono::milliseconds(input.steer >> 1);  // 0 .. 127 ms between bytes
    KeyDecoder decoder(kCallerEscTimeout, utf8);
    std::vector<DecodedKey> keys;
    KeyClock::time_point now{};
    for (unsigned char byte : input.bytes) {
        decoder.Feed(byte, now, keys);
        now += step;
    }
    decoder.Tick(now + std::chrono::hours(1), keys);
    Require(!decoder.Deadline().has_value(), "never stuck once the time has run out");
    Require(std::all_of(keys.begin(), keys.end(), Documented), "only documented PC codes");
    return 0;
}
