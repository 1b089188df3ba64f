// The sysops of the board: `sysops` in the configuration folder, one sysop a line,
//
//   # comment
//   ann:$argon2id$v=19$m=65536,t=6,p=1$SALT$HASH:
//   bob:$argon2id$v=19$m=65536,t=6,p=1$SALT$HASH:JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP
//
// NAME, the password's argon2id hash, and the TOTP secret in base32 when the sysop has a second factor.
// No password is ever in it in the clear. The file is 0600 and the board's user's (see private_file.h);
// its reader refuses anything else, and a damaged line is an error naming the line, never skipped, so
// that a rewrite cannot drop a sysop it did not understand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/private_file.h"

namespace frundak::console::auth {

inline constexpr char kSysopsFile[] = "sysops";
inline constexpr std::size_t kMaxSysopName = 32;

struct SysopAccount {
    std::string name;          // as it was given; compared without letter case
    std::string passwordHash;  // argon2id hash text
    std::string totpSecret;    // the secret's bytes; empty: no second factor
};

struct SysopAccounts {
    std::vector<SysopAccount> sysops;  // in the file's order

    const SysopAccount* Find(std::string_view name) const;  // without regard to ASCII letter case
    SysopAccount* Find(std::string_view name);
    bool Remove(std::string_view name);
};

std::string SysopsFilePath(const std::string& configFolder);

// Empty when the name may be a sysop's: 1 to 32 ASCII letters, digits, '.', '_' and '-', starting with a
// letter or digit; else what is wrong with it.
std::string SysopNameFault(std::string_view name);

struct SysopsRead {
    SysopAccounts accounts;
    std::string error;  // empty when the file was read whole (or is missing)
};

SysopsRead ParseSysops(std::string_view text, const std::string& fileName);
std::string FormatSysops(const SysopAccounts& accounts);

// A missing file is no sysop yet, not an error.
SysopsRead LoadSysops(const std::string& path);
// Written whole (0600), through a temporary file and a rename; an empty text when it is in place.
std::string SaveSysops(const std::string& path, const SysopAccounts& accounts,
                       std::optional<FileOwner> owner = std::nullopt);

}  // namespace frundak::console::auth
