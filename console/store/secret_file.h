// Files that hold a secret of the board's (a private key): made once with mode 0600 and never replaced,
// and read only while nobody but the board's user can read or write them, as sshd treats its host keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace frundak::console {

// Writes `text` as a new file: beside the final name first, then linked into place, so that a file that
// exists is never replaced and a half-written one never has the final name. False, with `error` set
// naming the file, when that cannot be done (the file exists, the disk is full).
bool CreateSecretFile(const std::string& path, const std::string& text, std::string* error);

struct SecretFile {
    enum class Status { Read, Missing, Refused };
    Status status = Status::Missing;
    std::string text;
    std::string error;  // why it was refused, naming the file (and its mode when that is the reason)
};

// Reads a secret file of at most `bound` bytes: a regular file, owned by this user, with no bit for
// the group or others.
SecretFile ReadSecretFile(const std::string& path, std::size_t bound);

}  // namespace frundak::console
