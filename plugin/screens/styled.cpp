// Styled text. A font mode decides how letters are transformed and how characters are coloured; the
// pane lines always hold the text as typed and the style is applied here, on the way out. Every byte of
// pane text is sent with HostPutChar, so nothing typed is ever read as a format.
#include "screens/styled.h"

#include <cstring>

#include "host/host.h"
#include "term/screen.h"

namespace frundak {
namespace {

// The fade-in of a freshly typed character: dark grey, light grey, then white.
constexpr int16_t kFadeSteps[3] = {8, 7, 15};

// The colour class of a byte, as an index into a ColourSet (class 1 is entry 0).
constexpr int kUpperClass = 0;
constexpr int kLowerClass = 1;
constexpr int kDigitClass = 2;
constexpr int kStopClass = 3;
constexpr int kBracketClass = 4;
constexpr int kOtherClass = 5;
constexpr int kHighClass = 6;

// The eight brackets of colour class 5, and the vowels (Y among them) of modes 3 and 5.
constexpr char kBrackets[] = "()<>[]{}";
constexpr char kVowels[] = "AEIOUY";

bool IsBracket(uint8_t ch) { return std::memchr(kBrackets, ch, sizeof kBrackets - 1) != nullptr; }

uint8_t UpperCase(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch; }

// Modes 3 and 5: consonants upper case, vowels lower case.
uint8_t ConsonantsUp(uint8_t ch) {
    const uint8_t upper = UpperCase(ch);
    const bool vowel = std::memchr(kVowels, upper, sizeof kVowels - 1) != nullptr;
    return vowel ? static_cast<uint8_t>(upper - 'A' + 'a') : upper;
}

uint8_t LookAlike(uint8_t ch) {
    const uint8_t upper = UpperCase(ch);
    return upper >= 'A' && upper <= 'Z' ? kLookAlike[upper - 'A'] : upper;
}

// Modes 2, 4 and 5 show white and fade typed characters in; every other mode colours by class.
bool IsWhiteMode(int16_t fontMode) { return fontMode == 2 || fontMode == 4 || fontMode == 5; }

// A space or carriage return takes no colour of its own.
bool IsBlank(uint8_t ch) { return ch == ' ' || ch == '\r'; }

}  // namespace

uint8_t StyleLetter(uint8_t ch, int16_t fontMode) {
    switch (fontMode) {
        case 3:
        case 5:
            return ConsonantsUp(ch);
        case 4:
            return LookAlike(ch);
        default:
            return ch;
    }
}

int16_t ClassColour(uint8_t ch, const ColourSet& set) {
    int colourClass = kOtherClass;
    if (ch >= 'A' && ch <= 'Z') colourClass = kUpperClass;
    if (ch >= 'a' && ch <= 'z') colourClass = kLowerClass;
    if (ch >= '0' && ch <= '9') colourClass = kDigitClass;
    if (ch == '.' || ch == ',') colourClass = kStopClass;
    if (IsBracket(ch)) colourClass = kBracketClass;
    if (ch > 0x7F) colourClass = kHighClass;
    return set[colourClass];
}

// The colour string goes out only when the class colour changes; it starts remembered as 0, so a first
// character of colour 0 shows in the colour already current. Mode 5 sets no colour at all.
void PrintStyled(const ColourSet& set, const char* text, int16_t fontMode) {
    if (fontMode == 2 || fontMode == 4) SetColour(kWhite);
    const bool byClass = !IsWhiteMode(fontMode);
    int16_t remembered = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const uint8_t ch = StyleLetter(static_cast<uint8_t>(*p), fontMode);
        if (byClass) {
            const int16_t colour = ClassColour(ch, set);
            if (!IsBlank(ch) && colour != remembered) {
                SetColour(colour);
                remembered = colour;
            }
        }
        HostPutChar(ch);
    }
}

void PutStyledChar(const ChatConfig& config, int16_t column, int16_t row, uint8_t ch, int16_t fontMode,
                   int selector) {
    ch = StyleLetter(ch, fontMode);
    if (IsWhiteMode(fontMode)) {
        // Each step redraws the same cell, so the cursor goes back before every one of them.
        for (int16_t colour : kFadeSteps) {
            MoveCursor(column, row);
            SetColour(colour);
            BusyWait(config.delay);
            HostPutChar(ch);
        }
        return;
    }
    MoveCursor(column, row);
    if ((selector == kSysopSelector || selector == kCallerSelector) && !IsBlank(ch)) {
        const ColourSet& set = selector == kSysopSelector ? config.colorb : config.colora;
        SetColour(ClassColour(ch, set));
    }
    HostPutChar(ch);
}

}  // namespace frundak
