// The data text that starts the message writer: "<area> /T=<to> /S=\"<subject>\"". A value in double
// quotes runs to the closing quote, so nothing inside a quoted subject can add or change an option.
#pragma once

#include <string>
#include <string_view>

namespace frundak::console {

struct MessageData {
    int area = 0;
    std::string to = "SysOp";  // when the text names no recipient
    std::string subject;       // empty when the text gives none
};

// Reads the area and the options /T and /S (letter case ignored). An area that is no number is 0;
// unknown options and stray words are dropped; an option given twice keeps its first value.
MessageData ParseMessageData(std::string_view text);

}  // namespace frundak::console
