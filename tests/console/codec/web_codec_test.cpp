// The web call's codecs from bytes to values: the HTTP request head (strict, bounded), the WebSocket
// handshake's key and answer, the subprotocols, the plain subprotocol's text, and the server's end of a
// connection (messages, pings, closes, the size bound) on RFC 6455's own example frames.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/http_request.h"
#include "codec/sha1.h"
#include "codec/web_socket.h"

namespace frundak::console {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) out += static_cast<char>(value);
    return out;
}

// A client's frame, masked with the key of RFC 6455's examples (5.7).
std::string MaskedFrame(int opcode, std::string_view payload) {
    const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
    std::string frame{static_cast<char>(0x80 | opcode)};
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += Bytes({0x80 | 127, 0, 0, 0, 0});
        for (int shift = 24; shift >= 0; shift -= 8)
            frame += static_cast<char>((payload.size() >> shift) & 0xff);
    }
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

struct HeadCase {
    const char* name;
    std::string bytes;
    HttpHead state;
};

TEST(HttpHead, ParsesWhatBrowsersSendAndRefusesTheRest) {
    const HeadCase cases[] = {
        {"a GET", "GET /ws?x=1 HTTP/1.1\r\nHost: a:1\r\nUpgrade: websocket\r\n\r\n", HttpHead::Complete},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", HttpHead::Complete},
        {"not yet whole", "GET / HTTP/1.1\r\nHost: a", HttpHead::Incomplete},
        {"bare LF", "GET / HTTP/1.1\nHost: a\n\r\n\r\n", HttpHead::Malformed},
        {"folded line", "GET / HTTP/1.1\r\nHost: a\r\n  b\r\n\r\n", HttpHead::Malformed},
        {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", HttpHead::Malformed},
        {"absolute target", "GET http://a/ HTTP/1.1\r\n\r\n", HttpHead::Malformed},
        {"path with a space", "GET /a b HTTP/1.1\r\n\r\n", HttpHead::Malformed},
        {"other version", "GET / HTTP/2.0\r\n\r\n", HttpHead::Malformed},
        {"control byte", "GET / HTTP/1.1\r\nX: a\x01\r\n\r\n", HttpHead::Malformed},
        {"a NUL early", std::string("GET /\0", 6), HttpHead::Malformed},
        {"bare LF, not ended yet", "GET / HTTP/1.1\nHost: a\n", HttpHead::Malformed},
        {"bare LF as the end", "GET / HTTP/1.1\n\n", HttpHead::Malformed},
        {"bare CR", "GET / HTTP/1.1\r\nHost: a\rb", HttpHead::Malformed},
        {"a CR whose LF is on its way", "GET / HTTP/1.1\r", HttpHead::Incomplete},
        {"too long", "GET / HTTP/1.1\r\nX: " + std::string(kLongestHttpHead, 'a'), HttpHead::TooLarge},
    };
    for (const HeadCase& c : cases) EXPECT_EQ(ParseHttpHead(c.bytes).state, c.state) << c.name;
}

TEST(HttpHead, GivesTheHeadersInLowerCaseJoinedAndWhereTheHeadEnds) {
    const std::string head = "GET /ws?a HTTP/1.1\r\nConnection: keep-alive\r\nCONNECTION:  Upgrade \r\n\r\n";
    const HttpParse parse = ParseHttpHead(head + "rest");
    ASSERT_EQ(parse.state, HttpHead::Complete);
    EXPECT_EQ(parse.used, head.size());
    EXPECT_EQ(parse.request.Path(), "/ws");
    EXPECT_EQ(parse.request.Header("connection"), "keep-alive, Upgrade");
    EXPECT_TRUE(HeaderHasToken(*parse.request.Header("connection"), "upgrade"));
    EXPECT_FALSE(parse.request.Header("origin").has_value());
}

TEST(HttpHead, TakesNoMoreThanItsHeaders) {
    std::string head = "GET / HTTP/1.1\r\n";
    for (std::size_t i = 0; i <= kMostHttpHeaders; ++i) head += "X: y\r\n";
    EXPECT_EQ(ParseHttpHead(head + "\r\n").state, HttpHead::Malformed);
}

// FIPS 180's examples, and the lengths around the padding's edge (55, 56 and 64 bytes), against the
// digests that sha1sum gives.
TEST(Sha1, GivesTheStandardsDigests) {
    const auto hex = [](const std::array<uint8_t, 20>& digest) {
        std::string text;
        for (uint8_t byte : digest) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 15];
        }
        return text;
    };
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(Sha1(c.input)), c.digest) << c.input.size() << " bytes";
}

