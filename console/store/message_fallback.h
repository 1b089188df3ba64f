// Where a caller's message goes when the message base cannot take it (a full disk, a read-only or
// damaged base): a plain text file, appended, one block a message, so that nothing the caller typed is
// lost and the sysop can read it with any pager. Text stays code page 437 as typed; the sysop's own
// commands turn it into UTF-8 where they show it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/message_base.h"

namespace frundak::console {

// The fallback file beside the message base.
std::string UnsavedMessagesPath(const std::string& dataFolder);

// The message as its block in the file: a header line per field, the body, and a closing line.
std::string FormatUnsavedMessage(const Message& message);

// Appends the block to the first of the files that takes the whole of it (written and synced to disk);
// returns that file's path, or nothing when none did.
std::optional<std::string> KeepUnsavedMessage(const Message& message, const std::vector<std::string>& files);

}  // namespace frundak::console
