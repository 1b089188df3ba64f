// Writing to a file descriptor whole: every byte across short writes and signals, and an append that is
// all there or not at all, so that a full disk never leaves half a record for the next one to run into.
#pragma once

#include <string_view>

namespace frundak::console {

// False at the first error, or when the descriptor takes nothing (errno says why where the system
// does).
bool WriteFully(int fd, std::string_view bytes);

// Appends the bytes at the end of the file and waits until they are on the disk; when anything of that
// fails, the file is cut back to where it ended before, and false.
bool AppendWhole(int fd, std::string_view bytes);

}  // namespace frundak::console
