// The message writer's data text: what the plug-in builds from an area and a page reason (quotes taken
// out, cut to 64 characters) reads back as that area, SysOp and that subject; any other text reads as
// something, never as a crash.
#include <cstdio>
#include <string>

#include "functions/message_data.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::console;
    using namespace frundak::fuzz;
    const std::string_view text = AsText(data, size);
    (void)ParseMessageData(text);
    if (size < 2) return 0;
    const int area = static_cast<int16_t>(data[0] << 8 | data[1]);
    std::string subject;
    for (char ch : text.substr(2)) {
        if (ch != '"' && ch != '\0') subject += ch;
    }
    if (subject.size() > 64) subject.resize(64);
    char built[96];
    if (subject.empty()) {
        std::snprintf(built, sizeof built, "%d /T=SysOp", area);
    } else {
        std::snprintf(built, sizeof built, "%d /T=SysOp /S=\"%s\"", area, subject.c_str());
    }
    const MessageData parsed = ParseMessageData(built);
    Require(parsed.area == area, "the area as built");
    Require(parsed.to == "SysOp", "the addressee as built");
    Require(parsed.subject == subject, "the subject as built, whatever it holds");
    return 0;
}
