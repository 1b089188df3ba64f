#include "app/board_settings.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "app/option_table.h"
#include "app/paths.h"
#include "codec/text.h"
#include "store/bounded_file.h"
#include "store/ini_store.h"

namespace frundak::console {
namespace {

constexpr std::size_t kMaxBoardFile = 64 * 1024;
// board.ini as a sysop's editor writes a settings file: " ; why" after a value is a comment, and a
// line that is no [section] or key = value (an indented piece of the line above) is an error.
constexpr IniSyntax kBoardIniSyntax{true, false, 4000};

// yes/no and the usual words for them; nullopt for anything else.
std::optional<bool> YesOrNo(std::string_view value) {
    const std::string word = Lower(value);
    if (word == "yes" || word == "true" || word == "on" || word == "1") return true;
    if (word == "no" || word == "false" || word == "off" || word == "0") return false;
    return std::nullopt;
}

struct Reading {
    std::vector<std::string> args;
    std::string fault;  // what is wrong with the first bad entry; inih gives its line
};

// The option's own complaint without its name in front: the file names the key instead.
std::string WithoutOptionName(const std::string& error, std::string_view option) {
    const std::string prefix = std::string(option) + ": ";
    return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
}

std::string OptionsOfEntry(const FileKey& key, std::string_view value, std::vector<std::string>& args) {
    std::string arg;
    switch (key.kind) {
        case FileKeyKind::Value:
            arg = std::string(key.option) + "=" + std::string(value);
            break;
        case FileKeyKind::Day:
            arg = std::string(key.option) + "=" + std::string(key.key) + "=" + std::string(value);
            break;
        case FileKeyKind::Switch:
        case FileKeyKind::Inverse: {
            const auto yes = YesOrNo(value);
            if (!yes) return "expected yes or no, not \"" + std::string(value) + "\"";
            if (*yes == (key.kind == FileKeyKind::Switch)) arg = key.option;
            break;
        }
    }
    if (arg.empty()) return {};
    // The option's own parser checks the value, so the file takes exactly what the option takes.
    const ParsedOptions alone = ParseOptions({arg});
    if (!alone.error.empty()) return WithoutOptionName(alone.error, key.option);
    args.push_back(arg);
    return {};
}

int OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto& reading = *static_cast<Reading*>(user);
    if (!reading.fault.empty()) return 1;  // only the first fault is told
    const std::string wantedSection = Lower(section);
    const std::string wantedKey = Lower(name);
    const std::string shown = "[" + std::string(section) + "] " + name;
    const auto keys = BoardFileKeys();
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const FileKey& key) {
        return key.section == wantedSection && key.key == wantedKey;
    });
    if (found == keys.end()) {
        const bool knownSection = std::any_of(
            keys.begin(), keys.end(), [&](const FileKey& key) { return key.section == wantedSection; });
        reading.fault = *section == '\0' ? std::string(name) + ": a key before any [section]"
                        : knownSection   ? shown + ": no such key"
                                         : shown + ": no such section (" + FileSectionsText() + ")";
        return 0;
    }
    const std::string fault = OptionsOfEntry(*found, value, reading.args);
    if (fault.empty()) return 1;
    reading.fault = shown + " = " + value + ": " + fault;
    return 0;
}

}  // namespace

BoardFileOptions BoardFileToOptions(std::string_view text, const std::string& fileName) {
    BoardFileOptions result;
    if (text.find('\0') != std::string_view::npos) {
        result.error = fileName + ": holds a NUL byte; is it a text file?";
        return result;
    }
    // Every line end as LF for inih.
    std::string lines;
    for (std::string_view line : TextLines(text)) {
        lines += line;
        lines += '\n';
    }
    Reading reading;
    const int line = ParseIniText(lines.c_str(), kBoardIniSyntax, &OnEntry, &reading);
    if (line != 0) {
        const std::string what = reading.fault.empty() ? "expected [SECTION] or KEY = VALUE" : reading.fault;
        result.error = fileName + " line " + std::to_string(line) + ": " + what;
        return result;
    }
    result.args = std::move(reading.args);
    return result;
}

BoardFileOptions ReadBoardFile(const std::string& path) {
    // The file names a program the board runs (on_page): one that anybody may change is refused, as
    // a run folder open to others is.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWOTH) != 0)
        return BoardFileOptions{{}, path + ": is writable by others; make it 0644"};
    const BoundedFile file = ReadBoundedFile(path, kMaxBoardFile, OverBound::Refuse);
    if (file.status == BoundedFile::Status::Missing) return {};
    if (file.status == BoundedFile::Status::Refused) return BoardFileOptions{{}, file.error};
    return BoardFileToOptions(file.bytes, path);
}

std::string LoadBoardSettings(const std::vector<std::string>& commandLine, HostOptions& options,
                              bool* sample) {
    ParsedOptions first = ParseOptions(commandLine);
    if (!first.error.empty()) return first.error;
    if (std::string error = SettlePaths(first.options); !error.empty()) return error;
    const BoardFileOptions file = ReadBoardFile(first.options.configFolder + "/" + kBoardFile);
    if (!file.error.empty()) return file.error;
    std::vector<std::string> args = file.args;
    args.insert(args.end(), commandLine.begin(), commandLine.end());
    ParsedOptions merged = ParseOptions(args);
    if (!merged.error.empty()) return merged.error;
    if (std::string error = SettlePaths(merged.options, sample); !error.empty()) return error;
    merged.options.arguments = commandLine;
    options = std::move(merged.options);
    return {};
}

}  // namespace frundak::console
