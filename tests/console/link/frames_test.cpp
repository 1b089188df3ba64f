// The link's framing from messages to bytes and back: every message whole and split at every position,
// and the frames that end a connection.
#include "link/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frundak::console::link {
namespace {

// Default-made messages stand beside filled ones to cover empty texts. The Output text holds a
// zero byte, so its length of 12 is given outright, and Key{0x2E00} has a low byte of zero.
std::vector<Message> EveryMessage() {
    return {
        Hello{3, "Anna \x8E", "192.0.2.7:4411", Charset::Utf8, NodeState::Paging, "help me", 754},
        Hello{},
        Screen{"\x1b[2J\x1b[1;1Hhello"},
        Output{std::string("\x1b[1;31mred\x00\xFF", 12)},
        Output{},
        StateChange{NodeState::Chat, ""},
        StateChange{NodeState::Paging, "the printer is on fire"},
        Tone{880, 125},
        Bell{},
        Keyboard{true},
        Keyboard{false},
        Key{'a'},
        Key{0x2E00},
        Attach{},
        Detach{},
        SysopAvailability{Availability::Away},
        SysopAvailability{Availability::Available},
        SysopAvailability{Availability::ByTheHours},
        Notice{"Keys held back \xAF"},
        Notice{},
    };
}

std::string EncodeAll(const std::vector<Message>& messages) {
    std::string bytes;
    // EncodeFrame appends here, so the frames lie back to back with nothing between them.
    for (const Message& message : messages) EncodeFrame(message, bytes);
    return bytes;
}

TEST(Frames, DecodeWhatWasEncodedWhateverTheSplit) {
    const std::vector<Message> messages = EveryMessage();
    const std::string bytes = EncodeAll(messages);
    // Both ends are included: at 0 and at bytes.size() one of the two feeds is empty. In between,
    // the decoder has to carry a cut header or payload over to the next feed.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
        FrameDecoder decoder;
        std::vector<Message> out;
        ASSERT_TRUE(decoder.Feed(std::string_view(bytes).substr(0, split), out));
        ASSERT_TRUE(decoder.Feed(std::string_view(bytes).substr(split), out));
        ASSERT_EQ(out, messages) << "split at " << split;
    }
    FrameDecoder byteByByte;
    std::vector<Message> out;
    for (char byte : bytes) ASSERT_TRUE(byteByByte.Feed(std::string_view(&byte, 1), out));
    EXPECT_EQ(out, messages);
}

TEST(Frames, TheLargestPayloadPassesAndALongerOutputIsCut) {
    const std::string largest(kMaxPayload, 'x');
    FrameDecoder decoder;
    std::vector<Message> out;
    ASSERT_TRUE(decoder.Feed(EncodeFrame(Output{largest}), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<Output>(out[0]).dosBytes.size(), kMaxPayload);

    out.clear();
    // The encoder drops the extra byte; sent whole, the frame would pass the bound and end the
    // connection at the decoder.
    ASSERT_TRUE(decoder.Feed(EncodeFrame(Output{largest + "y"}), out));
    EXPECT_EQ(std::get<Output>(out.at(0)).dosBytes, largest);
}

TEST(Frames, AStateThisSideDoesNotKnowIsKeptAsItCame) {
    FrameDecoder decoder;
    std::vector<Message> out;
    // Type 4, then a big-endian length of 3, then the payload: state 0x2A, which is 42, and a
    // two-byte reason length of 0.
    ASSERT_TRUE(decoder.Feed(std::string("\x04\x00\x00\x00\x03\x2A\x00\x00", 8), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(std::get<StateChange>(out[0]).state, static_cast<NodeState>(42));
    EXPECT_EQ(StateName(std::get<StateChange>(out[0]).state), "unknown");
}

TEST(Frames, ABadFrameEndsTheConnection) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The length bytes 00 04 00 01 make 262145. No payload follows, so the decoder must refuse on
    // these five bytes and not wait for more.
    const std::string tooLong = std::string("\x03\x00\x04\x00\x01", 5);  // 256 KiB + 1
    // Lengths are passed with the literals because they contain zero bytes. In the reason case the
    // payload is 03 00 09: state 3 and a reason of 9 bytes, with none left in the frame.
    const Case cases[] = {
        {"longer than the bound, known from the header alone", tooLong},
        {"an unknown type", std::string("\x63\x00\x00\x00\x00", 5)},
        {"type zero", std::string("\x00\x00\x00\x00\x00", 5)},
        {"a key one byte short", std::string("\x10\x00\x00\x00\x01\x41", 6)},
        {"a key with a byte too many", std::string("\x10\x00\x00\x00\x03\x00\x41\x00", 8)},
        {"a bell with a payload", std::string("\x06\x00\x00\x00\x01\x00", 6)},
        {"a reason longer than its frame", std::string("\x04\x00\x00\x00\x03\x03\x00\x09", 8)},
        {"a keyboard flag of 2", std::string("\x07\x00\x00\x00\x01\x02", 6)},
        {"a hello cut short", std::string("\x01\x00\x00\x00\x02\x00\x01", 7)},
        {"an availability past the last", std::string("\x13\x00\x00\x00\x01\x03", 6)},
    };
    for (const Case& c : cases) {
        FrameDecoder decoder;
        std::vector<Message> out;
        // A good frame goes first, to show that messages decoded before the fault stay in out.
        EXPECT_TRUE(decoder.Feed(EncodeFrame(Bell{}), out)) << c.what;
        EXPECT_FALSE(decoder.Feed(c.bytes, out)) << c.what;
        EXPECT_TRUE(decoder.Failed()) << c.what;
        EXPECT_FALSE(decoder.Error().empty()) << c.what;
        // What comes after a bad frame is never read as frames.
        EXPECT_FALSE(decoder.Feed(EncodeFrame(Key{'x'}), out)) << c.what;
        // One Bell and nothing more: neither the bad frame nor the valid Key after it may add a
        // message.
        EXPECT_EQ(out, std::vector<Message>{Bell{}}) << c.what;
    }
}

}  // namespace
}  // namespace frundak::console::link
