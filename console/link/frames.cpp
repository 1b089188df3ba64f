#include "link/frames.h"

#include <algorithm>
#include <optional>

namespace frundak::console::link {
namespace {

enum FrameType : uint8_t {
    kHello = 1,
    kScreen = 2,
    kOutput = 3,
    kState = 4,
    kTone = 5,
    kBell = 6,
    kKeyboard = 7,
    kStatusRow = 8,
    kNotice = 9,
    kKey = 16,
    kAttach = 17,
    kDetach = 18,
    kAvailability = 19,
};

constexpr std::size_t kMaxText = 0xFFFF;

void PutNumber(std::string& out, uint32_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

void PutText(std::string& out, std::string_view text) {
    text = text.substr(0, kMaxText);
    PutNumber(out, static_cast<uint32_t>(text.size()), 2);
    out += text;
}

// Reads a payload front to back; any read past its end marks it bad.
struct Reader {
    std::string_view rest;
    bool ok = true;

    uint32_t Number(int bytes) {
        if (rest.size() < static_cast<std::size_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<uint8_t>(rest[i]);
        rest.remove_prefix(static_cast<std::size_t>(bytes));
        return value;
    }
    std::string Text() {
        const uint32_t length = Number(2);
        if (!ok || rest.size() < length) {
            ok = false;
            return {};
        }
        std::string text(rest.substr(0, length));
        rest.remove_prefix(length);
        return text;
    }
    // A state this side does not know (a newer node's) is kept as it came: the list shows it unknown.
    NodeState State() { return static_cast<NodeState>(Number(1)); }
    bool Done() const { return ok && rest.empty(); }
};

struct PayloadWriter {
    std::string& out;

    void operator()(const Hello& hello) {
        PutNumber(out, static_cast<uint32_t>(hello.node), 2);
        PutText(out, hello.callerName);
        PutText(out, hello.callerAddress);
        PutNumber(out, hello.callerCharset == Charset::Utf8 ? 1 : 0, 1);
        PutNumber(out, static_cast<uint32_t>(hello.state), 1);
        PutText(out, hello.reason);
        PutNumber(out, hello.onlineSeconds, 4);
    }
    void operator()(const Screen& screen) { out += screen.terminalBytes; }
    void operator()(const Output& output) { out += output.dosBytes; }
    void operator()(const StateChange& change) {
        PutNumber(out, static_cast<uint32_t>(change.state), 1);
        PutText(out, change.reason);
    }
    void operator()(const Tone& tone) {
        PutNumber(out, tone.hz, 2);
        PutNumber(out, tone.ms, 2);
    }
    void operator()(const Keyboard& keyboard) { PutNumber(out, keyboard.held ? 1 : 0, 1); }
    void operator()(const Key& key) { PutNumber(out, key.code, 2); }
    void operator()(const Bell&) {}
    void operator()(const Attach&) {}
    void operator()(const Detach&) {}
    void operator()(const StatusRow& row) { PutText(out, row.text); }
    void operator()(const Notice& notice) { PutText(out, notice.text); }
    void operator()(const SysopAvailability& sysop) {
        PutNumber(out, static_cast<uint32_t>(sysop.availability), 1);
    }
};

constexpr uint8_t kTypes[] = {kHello, kScreen, kOutput, kState,     kTone,         kBell,  kKeyboard,
                              kKey,   kAttach, kDetach, kStatusRow, kAvailability, kNotice};

std::optional<Message> ParsePayload(uint8_t type, std::string_view payload) {
    Reader in{payload};
    Message message;
    switch (type) {
        case kHello: {
            Hello hello;
            hello.node = static_cast<int>(in.Number(2));
            hello.callerName = in.Text();
            hello.callerAddress = in.Text();
            const uint32_t charset = in.Number(1);
            if (charset > 1) in.ok = false;
            hello.callerCharset = charset == 1 ? Charset::Utf8 : Charset::Cp437;
            hello.state = in.State();
            hello.reason = in.Text();
            hello.onlineSeconds = in.Number(4);
            message = std::move(hello);
            break;
        }
        case kScreen:
            return Screen{std::string(payload)};
        case kOutput:
            return Output{std::string(payload)};
        case kState: {
            StateChange change;
            change.state = in.State();
            change.reason = in.Text();
            message = std::move(change);
            break;
        }
        case kTone: {
            Tone tone;
            tone.hz = static_cast<uint16_t>(in.Number(2));
            tone.ms = static_cast<uint16_t>(in.Number(2));
            message = tone;
            break;
        }
        case kKeyboard: {
            const uint32_t held = in.Number(1);
            if (held > 1) in.ok = false;
            message = Keyboard{held == 1};
            break;
        }
        case kKey:
            message = Key{static_cast<uint16_t>(in.Number(2))};
            break;
        case kBell:
            message = Bell{};
            break;
        case kAttach:
            message = Attach{};
            break;
        case kDetach:
            message = Detach{};
            break;
        case kStatusRow:
            message = StatusRow{in.Text()};
            break;
        case kNotice:
            message = Notice{in.Text()};
            break;
        case kAvailability: {
            const uint32_t value = in.Number(1);
            if (value > static_cast<uint32_t>(Availability::Away)) in.ok = false;
            message = SysopAvailability{static_cast<Availability>(value)};
            break;
        }
        default:
            return std::nullopt;
    }
    if (!in.Done()) return std::nullopt;
    return message;
}

}  // namespace

void EncodeFrame(const Message& message, std::string& out) {
    const std::size_t start = out.size();
    out += static_cast<char>(kTypes[message.index()]);
    out.append(4, '\0');
    std::visit(PayloadWriter{out}, message);
    std::size_t length = out.size() - start - kFrameHeader;
    if (length > kMaxPayload) {
        out.resize(start + kFrameHeader + kMaxPayload);
        length = kMaxPayload;
    }
    for (int i = 0; i < 4; ++i)
        out[start + 1 + static_cast<std::size_t>(i)] = static_cast<char>(length >> (24 - 8 * i));
}

std::string EncodeFrame(const Message& message) {
    std::string out;
    EncodeFrame(message, out);
    return out;
}

bool FrameDecoder::Feed(std::string_view bytes, std::vector<Message>& out) {
    if (Failed()) return false;
    pending.append(bytes);
    return Complete(out);
}

bool FrameDecoder::Complete(std::vector<Message>& out) {
    std::size_t at = 0;
    while (pending.size() - at >= kFrameHeader) {
        const auto type = static_cast<uint8_t>(pending[at]);
        uint32_t length = 0;
        for (std::size_t i = 1; i < kFrameHeader; ++i)
            length = length << 8 | static_cast<uint8_t>(pending[at + i]);
        if (length > kMaxPayload) {
            error = "a frame of " + std::to_string(length) + " bytes, more than the link allows";
            break;
        }
        if (pending.size() - at - kFrameHeader < length) break;
        auto message = ParsePayload(type, std::string_view(pending).substr(at + kFrameHeader, length));
        if (!message) {
            error = "a malformed frame of type " + std::to_string(type);
            break;
        }
        out.push_back(std::move(*message));
        at += kFrameHeader + length;
    }
    if (Failed()) {
        pending.clear();
        return false;
    }
    pending.erase(0, at);
    return true;
}

}  // namespace frundak::console::link
