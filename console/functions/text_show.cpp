#include "functions/text_show.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "codec/cp437.h"
#include "codec/text.h"
#include "functions/file_name.h"
#include "store/bounded_file.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

constexpr char kTextFolder[] = "text";
constexpr const char* kExtensions[] = {".ans", ".asc", ".txt"};
constexpr char kEndOfFile = 0x1A;
constexpr std::size_t kTabWidth = 8;
constexpr std::size_t kAnsiChunk = 4096;
constexpr std::size_t kReadLimit = 8u << 20;  // a bigger file is cut: a page of text is never this long

constexpr char kMore[] = "\x1b[0m\x1b[1;33m-- More --\x1b[0m (S stops, any other key goes on)";
constexpr char kNextPage[] = "\x1b[0m\x1b[2J\x1b[H";
constexpr char kEnd[] = "\x1b[0m\x1b[1;33mPress a key to go on.\x1b[0m";
constexpr char kMissing[] = "\x1b[0m\x1b[1;31mFile not found: \x1b[1;37m";
constexpr char kNoName[] = "\x1b[0m\x1b[1;31mNo file name was given.";
constexpr char kUnreadable[] = "\x1b[0m\x1b[1;31mThe file cannot be read: \x1b[1;37m";
constexpr char kLookedIn[] = "Looked for: ";
constexpr char kRefusedLocal[] =
    "The caller typed part of that name, and it leads out of the text folder.\r\n";
constexpr char kCut[] =
    "\x1b[0m\x1b[1;33mThe file is longer than 8 MiB: only its first 8 MiB were shown.\x1b[0m\r\n";
constexpr char kMessageEnd[] = "\x1b[0m\r\n";
constexpr char kNewLine[] = "\r\n";

bool IsFile(const fs::path& file) {
    std::error_code error;
    return fs::is_regular_file(file, error);
}

// The file itself, or one in its folder whose name differs only in letter case.
std::optional<fs::path> Existing(const fs::path& file) {
    if (IsFile(file)) return file;
    fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    std::string wanted = file.filename().string();
    for (const fs::directory_entry& entry : entries) {
        if (EqualsIgnoringCase(entry.path().filename().string(), wanted) && IsFile(entry.path())) {
            return entry.path();
        }
    }
    return std::nullopt;
}

struct FileText {
    std::string bytes;
    bool cut = false;  // the file was longer than kReadLimit
};

// Up to kReadLimit bytes of a regular file. The file is opened without blocking and checked once open,
// so a device or a pipe put in the file's place is never read from.
std::optional<FileText> ReadLimited(const fs::path& file) {
    BoundedFile read = ReadBoundedFile(file.string(), kReadLimit, OverBound::Cut);
    if (read.status != BoundedFile::Status::Read) return std::nullopt;
    return FileText{std::move(read.bytes), read.cut};
}

// True when the file, its links followed, lies below the text folder.
bool InTextFolder(const std::string& configFolder, const fs::path& file) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(fs::path(configFolder) / kTextFolder, error);
    if (error) return false;
    const fs::path resolved = fs::weakly_canonical(file, error);
    if (error) return false;
    auto [inFolder, inFile] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
    return inFolder == folder.end() && inFile != resolved.end();
}

// A name that would leave the text folder is answered as a missing file, so the caller learns nothing.
void SayRefused(NodeIo& io, std::string_view name) {
    io.Write(kMissing + Printable(name) + kMessageEnd);
    io.WriteLocal(kRefusedLocal);
    io.Log(kLogError, "Text file refused: " + Printable(name) +
                          " (typed in part by the caller, it leads out of the text folder)");
}

int RowsOf(const std::string& line) {
    return std::max<int>(1, static_cast<int>((line.size() + kTextColumns - 1) / kTextColumns));
}

// True when the viewer asked to stop. Each page starts on a clear screen, so the text never scrolls
// into row 25, where the sysop's status line stands.
bool Pause(NodeIo& io) {
    io.Write(kMore);
    io.Flush();
    NodeKey key = io.WaitKey();
    if (key.code == 's' || key.code == 'S' || key.code == 27) return true;
    io.Write(kNextPage);
    return false;
}

