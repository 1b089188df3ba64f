/*
 * Reads, checks and writes the sysops file and looks accounts up by name. LoadSysops reads the
 * text and ParseSysops turns it into accounts, handing each line that is neither blank nor a
 * comment to LineFault; SaveSysops goes the other way through FormatSysops. Faults travel as text,
 * an empty string meaning none. Names compare without regard to case throughout, so a name has one
 * account at most in a parsed file.
 */
#include "auth/sysop_accounts.h"

#include "auth/password_hash.h"
#include "auth/totp.h"
#include "codec/text.h"
#include "store/bounded_file.h"

namespace frundak::console::auth {
namespace {

constexpr std::size_t kMaxSysopsFile = std::size_t{1} << 20;
constexpr char kHeading[] =
    "# The board's sysops, written by `frundak-host sysop-passwd`: NAME:PASSWORD-HASH:TOTP-SECRET\n";

// Neither ':' nor '#' is allowed, so a name can neither split its line into more fields nor turn
// it into a comment.
bool IsNameCharacter(char ch, bool first) {
    const bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    return alnum || (!first && (ch == '.' || ch == '_' || ch == '-'));
}

// The fields of one line, split at ':' (no field holds one).
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t colon = line.find(':', start);
        // Without a further colon the rest of the line is the field, even when empty: "ada:HASH:"
        // gives three fields, the last one empty.
        fields.push_back(line.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) return fields;
        start = colon + 1;
    }
}

// Fills in the account only when there is no fault. `known` holds the lines read so far, so of two
// lines for "Ada" and "ada" the second is the one reported.
std::string LineFault(std::string_view line, SysopAccount& account, const SysopAccounts& known) {
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() != 3) return "expected NAME:PASSWORD-HASH:TOTP-SECRET";
    if (std::string fault = SysopNameFault(fields[0]); !fault.empty()) return fault;
    if (known.Find(fields[0]) != nullptr) return "the sysop " + std::string(fields[0]) + " is named twice";
    if (!IsPasswordHash(fields[1])) return "the password hash is not an argon2id hash";
    std::optional<std::string> secret = Base32Decode(fields[2]);
    // An empty field is let off the least length: it stands for an account without a second
    // factor, which LoginService logs in by password alone.
    if (!secret || (!fields[2].empty() && secret->size() < kTotpMinSecretBytes))
        return "the TOTP secret is not base32 of " + std::to_string(kTotpMinSecretBytes) + " bytes or more";
    account = {std::string(fields[0]), std::string(fields[1]), std::move(*secret)};
    return {};
}

}  // namespace

// The pointer leads into the vector and is good only until accounts are added, removed or
// replaced.
const SysopAccount* SysopAccounts::Find(std::string_view name) const {
    for (const SysopAccount& account : sysops) {
        if (EqualsIgnoringCase(account.name, name)) return &account;
    }
    return nullptr;
}

SysopAccount* SysopAccounts::Find(std::string_view name) {
    // The cast is sound because this overload runs on a SysopAccounts that is not const.
    return const_cast<SysopAccount*>(static_cast<const SysopAccounts*>(this)->Find(name));
}

bool SysopAccounts::Remove(std::string_view name) {
    for (auto it = sysops.begin(); it != sysops.end(); ++it) {
        if (!EqualsIgnoringCase(it->name, name)) continue;
        sysops.erase(it);
        // Returns at once, as the erase has made the iterator invalid.
        return true;
    }
    return false;
}

std::string SysopsFilePath(const std::string& configFolder) { return configFolder + "/" + kSysopsFile; }

std::string SysopNameFault(std::string_view name) {
    if (name.empty()) return "the sysop's name is empty";
    if (name.size() > kMaxSysopName)
        return "the sysop's name is too long (" + std::to_string(kMaxSysopName) + " characters at most)";
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!IsNameCharacter(name[i], i == 0))
            return "a sysop's name is ASCII letters, digits, '.', '_' and '-', starting with a letter or "
                   "digit";
    }
    return {};
}

SysopsRead ParseSysops(std::string_view text, const std::string& fileName) {
    SysopsRead read;
    int number = 0;
    for (const std::string_view line : TextLines(text, LineEnds::LineFeed)) {
        // Blank and comment lines count too, so the number in an error is the line an editor
        // shows.
        ++number;
        if (TrimBlanks(line).empty() || TrimBlanks(line).front() == '#') continue;
        SysopAccount account;
        // The line goes in untrimmed: a blank before the name is a fault, not skipped.
        if (std::string fault = LineFault(line, account, read.accounts); !fault.empty()) {
            read.error = fileName;
            read.error.append(" line ").append(std::to_string(number)).append(": ").append(fault);
            // One bad line rejects the whole file, so a caller never gets part of the accounts
            // beside an error.
            read.accounts = {};
            return read;
        }
        read.accounts.sysops.push_back(std::move(account));
    }
    return read;
}

std::string FormatSysops(const SysopAccounts& accounts) {
    // Only this heading is written; other comments in a file that was read are not carried over.
    // It starts with '#', so ParseSysops skips it.
    std::string text = kHeading;
    for (const SysopAccount& account : accounts.sysops) {
        std::string secret = Base32Encode(account.totpSecret);
        text.append(account.name)
            .append(":")
            .append(account.passwordHash)
            .append(":")
            .append(secret)
            .append("\n");
        // The encoded copy is as secret as the original.
        Wipe(secret);
    }
    return text;
}

SysopsRead LoadSysops(const std::string& path) {
    const PrivateRead file = ReadPrivateFile(path, Privacy::Secret, kMaxSysopsFile);
    // Any other status goes on to the parser, where empty text gives no accounts and no error.
    if (file.status == PrivateRead::Status::Refused) return SysopsRead{{}, file.error};
    return ParseSysops(file.text, path);
}

std::string SaveSysops(const std::string& path, const SysopAccounts& accounts,
                       std::optional<FileOwner> owner) {
    std::string text = FormatSysops(accounts);
    std::string error = ReplacePrivateFile(path, text, 0600, owner);
    // Wiped whether or not the write succeeded, which is why the error is kept and returned
    // afterwards.
    Wipe(text);  // the TOTP secrets
    return error;
}

}  // namespace frundak::console::auth
