#include "door/drop_file_reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "door/drop_text.h"
#include "store/bounded_file.h"

namespace frundak::console {
namespace {

namespace fs = std::filesystem;

std::string SystemError(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// The x of DORINFOx.DEF for a node: 1..9, 0 for 10, A..Z for 11..36.
char DorinfoLetter(int node) {
    if (node >= 1 && node <= 9) return static_cast<char>('0' + node);
    if (node == 10) return '0';
    if (node >= 11 && node <= 36) return static_cast<char>('A' + node - 11);
    return '\0';
}

// What the bytes look like when the name says nothing: BBSDEV's version and comm type, DOOR.SYS's
// "COMn:" port, DORINFO's "BAUD" line, else DOOR32's comm type 0..2 in an 11-line file.
std::optional<DropFormat> FormatFromContent(std::string_view bytes) {
    const std::vector<std::string_view> lines = SplitDropLines(bytes);
    auto line = [&](std::size_t n) {
        return n <= lines.size() ? TrimBlanks(lines[n - 1]) : std::string_view();
    };
    if (lines.size() >= 19 && StartsWithIgnoringCase(line(1), "1.")) return DropFormat::Bbsdev;
    if (lines.size() >= 31 && StartsWithIgnoringCase(line(1), "COM") && !line(1).empty() &&
        line(1).back() == ':')
        return DropFormat::DoorSys;
    if (lines.size() >= 12 && line(5).find("BAUD") != std::string_view::npos) return DropFormat::Dorinfo;
    const auto comm = ParseDropNumber(line(1));
    if (lines.size() >= 11 && lines.size() <= 20 && comm && *comm >= 0 && *comm <= 2)
        return DropFormat::Door32;
    return std::nullopt;
}

LoadedDropFile Parse(const std::string& path, DropFormat format, char letter, int64_t now) {
    LoadedDropFile loaded;
    loaded.path = path;
    ReadResult read = ReadDropBytes(path);
    if (!read.error.empty()) {
        loaded.error = read.error;
        return loaded;
    }
    DropParse parsed = format == DropFormat::Bbsdev    ? ParseBbsdevDrp(read.bytes, now)
                       : format == DropFormat::Door32  ? ParseDoor32Sys(read.bytes)
                       : format == DropFormat::DoorSys ? ParseDoorSys(read.bytes)
                                                       : ParseDorinfo(read.bytes, letter);
    loaded.file = std::move(parsed.file);
    if (!parsed.error.empty()) loaded.error = path + ": " + parsed.error;
    return loaded;
}

LoadedDropFile ParseNamedFile(const std::string& path, int64_t now) {
    char letter = '1';
    if (const auto format = FormatFromName(fs::path(path).filename().string(), &letter))
        return Parse(path, *format, letter, now);
    ReadResult read = ReadDropBytes(path);
    if (!read.error.empty()) return {std::nullopt, path, read.error};
    const auto format = FormatFromContent(read.bytes);
    if (!format)
        return {std::nullopt, path,
                path + ": not a drop file this door knows (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFOx.DEF)"};
    return Parse(path, *format, '1', now);
}

struct Candidate {
    fs::path path;
    DropFormat format = DropFormat::Door32;
    char letter = '1';
};

// Ranks a candidate: the format's place in the search order, and among DORINFO files the node's own
// first, then DORINFO1.DEF, then the others by name.
int Rank(const Candidate& candidate, std::optional<int> node) {
    const int format = static_cast<int>(candidate.format) * 100;
    if (candidate.format != DropFormat::Dorinfo) return format;
    if (node && candidate.letter == DorinfoLetter(*node)) return format;
    return format + (candidate.letter == '1' ? 1 : 2);
}

LoadedDropFile SearchFolder(const std::string& folder, std::optional<int> node, int64_t now) {
    const std::string shown = folder.empty() ? "the current folder" : folder;
    std::error_code error;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : fs::path(folder), error);
    if (error) return {std::nullopt, folder, shown + ": " + error.message()};
    std::optional<Candidate> best;
    for (const fs::directory_entry& entry : entries) {
        Candidate candidate{entry.path()};
        const auto format = FormatFromName(entry.path().filename().string(), &candidate.letter);
        if (!format) continue;
        candidate.format = *format;
        if (!best || Rank(candidate, node) < Rank(*best, node) ||
            (Rank(candidate, node) == Rank(*best, node) && candidate.path < best->path))
            best = candidate;
    }
    if (!best)
        return {std::nullopt, folder,
                "no drop file (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, DORINFOx.DEF) in " + shown};
    return Parse(best->path.string(), best->format, best->letter, now);
}

}  // namespace

std::optional<DropFormat> FormatFromName(const std::string& fileName, char* dorinfoLetter) {
    if (EqualsIgnoringCase(fileName, "BBSDEV.DRP")) return DropFormat::Bbsdev;
    if (EqualsIgnoringCase(fileName, "DOOR32.SYS")) return DropFormat::Door32;
    if (EqualsIgnoringCase(fileName, "DOOR.SYS")) return DropFormat::DoorSys;
    if (fileName.size() == 12 && StartsWithIgnoringCase(fileName, "DORINFO") &&
        EqualsIgnoringCase(std::string_view(fileName).substr(8), ".DEF") &&
        std::isalnum(static_cast<unsigned char>(fileName[7]))) {
        if (dorinfoLetter) *dorinfoLetter = fileName[7];
        return DropFormat::Dorinfo;
    }
    return std::nullopt;
}

// Non-blocking and regular files only, so that a FIFO put in the drop file's place cannot stall the door.
ReadResult ReadDropBytes(const std::string& path) {
    BoundedFile file = ReadBoundedFile(path, kMaxDropFileBytes, OverBound::Refuse);
    switch (file.status) {
        case BoundedFile::Status::Read:
            return {std::move(file.bytes), {}};
        case BoundedFile::Status::Missing:
            return {{}, SystemError(path, ENOENT)};
        case BoundedFile::Status::Refused:
            break;
    }
    switch (file.refusal) {
        case BoundedFile::Refusal::NotRegular:
            return {{}, path + ": not a regular file"};
        case BoundedFile::Refusal::TooLong:
            return {{},
                    path + ": too large for a drop file (more than " + std::to_string(kMaxDropFileBytes) +
                        " bytes)"};
        case BoundedFile::Refusal::System:
        case BoundedFile::Refusal::None:
            break;
    }
    return {{}, SystemError(path, file.systemError)};
}

LoadedDropFile LoadDropFile(const std::string& given, const DoorEnvironment& environment,
                            std::optional<int> node, int64_t now) {
    std::error_code error;
    const bool folder = given.empty() || fs::is_directory(given, error);
    if (!folder) return ParseNamedFile(given, now);
    if (!environment.bbsdevDrp.empty()) return Parse(environment.bbsdevDrp, DropFormat::Bbsdev, '1', now);
    return SearchFolder(given, node, now);
}

}  // namespace frundak::console