// Returns false when the viewer stopped it.
bool ShowPlain(NodeIo& io, std::string_view text) {
    std::vector<std::string> lines = PlainTextLines(text);
    int rows = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (rows + RowsOf(lines[i]) > kTextPageRows) {
            if (Pause(io)) return false;
            rows = 0;
        }
        io.Write(lines[i] + kNewLine);
        rows += RowsOf(lines[i]);
    }
    return true;
}

void ShowAnsi(NodeIo& io, std::string_view text) {
    text = text.substr(0, text.find(kEndOfFile));  // a SAUCE record may follow the end-of-file byte
    for (std::size_t at = 0; at < text.size(); at += kAnsiChunk) io.Write(text.substr(at, kAnsiChunk));
}

void SayMissing(NodeIo& io, std::string_view name, const TextFileLookup& lookup) {
    io.Write((name.empty() ? std::string(kNoName) : kMissing + Printable(name)) + kMessageEnd);
    std::string tried;
    for (const fs::path& file : lookup.tried) tried += (tried.empty() ? "" : ", ") + file.string();
    if (!tried.empty()) io.WriteLocal(kLookedIn + Printable(tried) + kNewLine);
    io.Log(kLogNote, "Text file not found: " + std::string(name) + (tried.empty() ? "" : " (" + tried + ")"));
}

}  // namespace

TextFileLookup FindTextFile(const std::string& configFolder, std::string_view name) {
    TextFileLookup lookup;
    if (name.empty()) return lookup;
    fs::path given = PathFromCp437(name);
    fs::path base = given.has_parent_path() ? given : fs::path(configFolder) / kTextFolder / given;
    if (given.has_extension()) {
        lookup.tried.push_back(base);
    } else {
        for (const char* extension : kExtensions) lookup.tried.push_back(fs::path(base).concat(extension));
        lookup.tried.push_back(base);
    }
    for (const fs::path& candidate : lookup.tried) {
        if ((lookup.found = Existing(candidate))) break;
    }
    return lookup;
}

bool IsAnsiFile(const fs::path& file) { return EqualsIgnoringCase(file.extension().string(), ".ans"); }

std::vector<std::string> PlainTextLines(std::string_view text) {
    text = text.substr(0, text.find(kEndOfFile));
    std::vector<std::string> lines;
    std::string line;
    for (char ch : text) {
        if (ch == '\n') {
            lines.push_back(std::move(line));
            line.clear();
        } else if (ch == '\t') {
            line.append(kTabWidth - line.size() % kTabWidth, ' ');
        } else if (ch != '\r') {
            line += ch;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void RunTextShow(NodeIo& io, std::string_view name) {
    const std::string folder = io.ConfigFolder();
    const bool callerChose = io.CallerTypedLastLine();
    TextFileLookup lookup;
    if (!callerChose || CannotLeaveFolder(name)) lookup = FindTextFile(folder, name);
    std::optional<FileText> text;
    if (callerChose && (!CannotLeaveFolder(name) || (lookup.found && !InTextFolder(folder, *lookup.found)))) {
        SayRefused(io, name);
    } else if (!lookup.found) {
        SayMissing(io, name, lookup);
    } else if (!(text = ReadLimited(*lookup.found))) {
        io.Write(kUnreadable + Printable(name) + kMessageEnd);
        io.Log(kLogError, "Text file cannot be read: " + lookup.found->string());
    } else {
        io.Log(kLogNote, "Showing " + lookup.found->string());
        bool toTheEnd = true;
        if (IsAnsiFile(*lookup.found)) {
            ShowAnsi(io, text->bytes);
            io.Write(kNewLine);  // the art may leave the cursor anywhere in a row
        } else {
            toTheEnd = ShowPlain(io, TextToCp437(text->bytes));  // a UTF-8 file is made code page 437
        }
        if (text->cut) {
            io.Write(kCut);
            io.Log(kLogNote, "Showed only the first 8 MiB of " + lookup.found->string());
        }
        if (!toTheEnd) {
            io.Flush();
            return;
        }
    }
    io.Write(kEnd);
    io.Flush();
    io.WaitKey();
}

}  // namespace frundak::console
