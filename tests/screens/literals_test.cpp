// The fixed lines of the chat screen go out byte for byte as they are written here: in readable form,
// box characters as their Unicode look-alikes, turned into code page 437 for the comparison.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "codec/cp437.h"
#include "host/chat_config.h"
#include "screens/frames.h"
#include "screens/logo.h"
#include "term/screen.h"
#include "test_host.h"

namespace frundak {
namespace {

using testing::TestHost;

std::string Cp437(std::string_view utf8) {
    std::string bytes;
    console::Utf8Decoder decoder;
    for (unsigned char byte : utf8) {
        for (char32_t codePoint : decoder.Feed(byte)) {
            const int cp437 = console::UnicodeToCp437(codePoint);
            EXPECT_GE(cp437, 0) << "no code page 437 byte for U+" << std::hex << static_cast<int>(codePoint);
            bytes += static_cast<char>(cp437);
        }
    }
    return bytes;
}

constexpr std::string_view kFrameLines[] = {
    "\x1b[0;34m┌────\x1b[1m───────\x1b[0;37m──────\x1b[1m───\x1b[0;37m─────\x1b[1;34m──────\x1b[0;34m───────"
    "\x1b[1m──────\x1b[0;37m─\x1b[1m──\x1b[0;37m───\x1b[1;34m─────\x1b[0;34m────\x1b[1m────\x1b[0;37m────"
    "\x1b[1m───\x1b[0;37m────\x1b[1;34m──\x1b[0;34m─┐",
    "└─\x1b[37m───\x1b[1m────\x1b[0;37m───\x1b[1;34m──────\x1b[0;34m──────\x1b[1m─\x1b[0;34m─\x1b[1m───"
    "\x1b[0;37m──\x1b[1m──\x1b[0;37m──\x1b[1;34m─────\x1b[0;34m────\x1b[1m──────\x1b[0;37m───\x1b[1m───"
    "\x1b[0;37m───\x1b[1;34m────\x1b[0;34m─────\x1b[1m──\x1b[0;37m───\x1b[1m────\x1b[0;37m─┘\n",
    "\x1b[34m┌───\x1b[0;34m──────\x1b[1m──\x1b[0;37m─────\x1b[1m────\x1b[0;37m─────\x1b[1;34m────────"
    "\x1b[0;34m─────\x1b[1m──────\x1b[0;37m─\x1b[1m──\x1b[0;37m─\x1b[1;34m─────\x1b[0;34m─────\x1b[1m─────"
    "\x1b[0;37m───\x1b[1m────\x1b[0;37m───\x1b[1;34m──\x1b[0;34m──┐",
    "└─────\x1b[1m──\x1b[0;34m──\x1b[1m──\x1b[0;37m──────\x1b[1m───\x1b[0;37m─────\x1b[1;34m──────"
    "\x1b[0;34m───────\x1b[1m──────\x1b[0;37m─\x1b[1m──\x1b[0;37m─\x1b[1;34m──────\x1b[0;34m────\x1b[1m─────"
    "\x1b[0;37m───\x1b[1m────\x1b[0;37m───\x1b[1;34m───\x1b[0;34m─┘",
};

constexpr std::string_view kStatusBar =
    " \x1b[1;30m░▒▓█\x1b[47m▓▒░ \x1b[0;34;47m[\x1b[1mTAB\x1b[0;34;47m]\x1b[1;30m CHaNGe FoNT    "
    "\x1b[0;34;47m[\x1b[1mCTRL-C\x1b[0;34;47m]\x1b[1;30m CLeaR WiNDoW    \x1b[0;34;47m[\x1b[1mCTRL-R"
    "\x1b[0;34;47m]\x1b[1;30m ReDRaW ░▒▓\x1b[40m█▓▒░";

ChatConfig Config() {
    ChatConfig config;
    config.delay = 1;
    return config;
}

TEST(ChatScreenLiterals, TheFourFrameLinesGoOutByteForByte) {
    TestHost host;
    ClearScreen();
    DrawChatFrames(Config(), "Sysop");
    for (std::string_view line : kFrameLines) {
        EXPECT_NE(host.localOutput.find(Cp437(line)), std::string::npos) << line;
    }
}

TEST(ChatScreenLiterals, TheFinishedStatusBarGoesOutByteForByteAfterTheAnimation) {
    TestHost host;
    PlayLogo(Config());
    const std::string expected = "\x1b[13;1H" + Cp437(kStatusBar);
    ASSERT_GE(host.localOutput.size(), expected.size());
    EXPECT_EQ(host.localOutput.substr(host.localOutput.size() - expected.size()), expected);
}

}  // namespace
}  // namespace frundak
