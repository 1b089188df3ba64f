// One-time codes of a sysop's second factor: TOTP (RFC 6238) over HOTP (RFC 4226) with HMAC-SHA-1,
// 6 digits and a step of 30 s, as every authenticator app makes them by default. A code is taken for
// the step of the time or the one either side of it (a phone's clock a little off, a code typed as it
// turned), and only for a step after the last one used, so that a code seen over a shoulder or in a
// proxy's log is worth nothing once it has logged in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frundak::console::auth {

inline constexpr int kTotpDigits = 6;
inline constexpr int64_t kTotpStepSeconds = 30;
inline constexpr std::size_t kTotpSecretBytes = 20;     // 160 bits, as RFC 4226 recommends
inline constexpr std::size_t kTotpMinSecretBytes = 16;  // RFC 4226's least, for a secret read back
inline constexpr int64_t kNoStepUsed = INT64_MIN;

// RFC 4648 base32 (A-Z, 2-7), without padding when encoding; the decoder takes either letter case and a
// padding of '=' at the end, and nothing else.
std::string Base32Encode(std::string_view bytes);
std::optional<std::string> Base32Decode(std::string_view text);

std::string NewTotpSecret();  // kTotpSecretBytes random bytes (libsodium)

// The RFC 4226 code of the counter, `digits` long with leading zeros.
std::string HotpCode(std::string_view secret, uint64_t counter, int digits = kTotpDigits);
int64_t TotpStep(int64_t unixSeconds);  // the step the time falls in
std::string TotpCode(std::string_view secret, int64_t unixSeconds);

// The step the typed code belongs to (spaces in it are taken out, as apps show "123 456"): the time's own
// step or the one either side, and after lastUsedStep; nullopt when it is none of them.
std::optional<int64_t> MatchTotpCode(std::string_view secret, std::string_view typed, int64_t unixSeconds,
                                     int64_t lastUsedStep = kNoStepUsed);

// otpauth://totp/ISSUER:ACCOUNT?secret=...&issuer=ISSUER, the text an authenticator app takes from a QR
// code; issuer and account percent-encoded. SHA-1, 6 digits and 30 s are the format's defaults, left out
// so that the QR code stays small enough to fit a terminal of 25 rows.
std::string TotpUri(std::string_view issuer, std::string_view account, std::string_view secret);

}  // namespace frundak::console::auth
