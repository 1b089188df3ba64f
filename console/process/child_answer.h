// Work done once in a child process of its own (fork, no exec), only its answer taken back: what the
// work allocates and never frees (OpenSSL's providers and decoders, a key's parse, libssh's state) stays
// out of this process's heap. Made for the board's start, while it runs no other thread.
//
//   const std::optional<std::vector<std::string>> fields = AnswerFromChild([&] { return std::vector{...}; });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace frundak::console {

// The fields `work` returned in the child, in order; nullopt when no child could be made, or it ended
// without its whole answer (it threw, or it crashed).
std::optional<std::vector<std::string>> AnswerFromChild(
    const std::function<std::vector<std::string>()>& work);

}  // namespace frundak::console