// RFC 2202's HMAC-SHA-1 cases: a short key, a key of the block's length and one longer than a block
// (hashed first).
TEST(Sha1, GivesRfc2202sHmacs) {
    const auto hex = [](const std::array<uint8_t, 20>& digest) {
        std::string text;
        for (uint8_t byte : digest) {
            text += "0123456789abcdef"[byte >> 4];
            text += "0123456789abcdef"[byte & 15];
        }
        return text;
    };
    EXPECT_EQ(hex(HmacSha1(std::string(20, '\x0b'), "Hi There")), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hex(HmacSha1("Jefe", "what do ya want for nothing?")),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(
        hex(HmacSha1(std::string(64, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "070a98992c4c1a83474cb780fc564608df3cf503");
    EXPECT_EQ(
        hex(HmacSha1(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "aa4ae5e15272d00e95705637ce8a3b55ed402112");
}

TEST(WebSocketHandshake, AnswersTheKeyAsTheRfcExampleDoes) {
    EXPECT_TRUE(IsWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
    EXPECT_EQ(WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    for (const char* bad :
         {"", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25jZR==", "dGhlIHNhbXBsZSBub25j*Q=="}) {
        EXPECT_FALSE(IsWebSocketKey(bad)) << bad;
    }
}

TEST(WebSocketHandshake, ChoosesTheFirstSubprotocolItSpeaks) {
    EXPECT_EQ(ChooseWebProtocol(std::nullopt), WebProtocol::Telnet);
    EXPECT_EQ(ChooseWebProtocol("chat, plain, binary"), WebProtocol::Plain);
    EXPECT_EQ(ChooseWebProtocol("binary"), WebProtocol::Binary);
    EXPECT_EQ(ChooseWebProtocol("telnet"), WebProtocol::Telnet);
    EXPECT_EQ(ChooseWebProtocol("chat, Telnet"), std::nullopt);  // names are compared exactly
}

TEST(PlainText, CarriesEachByteAsItsCodePoint) {
    const std::string bytes = Bytes({'A', 0x00, 0x7f, 0x80, 0xb0, 0xdb, 0xff});
    const std::string text = BytesToPlainText(bytes);
    EXPECT_EQ(text, Bytes({'A', 0x00, 0x7f, 0xc2, 0x80, 0xc2, 0xb0, 0xc3, 0x9b, 0xc3, 0xbf}));
    EXPECT_EQ(PlainTextToBytes(text), bytes);
    // Past U+00FF a character, by the one rule: its code page 437 byte, a look-alike, or '?'; never
    // the control byte of a glyph (← is no ESC).
    EXPECT_EQ(PlainTextToBytes("█—←😀"), "\xdb-<-?");
    EXPECT_EQ(PlainTextToBytes("a\xc3"), "a?");  // cut short
}

TEST(WebSocketStream, TakesMessagesOfEitherKindWhateverTheSplit) {
    for (WebProtocol protocol : {WebProtocol::Binary, WebProtocol::Plain}) {
        WebSocketStream stream(protocol);
        const std::string frames = MaskedFrame(0x1, "Hello") + MaskedFrame(0x2, Bytes({0xb0, 0x0d}));
        for (char byte : frames) stream.Receive(std::string_view(&byte, 1));
        EXPECT_EQ(stream.TakeData(), "Hello" + Bytes({0xb0, 0x0d}));
        EXPECT_EQ(stream.FramesReceived(), 2u);
        EXPECT_FALSE(stream.Closed());
    }
}

TEST(WebSocketStream, SendsBinaryOrPlainMessagesUnmasked) {
    WebSocketStream binary(WebProtocol::Binary);
    binary.Send(Bytes({'H', 0xdb}));
    EXPECT_EQ(binary.TakeOutput(), Bytes({0x82, 0x02, 'H', 0xdb}));
    WebSocketStream plain(WebProtocol::Plain);
    plain.Send(Bytes({'H', 0xdb}));
    EXPECT_EQ(plain.TakeOutput(), Bytes({0x81, 0x03, 'H', 0xc3, 0x9b}));
    EXPECT_EQ(WebSocketMessageFrame(WebProtocol::Plain, Bytes({0xdb})), Bytes({0x81, 0x02, 0xc3, 0x9b}));
    EXPECT_EQ(WebSocketCloseFrame(kWebCloseTryAgainLater, "busy"),
              Bytes({0x88, 0x06, 0x03, 0xf5, 'b', 'u', 's', 'y'}));
}

TEST(WebSocketStream, AnswersAPingAndACloseWithFramesOfItsOwn) {
    WebSocketStream stream(WebProtocol::Binary);
    stream.Receive(MaskedFrame(0x9, "hi"));
    EXPECT_EQ(stream.TakeOutput(), "");  // no message: the pong is the stream's own
    EXPECT_EQ(stream.TakeOwnFrame(), Bytes({0x8a, 0x02, 'h', 'i'}));
    EXPECT_EQ(stream.TakeOwnFrame(), "");
    stream.Receive(MaskedFrame(0x8, Bytes({0x03, 0xe9})));  // 1001, going away: a tab closed
    EXPECT_EQ(stream.TakeOwnFrame().substr(0, 1), Bytes({0x88}));
    EXPECT_EQ(stream.CloseCodeReceived(), kWebCloseGoingAway);
    EXPECT_TRUE(stream.Closed());
}

// A peer that pings and never reads is owed one pong, the one for its newest ping (RFC 6455, 5.5.3).
TEST(WebSocketStream, OwesOnePongHoweverManyPingsComeAndNothingBesideAClose) {
    WebSocketStream stream(WebProtocol::Binary);
    std::string pings;
    for (int i = 0; i < 2000; ++i)
        pings += MaskedFrame(0x9, std::string(124, 'p') + static_cast<char>('a' + i % 26));
    for (std::size_t at = 0; at < pings.size(); at += 4096)
        stream.Receive(std::string_view(pings).substr(at, 4096));
    EXPECT_EQ(stream.OwedBytes(), 127u);
    EXPECT_EQ(stream.TakeOwnFrame(),
              Bytes({0x8a, 125}) + std::string(124, 'p') + static_cast<char>('a' + 1999 % 26));
    EXPECT_EQ(stream.OwedBytes(), 0u);

    stream.Receive(MaskedFrame(0x9, "x"));
    stream.Ping();
    stream.Close(kWebCloseNormal, "The call has ended");
    EXPECT_EQ(stream.TakeOwnFrame(), WebSocketCloseFrame(kWebCloseNormal, "The call has ended"));
    EXPECT_EQ(stream.TakeOwnFrame(), "");  // after its close the server sends nothing (RFC 6455, 5.5.1)
    stream.Receive(MaskedFrame(0x9, "y"));
    EXPECT_EQ(stream.OwedBytes(), 0u);
}

TEST(WebSocketStream, ClosesOnAMessageOverTheBoundAndOnAnUnmaskedFrame) {
    WebSocketStream large(WebProtocol::Binary);
    large.Receive(MaskedFrame(0x2, std::string(kLargestWebMessage + 1, 'x')));
    const std::string answer = large.TakeOwnFrame();
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ(answer.substr(0, 4), Bytes({0x88, 0x02, 0x03, 0xf1}));  // 1009, too big
    EXPECT_EQ(large.TakeData(), "");

    WebSocketStream unmasked(WebProtocol::Binary);
    unmasked.Receive(Bytes({0x82, 0x01, 'x'}));
    EXPECT_EQ(unmasked.TakeData(), "");
    EXPECT_EQ(unmasked.TakeOwnFrame().substr(0, 4), Bytes({0x88, 0x02, 0x03, 0xea}));  // 1002, protocol error
}

}  // namespace
}  // namespace frundak::console
