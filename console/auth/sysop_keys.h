// The sysop's SSH keys: `sysop_keys` in the configuration folder, in the authorized_keys format
// (`TYPE BASE64 [COMMENT]` a line, `#` comments). A key listed there gets the sysop console on the
// board's SSH port. Options before a key (`from=`, `command=`, `restrict` ...) are not understood here,
// and a key whose line limits it must not get in unlimited: such a line is left out and reported by its
// number, as is a line that is no key. The file is refused when others may write it.
#pragma once

#include <libssh/libssh.h>

#include <string>
#include <string_view>
#include <vector>

namespace frundak::console::auth {

inline constexpr char kSysopKeysFile[] = "sysop_keys";

struct SysopKey {
    int line = 0;
    std::string type;         // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256" ...
    std::string base64;       // the key as libssh writes it back (compared with a key offered)
    std::string comment;      // may be empty
    std::string fingerprint;  // "SHA256:..." as OpenSSH prints it
};

struct SysopKeyNote {
    int line = 0;
    std::string text;  // why the line is left out
};

struct SysopKeys {
    std::vector<SysopKey> keys;
    std::vector<SysopKeyNote> notes;  // lines left out, for the log
    std::string error;                // the file refused (others may write it): no key at all then
};

// Without libssh: the host names the file without the SSH module.
inline std::string SysopKeysPath(const std::string& configFolder) {
    return configFolder + "/" + kSysopKeysFile;
}
SysopKeys ParseSysopKeys(std::string_view text);
// A missing file lists no key, and is no error.
SysopKeys LoadSysopKeys(const std::string& path);

// The key's SHA-256 fingerprint as OpenSSH prints it ("SHA256:" and unpadded base64); empty on failure.
std::string KeyFingerprint(ssh_key key);
// The listed key that is the offered one, or null.
const SysopKey* FindSysopKey(const SysopKeys& keys, ssh_key offered);

}  // namespace frundak::console::auth
