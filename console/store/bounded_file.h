// Files that a sysop (or anyone with the folder) may have put anything in: only a regular file is read,
// so a FIFO cannot block the node and a link to a device cannot fill its memory, and only up to a bound.
// In their text, lines end at CR, LF or CR LF, as DOS, Unix and old Mac editors write them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frundak::console {

struct BoundedFile {
    enum class Status { Read, Missing, Refused };
    enum class Refusal { None, NotRegular, TooLong, System };
    Status status = Status::Missing;
    std::string bytes;
    bool cut = false;                 // longer than the bound, and only its start was asked for
    std::string error;                // why it was refused, for the sysop: "FILE: is no regular file"
    Refusal refusal = Refusal::None;  // the same as a value, for a caller that words it its own way
    int systemError = 0;              // errno of a System refusal
};

enum class OverBound { Refuse, Cut };

// Reads at most `bound` bytes of the file; a longer one is refused or cut, as `over` says.
BoundedFile ReadBoundedFile(const std::string& path, std::size_t bound, OverBound over);

// What ends a line: CR, LF or CR LF (a text the sysop wrote, in any editor), or LF alone, with a CR
// before it left off (a file of a format that ends its lines so: a lone CR stays inside its line).
enum class LineEnds { Any, LineFeed };

// The lines of a text, without their ends; a last line without an end counts too.
std::vector<std::string_view> TextLines(std::string_view text, LineEnds ends = LineEnds::Any);

}  // namespace frundak::console
