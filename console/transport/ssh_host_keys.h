// The board's SSH host keys: an Ed25519 and an RSA key in the data folder, made on the board's first
// start (mode 0600, the board's user), never overwritten, and made private again at a start that finds
// one others can read. Every SSH node offers both.
#pragma once

#include <string>
#include <vector>

namespace frundak::console {

struct HostKey {
    std::string type;  // "ED25519", "RSA"
    std::string path;
    std::string fingerprint;  // "SHA256:..."
};

// The key files in the data folder, whether they exist or not.
std::vector<HostKey> HostKeyFiles(const std::string& dataFolder);

// Makes the keys that are missing and reads every one, with its fingerprint. On failure (a key file the
// board cannot read, one others can read whose mode it cannot change, a folder it cannot write) the
// list is empty and *error names the file and why. *notes gets a line for the log for each key made or
// made private now.
std::vector<HostKey> PrepareHostKeys(const std::string& dataFolder, std::vector<std::string>* notes,
                                     std::string* error);

}  // namespace frundak::console
