#include "transport/ssh_host_keys.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "store/private_file.h"

namespace frundak::console {
namespace {

constexpr int kRsaBits = 3072;

struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPointer = std::unique_ptr<ssh_key_struct, KeyFree>;

std::string Reason(int error) { return std::strerror(error); }

bool MakeKey(const HostKey& file, std::string* error) {
    const bool rsa = file.type == "RSA";
    ssh_key made = nullptr;
    if (ssh_pki_generate(rsa ? SSH_KEYTYPE_RSA : SSH_KEYTYPE_ED25519, rsa ? kRsaBits : 0, &made) != SSH_OK) {
        *error = "cannot make the SSH host key " + file.path;
        return false;
    }
    const KeyPointer key(made);
    char* text = nullptr;
    if (ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text) != SSH_OK) {
        *error = "cannot make the SSH host key " + file.path;
        return false;
    }
    const std::string body(text);
    ssh_string_free_char(text);
    // Made once and never replaced: a key that exists stays, and a half-written one never has the name.
    if (std::string fault = CreatePrivateFile(file.path, body, 0600); !fault.empty()) {
        *error = "cannot write the SSH host key: " + fault;
        return false;
    }
    return true;
}

std::string Fingerprint(ssh_key key) {
    ssh_key publicKey = nullptr;
    if (ssh_pki_export_privkey_to_pubkey(key, &publicKey) != SSH_OK) return {};
    const KeyPointer owned(publicKey);
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    if (ssh_get_publickey_hash(publicKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (text == nullptr) return {};
    std::string fingerprint(text);
    ssh_string_free_char(text);
    return fingerprint;
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// A private key others can read is made private again, as the board makes every file of its data
// folder (and the log says so: whoever could read it may have a copy). One whose mode the board cannot
// change stops the board, naming the file and the mode, as sshd refuses such a key.
bool MakePrivate(int fd, const HostKey& file, std::vector<std::string>* notes, std::string* error) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *error = "cannot read the SSH host key " + file.path + " (" + Reason(errno) + ")";
        return false;
    }
    const mode_t mode = status.st_mode & 07777;
    if ((mode & 077) == 0) return true;
    if (fchmod(fd, mode & ~static_cast<mode_t>(077)) != 0) {
        *error = "the SSH host key " + file.path + " is readable by others (mode " + Octal(mode) +
                 ") and its mode cannot be changed (" + Reason(errno) + "): make it 0600";
        return false;
    }
    notes->push_back("The SSH host key " + file.path + " was readable by others (mode " + Octal(mode) +
                     "): made it " + Octal(mode & ~static_cast<mode_t>(077)));
    return true;
}

// Reads the key as the node will: a file the board cannot read now would fail every call later.
bool ReadKey(HostKey& file, std::vector<std::string>* notes, std::string* error) {
    const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read the SSH host key " + file.path + " (" + Reason(errno) + ")";
        return false;
    }
    const bool private_ = MakePrivate(fd, file, notes, error);
    close(fd);
    if (!private_) return false;
    ssh_key read = nullptr;
    if (ssh_pki_import_privkey_file(file.path.c_str(), nullptr, nullptr, nullptr, &read) != SSH_OK) {
        *error = "the SSH host key " + file.path + " is no private key this program can read";
        return false;
    }
    const KeyPointer key(read);
    file.fingerprint = Fingerprint(key.get());
    return true;
}

}  // namespace

std::vector<HostKey> PrepareHostKeys(const std::string& dataFolder, std::vector<std::string>* notes,
                                     std::string* error) {
    std::vector<HostKey> keys = HostKeyFiles(dataFolder);
    for (HostKey& key : keys) {
        struct stat status {};
        if (lstat(key.path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                *error = "cannot read the SSH host key " + key.path + " (" + Reason(errno) + ")";
                return {};
            }
            if (!MakeKey(key, error)) return {};
            notes->push_back("Made the SSH host key " + key.path);
        }
        if (!ReadKey(key, notes, error)) return {};
    }
    return keys;
}

}  // namespace frundak::console
