// The board's SSH host keys: an Ed25519 and an RSA key in the data folder, made on the board's first
// start (mode 0600, the board's user), never overwritten. Every SSH node offers both.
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
// board cannot read or a folder it cannot write) the list is empty and *error names the file and why.
// *made tells which keys were made now.
std::vector<HostKey> PrepareHostKeys(const std::string& dataFolder, std::vector<std::string>* made,
                                     std::string* error);

}  // namespace frundak::console
