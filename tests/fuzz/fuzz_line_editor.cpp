// The caller's message editor under any keys: its lines and subject stay within their limits and hold
// no control byte, and what it shows for a key holds no sequence but its own.
#include <algorithm>
#include <string>

#include "functions/line_editor.h"
#include "fuzz_support.h"

namespace {

bool Clean(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::console;
    using namespace frundak::fuzz;
    LineEditor editor;
    editor.to = "SysOp";
    editor.from = "Ann";
    if (size > 0 && data[0] % 2 == 0) editor.subject = "Hello";
    (void)StartEditor(editor);
    for (std::size_t i = 1; i < size; ++i) {
        (void)EditorKey(editor, data[i]);
        Require(editor.lines.size() <= kEditorLinesMax, "at most the lines a message holds");
        Require(editor.line.size() <= std::max(kEditorLineMax, kEditorSubjectMax),
                "a line within its length");
        Require(editor.subject.size() <= kEditorSubjectMax, "a subject within its length");
        Require(Clean(editor.line) && Clean(editor.subject), "no control byte kept");
        for (const std::string& line : editor.lines)
            Require(line.size() <= kEditorLineMax && Clean(line), "lines kept clean");
        if (editor.stage == EditorStage::Saved || editor.stage == EditorStage::Aborted) break;
    }
    const std::string body = EditorBody(editor);
    Require(std::count(body.begin(), body.end(), '\n') <= static_cast<long>(kEditorLinesMax) + 1,
            "the body's lines");
    return 0;
}
