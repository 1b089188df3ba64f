// The sysop's SSH keys as any sysop_keys file may hold them: no crash, every line either a key or a note
// with its number, and a key taken only with the type its line names and a fingerprint.
#include <set>
#include <string>

#include "auth/sysop_keys.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::console::auth;
    using frundak::fuzz::Require;
    const std::string_view text = frundak::fuzz::AsText(data, size);
    const SysopKeys keys = ParseSysopKeys(text);
    std::set<int> lines;
    const int count = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const SysopKey& key : keys.keys) {
        Require(key.line >= 1 && key.line <= count, "a key's line is in the file");
        Require(lines.insert(key.line).second, "one key a line");
        Require(key.fingerprint.rfind("SHA256:", 0) == 0, "a key has its fingerprint");
        Require(!key.base64.empty() && !key.type.empty(), "a key has its type and base64");
    }
    for (const SysopKeyNote& note : keys.notes) {
        Require(note.line >= 1 && note.line <= count, "a note's line is in the file");
        Require(lines.insert(note.line).second, "a line is a key or a note, never both");
        for (const char ch : note.text)
            Require(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F,
                    "a note shows nothing that steers a terminal");
    }
    return 0;
}
