// The sysop's commands of frundak-host besides running the node: `messages`, `unlock`, `chats` and
// `pages`. A list says which folder it read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace frundak::console {

// `frundak-host messages [ID]`: lists the message base, or shows one message. Returns the exit code.
int RunMessagesCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                       std::ostream& err);

// `frundak-host unlock NAME`: lifts a lock-out. Returns the exit code.
int RunUnlockCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                     std::ostream& err);

// `frundak-host chats [FILE]`: lists the chat transcripts, or shows one (FILE a name in the chats
// folder, nothing outside it). Returns the exit code.
int RunChatsCommand(const std::string& dataFolder, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err);

// `frundak-host pages [COUNT]`: lists the pages (all of them, or the last COUNT), oldest first, from
// the data folder and what the run folder kept of them. Returns the exit code.
int RunPagesCommand(const std::string& dataFolder, const std::string& runFolder,
                    const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace frundak::console
