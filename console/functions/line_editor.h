// The caller's line editor for a message, as a state machine without I/O: each key goes in, the bytes to
// show come out, and the editor says when the caller has saved or aborted.
//
// The screen shows a header (area, to, from, subject); when the message has no subject the editor asks
// for one first. Lines hold up to 79 characters; typing past the end carries the last word to the next
// line. A line that holds only /S saves, /A aborts (after a question when there is text), /? helps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frundak::console {

inline constexpr std::size_t kEditorLineMax = 79;
inline constexpr std::size_t kEditorSubjectMax = 64;
inline constexpr std::size_t kEditorLinesMax = 500;

enum class EditorStage { Subject, Lines, ConfirmAbort, Saved, Aborted };

struct LineEditor {
    int area = 0;
    std::string to;
    std::string from;
    std::string subject;

    EditorStage stage = EditorStage::Lines;
    std::vector<std::string> lines;  // the lines ended so far
    std::string line;                // the line being typed (or the subject while it is asked for)
    enum class Escape { None, Started, Sequence } escape = Escape::None;
};

// Shows the header and asks for the subject when there is none. Returns the bytes to show.
std::string StartEditor(LineEditor& editor);

// One key from the caller (code page 437). Returns the bytes to show.
std::string EditorKey(LineEditor& editor, uint8_t key);

// The text written so far, the line being typed included: each line ends with a line feed, and empty
// lines at the end are left out.
std::string EditorBody(const LineEditor& editor);

// True when the caller has written anything but blanks.
bool EditorHasText(const LineEditor& editor);

}  // namespace frundak::console
