#include "functions/line_editor.h"

#include <string_view>

#include "codec/text.h"
#include "functions/line_input.h"

namespace frundak::console {
namespace {

constexpr uint8_t kTab = 9;
constexpr uint8_t kEscape = 27;

constexpr char kHeaderTop[] = "\x1b[0m\x1b[2J\x1b[H\x1b[1;37mA message for the sysop\x1b[0m\r\n\r\n";
constexpr char kAreaLabel[] = "\x1b[0;36m   Area: \x1b[1;37m";
constexpr char kToLabel[] = "\x1b[0;36m     To: \x1b[1;37m";
constexpr char kFromLabel[] = "\x1b[0;36m   From: \x1b[1;37m";
constexpr char kSubjectLabel[] = "\x1b[0;36mSubject: \x1b[1;37m";
constexpr char kFieldEnd[] = "\x1b[0m\r\n";
constexpr char kIntro[] =
    "\r\n\x1b[1;33mType your message. Lines wrap at 79 characters. On a line of its own, type\r\n"
    "/S to save, /A to abort or /? for help.\x1b[0m\r\n\r\n";
constexpr char kHelp[] =
    "\x1b[1;33mEditor commands, each on a line of its own:\r\n"
    "  /S   save the message for the sysop\r\n"
    "  /A   abort: the message is thrown away\r\n"
    "  /?   this help\r\n"
    "Backspace takes back a character.\r\n"
    "A word typed past column 79 goes on the next line.\x1b[0m\r\n";
constexpr char kNoSubject[] = "\r\n\x1b[1;33mNo subject: no message written.\x1b[0m\r\n";
constexpr char kEmpty[] = "\x1b[1;33mThe message is empty: type some text first, or /A to abort.\x1b[0m\r\n";
constexpr char kFull[] = "\x1b[1;33mThe message is full: /S saves it, /A aborts.\x1b[0m\r\n";
constexpr char kAbortQuestion[] = "\x1b[1;33mAbort this message? (Y/N) \x1b[0m";
constexpr char kAbortYes[] = "Yes\r\n";
constexpr char kAbortNo[] = "No\r\n\x1b[1;33mGo on writing.\x1b[0m\r\n";
constexpr char kAborted[] = "\x1b[1;33mMessage aborted.\x1b[0m\r\n";
constexpr char kNewLine[] = "\r\n";

// The command a line holds ('S', 'A', '?'), or 0 when it is text.
char LineCommand(std::string_view line) {
    std::string_view word = Trimmed(line);
    if (word.size() != 2 || word[0] != '/') return 0;
    const char letter = Upper(word.substr(1)).front();
    return letter == 'S' || letter == 'A' || letter == '?' ? letter : '\0';
}

void EndLine(LineEditor& editor, std::string_view text) {
    std::string_view kept = text;
    while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
    editor.lines.emplace_back(kept);
}

bool Full(const LineEditor& editor) { return editor.lines.size() >= kEditorLinesMax; }

// A character typed at the end of a full line: the last word moves to a new line with it.
std::string Wrap(LineEditor& editor, char ch) {
    if (Full(editor)) return "";
    std::string& line = editor.line;
    if (ch == ' ') {
        EndLine(editor, line);
        line.clear();
        return kNewLine;
    }
    std::size_t space = line.rfind(' ');
    std::string word = space == std::string::npos ? std::string() : line.substr(space + 1);
    std::string out;
    if (!word.empty()) out = "\x1b[" + std::to_string(word.size()) + "D\x1b[K";
    EndLine(editor,
            space == std::string::npos ? std::string_view(line) : std::string_view(line).substr(0, space));
    line = word + ch;
    return out + kNewLine + line;
}

std::string EnterSubject(LineEditor& editor) {
    editor.subject = std::string(Trimmed(editor.line));
    editor.line.clear();
    if (editor.subject.empty()) {
        editor.stage = EditorStage::Aborted;
        return kNoSubject;
    }
    editor.stage = EditorStage::Lines;
    return std::string(kFieldEnd) + kIntro;
}

std::string RunCommand(LineEditor& editor, char command) {
    editor.line.clear();
    if (command == '?') return kHelp;
    if (command == 'S') {
        if (!EditorHasText(editor)) return kEmpty;
        editor.stage = EditorStage::Saved;
        return "";
    }
    if (!EditorHasText(editor)) {
        editor.stage = EditorStage::Aborted;
        return kAborted;
    }
    editor.stage = EditorStage::ConfirmAbort;
    return kAbortQuestion;
}

std::string EnterLine(LineEditor& editor) {
    std::string out = kNewLine;
    if (char command = LineCommand(editor.line)) return out + RunCommand(editor, command);
    if (Full(editor)) return out + kFull + editor.line;
    EndLine(editor, editor.line);
    editor.line.clear();
    return out;
}

std::string ConfirmAbort(LineEditor& editor, uint8_t key) {
    if (key == 'y' || key == 'Y') {
        editor.stage = EditorStage::Aborted;
        return std::string(kAbortYes) + kAborted;
    }
    editor.stage = EditorStage::Lines;
    return kAbortNo;
}

// Cursor keys and the like arrive as ANSI sequences; they are no text.
bool SwallowEscape(LineEditor& editor, uint8_t key) {
    using Escape = LineEditor::Escape;
    switch (editor.escape) {
        case Escape::None:
            if (key != kEscape) return false;
            editor.escape = Escape::Started;
            return true;
        case Escape::Started:
            if (key == kEscape) return true;
            if (key != '[' && key != 'O') {
                editor.escape = Escape::None;  // a lone ESC: the key after it is an ordinary key
                return false;
            }
            editor.escape = Escape::Sequence;
            return true;
        case Escape::Sequence:
            if (key >= 0x40 && key <= 0x7E) editor.escape = Escape::None;
            return true;
    }
    return false;
}

}  // namespace

std::string StartEditor(LineEditor& editor) {
    std::string out = kHeaderTop;
    out += kAreaLabel + std::to_string(editor.area) + kFieldEnd;
    out += kToLabel + Printable(editor.to) + kFieldEnd;
    out += kFromLabel + Printable(editor.from) + kFieldEnd;
    if (Trimmed(editor.subject).empty()) {
        editor.stage = EditorStage::Subject;
        return out + kSubjectLabel;
    }
    editor.stage = EditorStage::Lines;
    return out + kSubjectLabel + Printable(editor.subject) + kFieldEnd + kIntro;
}

std::string EditorKey(LineEditor& editor, uint8_t key) {
    if (editor.stage == EditorStage::Saved || editor.stage == EditorStage::Aborted) return "";
    if (editor.stage == EditorStage::ConfirmAbort) return ConfirmAbort(editor, key);
    if (SwallowEscape(editor, key)) return "";
    const bool subject = editor.stage == EditorStage::Subject;
    const LineRules rules{subject ? kEditorSubjectMax : kEditorLineMax, true, false, true};
    LineStep step = LineKey(editor.line, rules, key);
    if (step.event == LineEvent::Entered) return subject ? EnterSubject(editor) : EnterLine(editor);
    // A full subject takes no more; a full line carries its last word on to the next.
    if (step.event == LineEvent::Full && !subject)
        return Wrap(editor, key == kTab ? ' ' : static_cast<char>(key));
    return step.echo;
}

std::string EditorBody(const LineEditor& editor) {
    std::vector<std::string_view> all(editor.lines.begin(), editor.lines.end());
    if (editor.stage != EditorStage::Subject) all.push_back(editor.line);
    while (!all.empty() && Trimmed(all.back()).empty()) all.pop_back();
    std::string body;
    for (std::string_view text : all) {
        body += text;
        body += '\n';
    }
    return body;
}

bool EditorHasText(const LineEditor& editor) { return !EditorBody(editor).empty(); }

}  // namespace frundak::console
