#include "store/tune.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>

#include "codec/text.h"
#include "store/bounded_file.h"

namespace frundak::console {
namespace {

constexpr int kHighestFrequency = 20000;
constexpr int kLongestNote = 10000;
constexpr std::size_t kLargestTune = 64 * 1024;
constexpr char kExpected[] = "a frequency in Hz (0 for a rest) and a length in ms, such as \"880 120\"";

// Reads one whole number from text after blanks; nullopt when there is none.
std::optional<int> Number(std::string_view& text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return value;
}

bool Blank(std::string_view text) { return std::all_of(text.begin(), text.end(), IsBlank); }

}  // namespace

Tune ParseTune(std::string_view text) {
    Tune tune;
    int lineNumber = 0;
    for (std::string_view line : TextLines(text)) {
        ++lineNumber;
        line = line.substr(0, line.find('#'));
        if (Blank(line)) continue;
        auto frequency = Number(line);
        auto length = Number(line);
        if (!frequency || !length || !Blank(line) || *frequency < 0 || *frequency > kHighestFrequency ||
            *length < 1 || *length > kLongestNote) {
            tune.notes.clear();
            tune.errorLine = lineNumber;
            tune.error = kExpected;
            return tune;
        }
        tune.notes.push_back(Note{*frequency, *length});
    }
    return tune;
}

Tune ReadTune(const std::string& path) {
    BoundedFile file = ReadBoundedFile(path, kLargestTune, OverBound::Refuse);
    if (file.status == BoundedFile::Status::Read) return ParseTune(file.bytes);
    Tune tune;
    tune.error = file.status == BoundedFile::Status::Missing ? path + ": no such file" : file.error;
    return tune;
}

std::optional<std::string> FindTuneFile(const std::string& folder, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        return std::nullopt;  // a tune is a name in the configuration folder, never a path
    }
    for (const std::string& candidate : {std::string(name), Lower(name)}) {
        std::filesystem::path path = std::filesystem::path(folder) / (candidate + ".tune");
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path.string();
    }
    return std::nullopt;
}

}  // namespace frundak::console
