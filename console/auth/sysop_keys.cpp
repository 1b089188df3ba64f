/*
 * Turns the text of a key list into keys that can be matched with one a caller offers.
 * LoadSysopKeys reads the file and hands its text to ParseSysopKeys, which gives the lines to
 * ReadKeyLine and sorts the outcome into keys and notes. A key's base64 comes from libssh after
 * the import, not from the line, and FindSysopKey exports the offered key the same way, so both
 * sides of the comparison have one form. Nothing is kept between calls.
 */
#include "auth/sysop_keys.h"

#include <sodium.h>

#include <algorithm>
#include <memory>

#include "codec/text.h"
#include "store/bounded_file.h"
#include "store/private_file.h"

namespace frundak::console::auth {
namespace {

constexpr std::size_t kMaxKeysFile = std::size_t{1} << 20;

// The key types libssh takes; certificates and DSA are not among them.
constexpr std::string_view kKeyTypes[] = {
    "ssh-ed25519",
    "ssh-rsa",
    "ecdsa-sha2-nistp256",
    "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521",
    "sk-ssh-ed25519@openssh.com",
    "sk-ecdsa-sha2-nistp256@openssh.com",
};

using KeyPointer = std::unique_ptr<std::remove_pointer_t<ssh_key>, decltype(&ssh_key_free)>;

bool IsKeyType(std::string_view word) {
    return std::find(std::begin(kKeyTypes), std::end(kKeyTypes), word) != std::end(kKeyTypes);
}

// A type of key or certificate the board does not take (ssh-dss, ...-cert-v01@openssh.com), as opposed
// to options, which hold '=' or stand alone (restrict, no-pty).
bool LooksLikeKeyType(std::string_view word) {
    const bool named =
        word.rfind("ssh-", 0) == 0 || word.rfind("ecdsa-", 0) == 0 || word.rfind("sk-", 0) == 0;
    return named && word.find_first_of("=\",") == std::string_view::npos;
}

// Cuts the next word off the front of `rest` and leaves the blank behind it for the next call: " a
// b" gives "a" and leaves " b". With only blanks left the word is empty, which ReadKeyLine takes
// as a missing part.
std::string_view NextWord(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && IsBlank(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    const std::string_view word = rest.substr(start, end - start);
    rest = rest.substr(end);
    return word;
}

// The options before a key run to the first blank outside double quotes (OpenSSH's rule).
std::string_view SkipOptions(std::string_view& rest) {
    bool quoted = false;
    std::size_t end = 0;
    for (; end < rest.size() && (quoted || !IsBlank(rest[end])); ++end) {
        // A backslash inside quotes takes the next character with it, so the \" in command="say
        // \"hi\" now" does not end the quoted part.
        if (rest[end] == '\\' && quoted && end + 1 < rest.size()) {
            ++end;
        } else if (rest[end] == '"') {
            quoted = !quoted;
        }
    }
    const std::string_view options = rest.substr(0, end);
    rest = rest.substr(end);
    return options;
}

// The key type written inside the blob (its first SSH string), or empty when the base64 is damaged.
std::string BlobType(std::string_view base64) {
    // Four base64 characters make at most three bytes, so a buffer as long as the text is big
    // enough.
    std::string blob(base64.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(blob.data()), blob.size(), base64.data(),
                          base64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < 4)
        return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.data());
    // The string starts with its length in four bytes, highest first: 00 00 00 0B is 11, the
    // length of "ssh-ed25519".
    const std::size_t size = (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                             (std::size_t{bytes[2]} << 8) | bytes[3];
    // `length` is at least 4 here, so the subtraction cannot wrap; a string said to run past the
    // decoded bytes counts as damage.
    if (size > length - 4) return {};
    return blob.substr(4, size);
}

std::string Exported(ssh_key key) {
    char* text = nullptr;
    if (ssh_pki_export_pubkey_base64(key, &text) != SSH_OK || text == nullptr) return {};
    std::string base64 = text;
    ssh_string_free_char(text);
    return base64;
}

// The key of one line, or why the line is left out.
std::string ReadKeyLine(std::string_view line, SysopKey& key) {
    std::string_view rest = line;
    std::string_view type = NextWord(rest);
    if (!IsKeyType(type)) {
        if (LooksLikeKeyType(type)) return "not a key type the board takes: " + Printable(type.substr(0, 40));
        // NextWord may have stopped at a blank inside a quoted option, so the options are read
        // again from the line's start.
        rest = line;
        const std::string_view options = SkipOptions(rest);
        type = NextWord(rest);
        if (!IsKeyType(type)) return "expected TYPE BASE64 [COMMENT]";
        return "options before the key (" + Printable(options.substr(0, 40)) +
               (options.size() > 40 ? "..." : "") + ") are not taken, so neither is the key";
    }
    const std::string_view base64 = NextWord(rest);
    if (base64.empty()) return "the key's base64 is missing after " + std::string(type);
    const std::string inside = BlobType(base64);
    if (inside.empty()) return "the key's base64 is damaged";
    // The type stands in the line and again in the blob; the two must agree before libssh is given
    // the blob under the line's type.
    if (inside != type) return "the line says " + std::string(type) + " but the key is " + Printable(inside);
    ssh_key imported = nullptr;
    const std::string base64Text(base64);
    if (ssh_pki_import_pubkey_base64(base64Text.c_str(), ssh_key_type_from_name(std::string(type).c_str()),
                                     &imported) != SSH_OK)
        return "the key cannot be read (libssh refuses it)";
    // Frees the imported key on every return from here on.
    const KeyPointer owned(imported, &ssh_key_free);
    key.type = std::string(type);
    key.base64 = Exported(imported);
    key.fingerprint = KeyFingerprint(imported);
    key.comment = std::string(Trimmed(rest));
    if (key.base64.empty() || key.fingerprint.empty()) return "the key cannot be read (libssh refuses it)";
    return {};
}

}  // namespace

SysopKeys ParseSysopKeys(std::string_view text) {
    SysopKeys keys;
    int number = 0;
    for (std::string_view line : TextLines(text, LineEnds::LineFeed)) {
        // Counted before blank and comment lines are skipped, so the numbers match the lines of
        // the file.
        ++number;
        line = TrimBlanks(line);
        if (line.empty() || line.front() == '#') continue;
        SysopKey key;
        key.line = number;
        if (std::string why = ReadKeyLine(line, key); !why.empty()) {
            keys.notes.push_back(SysopKeyNote{number, std::move(why)});
        } else {
            keys.keys.push_back(std::move(key));
        }
    }
    return keys;
}

SysopKeys LoadSysopKeys(const std::string& path) {
    const PrivateRead file = ReadPrivateFile(path, Privacy::Unwritable, kMaxKeysFile);
    if (file.status == PrivateRead::Status::Refused) return SysopKeys{{}, {}, file.error};
    return ParseSysopKeys(file.text);
}

std::string KeyFingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    if (key == nullptr || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    // The text is an allocation of its own, so the hash can go before the text is checked, and the
    // return below has nothing left to free.
    ssh_clean_pubkey_hash(&hash);
    if (text == nullptr) return {};
    std::string fingerprint = text;
    ssh_string_free_char(text);
    return fingerprint;
}

// The pointer leads into `keys` and holds only while that list lives unchanged. Of a key listed
// twice, the first line is the answer; an offered key that cannot be exported matches nothing.
const SysopKey* FindSysopKey(const SysopKeys& keys, ssh_key offered) {
    if (offered == nullptr) return nullptr;
    const std::string base64 = Exported(offered);
    if (base64.empty()) return nullptr;
    for (const SysopKey& key : keys.keys) {
        if (key.base64 == base64) return &key;
    }
    return nullptr;
}

}  // namespace frundak::console::auth
