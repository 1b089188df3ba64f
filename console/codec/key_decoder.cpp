#include "codec/key_decoder.h"

#include "codec/csi_params.h"

namespace frundak::console {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBackspace = 8;
constexpr char32_t kUnreadable = '?';  // what a caller's bytes that are no UTF-8 type
constexpr std::size_t kMaxParams = 16;

// Scan codes of the letters A..Z on the PC keyboard.
constexpr uint8_t kLetterScanCodes[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

constexpr uint16_t FunctionKey(int number) {
    return static_cast<uint16_t>(pc_key::kF1 + ((number - 1) << 8));
}

// The "ESC [ n ~" keys of xterm and the VT terminals, by n.
uint16_t TildeKey(int number) {
    switch (number) {
        case 1:
        case 7:
            return pc_key::kHome;
        case 2:
            return pc_key::kInsert;
        case 3:
            return pc_key::kDelete;
        case 4:
        case 8:
            return pc_key::kEnd;
        case 5:
            return pc_key::kPageUp;
        case 6:
            return pc_key::kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return FunctionKey(number - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return FunctionKey(number - 11);
        default:
            return 0;
    }
}

// The keys that end in a letter, after "ESC [" or "ESC O".
uint16_t LetterKey(uint8_t final) {
    switch (final) {
        case 'A':
            return pc_key::kUp;
        case 'B':
            return pc_key::kDown;
        case 'C':
            return pc_key::kRight;
        case 'D':
            return pc_key::kLeft;
        case 'H':
            return pc_key::kHome;
        case 'F':
            return pc_key::kEnd;
        case 'P':
            return FunctionKey(1);
        case 'Q':
            return FunctionKey(2);
        case 'R':
            return FunctionKey(3);
        case 'S':
            return FunctionKey(4);
        default:
            return 0;
    }
}

DecodedKey Character(uint16_t code) { return DecodedKey{DecodedKey::Kind::Character, code}; }
DecodedKey Extended(uint16_t code) { return DecodedKey{DecodedKey::Kind::Extended, code}; }

}  // namespace

uint16_t AltLetterCode(uint8_t letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<uint8_t>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return 0;
    return static_cast<uint16_t>(kLetterScanCodes[letter - 'A'] << 8);
}

KeyDecoder::KeyDecoder(std::chrono::milliseconds timeout, bool utf8Input)
    : escTimeout(timeout), utf8(utf8Input) {}

std::optional<KeyClock::time_point> KeyDecoder::Deadline() const {
    if (state == State::Ground) return std::nullopt;
    return escapeTime + escTimeout;
}

void KeyDecoder::Tick(KeyClock::time_point now, std::vector<DecodedKey>& out) {
    if (state == State::Ground || now - escapeTime < escTimeout) return;
    if (state == State::Escape) out.push_back(Character(kEsc));            // a lone ESC
    if (state == State::Ss3) out.push_back(Extended(AltLetterCode('O')));  // ESC O was Alt-O
    state = State::Ground;                                                 // a CSI cut short is dropped
}

void KeyDecoder::Feed(uint8_t byte, KeyClock::time_point now, std::vector<DecodedKey>& out) {
    Tick(now, out);
    switch (state) {
        case State::Ground:
            if (byte == kEsc) escapeTime = now;
            Ground(byte, out);
            return;
        case State::Escape:
            if (byte == '[') {
                state = State::Csi;
                params.clear();
            } else if (byte == 'O') {
                state = State::Ss3;
            } else if (uint16_t alt = AltLetterCode(byte)) {
                out.push_back(Extended(alt));
                state = State::Ground;
            } else if (byte == ']') {
                state = State::Osc;
            } else if (byte == kEsc) {
                out.push_back(Character(kEsc));  // the first of two ESCs was a key of its own
                escapeTime = now;
            } else if (byte >= 0x20 && byte <= 0x7E) {
                state = State::Ground;  // Alt and a key that has no PC code, or a two-byte sequence
            } else {
                out.push_back(Character(kEsc));
                state = State::Ground;
                Ground(byte, out);
            }
            return;
        case State::Osc:
            // An operating-system command runs to BEL or to ESC (of the string terminator ESC \).
            if (byte == 0x07) state = State::Ground;
            if (byte == kEsc) {
                state = State::Escape;
                escapeTime = now;
            }
            return;
        case State::Ss3:
            state = State::Ground;
            if (uint16_t key = LetterKey(byte)) out.push_back(Extended(key));
            return;
        case State::Csi:
            // The Linux console sends F1..F5 as "ESC [ [ A" .. "ESC [ [ E".
            if (byte == '[' && params.empty()) {
                params.push_back('[');  // params is empty here
            } else if (byte >= 0x40 && byte <= 0x7E) {
                state = State::Ground;
                FinishCsi(byte, out);
            } else if (byte >= 0x20 && byte <= 0x3F) {
                if (params.size() < kMaxParams) params += static_cast<char>(byte);
            } else {
                state = State::Ground;  // broken off: dropped, and the byte counts on its own
                Ground(byte, out);
            }
            return;
    }
}

void KeyDecoder::Ground(uint8_t byte, std::vector<DecodedKey>& out) {
    if (!utf8) {
        Key(byte, out);
        return;
    }
    for (char32_t codePoint : utf8Decoder.Feed(byte)) Key(codePoint, out);
}

void KeyDecoder::Key(char32_t codePoint, std::vector<DecodedKey>& out) {
    if (codePoint == kEsc) {
        state = State::Escape;
        return;
    }
    if (codePoint == 0x7F) codePoint = kBackspace;
    if (codePoint == 0) return;  // NUL is never a key
    if (codePoint == kReplacementCharacter) {
        codePoint = kUnreadable;
    } else if (utf8 && codePoint >= 0x80) {
        // By the one rule: a look-alike or '?', never a control byte (the glyph ← is no ESC).
        std::string typed;
        AppendCp437(typed, codePoint);
        for (char byte : typed) out.push_back(Character(static_cast<uint8_t>(byte)));
        return;
    }
    out.push_back(Character(static_cast<uint16_t>(codePoint)));
}

void KeyDecoder::FinishCsi(uint8_t final, std::vector<DecodedKey>& out) {
    if (params == "[") {
        if (final >= 'A' && final <= 'E') out.push_back(Extended(FunctionKey(final - 'A' + 1)));
        return;
    }
    const CsiNumbers numbers = ParseCsiNumbers(params);
    if (!numbers.plain) return;  // private or intermediate bytes: a sequence this decoder does not know
    if (final == 'R' && numbers.count == 2) {
        out.push_back(DecodedKey{DecodedKey::Kind::CursorReport, 0, numbers.values[0], numbers.values[1]});
        return;
    }
    uint16_t key = final == '~' ? TildeKey(numbers.values[0]) : LetterKey(final);
    if (key != 0) out.push_back(Extended(key));  // modifiers ("1;5") are ignored
}

}  // namespace frundak::console
