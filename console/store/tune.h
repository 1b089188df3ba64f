// Tunes, the host's music: `<name>.tune` in the configuration folder, a text file of notes.
//
//   # the page tune
//   880 120      one note a line: its frequency in Hz and its length in milliseconds
//   0 60         frequency 0 is a rest
//
// Blank lines and everything after a '#' are ignored; lines end at CR, LF or CR LF. Frequencies run from
// 0 to 20000 Hz, lengths from 1 to 10000 ms. Only a regular file of at most 64 KiB is read. The console shows
// each note that is no rest as one bell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

struct Note {
    int frequency;     // Hz, 0 for a rest
    int milliseconds;  // its length
    bool operator==(const Note&) const = default;
};

struct Tune {
    std::vector<Note> notes;
    int errorLine = 0;  // the first line that is no note (0: none); the tune is not played then
    std::string error;  // what that line should have held; with no errorLine, why the file was not read
};

Tune ParseTune(std::string_view text);
Tune ReadTune(const std::string& path);

// The tune's file in the folder: `<name>.tune` as the name is written, else in lower case.
std::optional<std::string> FindTuneFile(const std::string& folder, std::string_view name);

}  // namespace frundak::console
