// The tune parser: notes only in their ranges, none at all from a tune with a bad line, and the same
// tune whatever its line ends.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "store/tune.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::console;
    using namespace frundak::fuzz;
    const std::string_view text = AsText(data, size);
    const Tune tune = ParseTune(text);
    Require(std::all_of(tune.notes.begin(), tune.notes.end(),
                        [](const Note& note) {
                            return note.frequency >= 0 && note.frequency <= 20000 && note.milliseconds >= 1 &&
                                   note.milliseconds <= 10000;
                        }),
            "notes in their ranges");
    Require(tune.errorLine == 0 || tune.notes.empty(), "a bad line plays nothing");
    if (text.find('\r') == std::string_view::npos) {
        std::string dos;
        for (char ch : text) dos += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        std::string mac(text);
        std::replace(mac.begin(), mac.end(), '\n', '\r');
        for (const std::string& other : {dos, mac}) {
            const Tune same = ParseTune(other);
            Require(same.notes == tune.notes && same.errorLine == tune.errorLine,
                    "the same tune whatever the line ends");
        }
    }
    return 0;
}
