// Sysop passwords as argon2id hashes (libsodium's crypto_pwhash_str). The hash text carries the
// algorithm, its cost and its salt ("$argon2id$v=19$m=65536,t=6,p=1$SALT$HASH"), so a hash made at
// another cost still verifies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace frundak::console::auth {

struct PasswordCost {
    unsigned long long passes = 0;
    std::size_t memoryBytes = 0;
};

// 64 MiB, the most one check may take, since the memory is what makes guessing on many cores or a GPU
// dear; 6 passes over it then take about 0.12 s on a server core of today, so a slower machine stays
// within 0.3 s. libsodium runs argon2id in one lane.
inline constexpr PasswordCost kPasswordCost{6, std::size_t{64} << 20};
// The least libsodium takes: for tests, which hash many times.
inline constexpr PasswordCost kCheapPasswordCost{1, std::size_t{8} << 10};

inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr std::size_t kMaxPasswordBytes = 1024;

// libsodium started, once for the process; throws std::runtime_error when it cannot be.
void StartSodium();

// The hash text of a new random salt; throws std::runtime_error when the memory cannot be had.
std::string HashPassword(std::string_view password, PasswordCost cost = kPasswordCost);
// In the time the hash's own cost takes, whatever the password.
bool VerifyPassword(std::string_view hash, std::string_view password);
// The shape of argon2id hash text as HashPassword writes it (for the file's reader; no check of its cost).
bool IsPasswordHash(std::string_view text);

// Empty when the password may be set, else why not (too short, too long, a line end or NUL in it).
std::string PasswordFault(std::string_view password);

// Overwrites the text's bytes before it is freed, so that a password does not stay behind in memory.
void Wipe(std::string& text);

}  // namespace frundak::console::auth
