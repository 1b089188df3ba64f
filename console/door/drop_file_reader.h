// Finding and reading the drop file: BBSDEV_DRP from the environment first (unless a file is named on
// the command line), else the first of BBSDEV.DRP, DOOR32.SYS, DOOR.SYS and DORINFOx.DEF in the folder
// given (or the current one), names compared without regard to letter case. A file named directly is
// read as the format its name says, or else as the format its content shows. Only regular files are
// read, and only up to a bound; anything missing or unreadable is an error naming the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/door_environment.h"
#include "door/drop_file.h"

namespace frundak::console {

inline constexpr std::size_t kMaxDropFileBytes = 64 * 1024;

struct LoadedDropFile {
    std::optional<DropFile> file;
    std::string path;   // the file read, also when it could not be used
    std::string error;  // empty when file is set
};

// given: the drop file or folder from the command line, empty for the current folder. node, when the
// command line names one, picks DORINFOx.DEF among several. now: seconds since 1970.
LoadedDropFile LoadDropFile(const std::string& given, const DoorEnvironment& environment,
                            std::optional<int> node, int64_t now);

// The file's bytes, or an error naming it: missing, not a regular file, unreadable, too large.
struct ReadResult {
    std::string bytes;
    std::string error;
};
ReadResult ReadDropBytes(const std::string& path);

// The format a file name says (DORINFO with its letter), or nothing.
std::optional<DropFormat> FormatFromName(const std::string& fileName, char* dorinfoLetter);

}  // namespace frundak::console
