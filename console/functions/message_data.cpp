#include "functions/message_data.h"

#include <cctype>
#include <charconv>

#include "codec/text.h"

namespace frundak::console {
namespace {

void SkipBlanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
}

// One word from `at`: either a run of non-blanks, or, when it opens with a double quote, everything up
// to the closing quote (or the end of the text when the quote is never closed).
std::string_view TakeValue(std::string_view text, std::size_t& at) {
    if (at < text.size() && text[at] == '"') {
        std::size_t close = text.find('"', at + 1);
        if (close == std::string_view::npos) close = text.size();
        std::string_view value = text.substr(at + 1, close - at - 1);
        at = close < text.size() ? close + 1 : close;
        return value;
    }
    std::size_t start = at;
    while (at < text.size() && !IsBlank(text[at])) ++at;
    return text.substr(start, at - start);
}

int ParseArea(std::string_view word) {
    int area = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), area);
    if (error != std::errc() || end != word.data() + word.size()) return 0;
    return area;
}

}  // namespace

MessageData ParseMessageData(std::string_view text) {
    MessageData data;
    bool haveTo = false;
    bool haveSubject = false;
    std::size_t at = 0;
    SkipBlanks(text, at);
    if (at < text.size() && text[at] != '/') data.area = ParseArea(TakeValue(text, at));
    while (true) {
        SkipBlanks(text, at);
        if (at >= text.size()) break;
        bool isOption = text[at] == '/' && at + 2 < text.size() && text[at + 2] == '=';
        if (!isOption) {
            TakeValue(text, at);  // a stray word, quoted or not
            continue;
        }
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
        at += 3;
        std::string_view value = TakeValue(text, at);
        if (letter == 'T' && !haveTo) {
            data.to = std::string(value);
            haveTo = true;
        } else if (letter == 'S' && !haveSubject) {
            data.subject = std::string(value);
            haveSubject = true;
        }
    }
    if (data.to.empty()) data.to = "SysOp";
    return data;
}

}  // namespace frundak::console
