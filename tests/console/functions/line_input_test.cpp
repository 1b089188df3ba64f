// The line input every prompt shares, and the text rules: which bytes a line keeps, what each rule
// changes, and what shows on the screen.
#include "functions/line_input.h"

#include <gtest/gtest.h>

#include "codec/key_decoder.h"
#include "codec/text.h"

namespace frundak::console {
namespace {

struct Typed {
    std::string line;
    std::string echo;
    LineEvent last = LineEvent::None;
};

Typed TypeKeys(const LineRules& rules, std::initializer_list<uint16_t> keys) {
    Typed typed;
    for (uint16_t key : keys) {
        const LineStep step = LineKey(typed.line, rules, key);
        typed.echo += step.echo;
        typed.last = step.event;
    }
    return typed;
}

TEST(LineInput, KeepsPrintableKeysAndEchoesWhatChanges) {
    constexpr LineRules kPlain{5};
    constexpr LineRules kEditing{5, true, true, true};
    const struct {
        const char* what;
        LineRules rules;
        std::initializer_list<uint16_t> keys;
        const char* line;
        const char* echo;
        LineEvent last;
    } cases[] = {
        {"Enter ends the line", kPlain, {'a', 'b', 13}, "ab", "ab", LineEvent::Entered},
        {"Backspace rubs out", kPlain, {8, 'a', 'b', 8, 'c'}, "ac", "ab\b \bc", LineEvent::Typed},
        {"control keys and DEL are no text", kPlain, {'a', 1, 27, 127, 9, 'b'}, "ab", "ab", LineEvent::Typed},
        {"DEL rubs out when the rules say", kEditing, {'a', 'b', 127}, "a", "ab\b \b", LineEvent::RubbedOut},
        {"ESC cancels when the rules say", kEditing, {'a', 27}, "", "a", LineEvent::Cancelled},
        {"Tab types a blank when the rules say", kEditing, {'a', 9, 'b'}, "a b", "a b", LineEvent::Typed},
        {"extended keys are no text", kPlain, {pc_key::kUp, 'a', pc_key::kAltH}, "a", "a", LineEvent::None},
        {"code page 437 letters are text", kPlain, {0x84, 0xFF}, "\x84\xFF", "\x84\xFF", LineEvent::Typed},
        {"a full line takes no more",
         kPlain,
         {'1', '2', '3', '4', '5', '6'},
         "12345",
         "12345",
         LineEvent::Full},
    };
    for (const auto& c : cases) {
        const Typed typed = TypeKeys(c.rules, c.keys);
        EXPECT_EQ(typed.line, c.line) << c.what;
        EXPECT_EQ(typed.echo, c.echo) << c.what;
        EXPECT_EQ(typed.last, c.last) << c.what;
    }
}

TEST(TextRules, DelIsAControlCharacterAndLetterCaseTouchesOnlyAscii) {
    for (int byte : {0x00, 0x1B, 0x1F, 0x7F}) EXPECT_FALSE(IsPrintable(static_cast<uint8_t>(byte))) << byte;
    for (int byte : {0x20, 0x7E, 0x80, 0xFF}) EXPECT_TRUE(IsPrintable(static_cast<uint8_t>(byte))) << byte;
    EXPECT_EQ(Printable("a\x1b[2J\x7f\x84"), "a?[2J?\x84");
    EXPECT_EQ(Upper("abz\x84!"), "ABZ\x84!");
    EXPECT_EQ(Lower("ABZ\x8E!"), "abz\x8E!");
    EXPECT_EQ(Trimmed("  a b  "), "a b");
    EXPECT_EQ(Trimmed("   "), "");
}

}  // namespace
}  // namespace frundak::console
