// The lines and values of a text drop file: LF or CR LF line ends, numbers that may carry spaces or
// nonsense, names in code page 437 or UTF-8. Sans-I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/text.h"  // TrimBlanks and the case rules the drop files use

namespace frundak::console {

// The file's lines without their ends; a UTF-8 byte-order mark at the start is dropped.
std::vector<std::string_view> SplitDropLines(std::string_view text);

// A whole decimal number (surrounding blanks allowed), or nothing.
std::optional<long long> ParseDropNumber(std::string_view text);

// A name as the host keeps it, in code page 437 (codec/cp437.h's TextToCp437): valid UTF-8 by the
// board's one rule, so that no character becomes a control byte; anything else is taken as code page
// 437 already. Control bytes themselves are dropped, so a name cannot steer a terminal.
std::string DropNameToCp437(std::string_view text);

// Whether a name field holds a control byte (C0, DEL, or a C1 control written in UTF-8) between its
// surrounding blanks: no board writes one into a name, so the file is not what its name says.
bool HoldsControlBytes(std::string_view text);

}  // namespace frundak::console
