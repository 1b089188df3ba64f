// The last TOTP step each sysop logged in with, kept in the data folder (`totp-steps`, one `NAME STEP`
// a line), so that a code used once is refused after a restart too. It lives beside the board's other
// data rather than in `sysops`: the board writes it at every login with a code, and under the service
// the configuration folder is read-only to the board. It holds no secret.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "store/private_file.h"

namespace frundak::console::auth {

inline constexpr char kTotpStepsFile[] = "totp-steps";

// By the sysop's name in lower case.
using TotpSteps = std::map<std::string, int64_t>;

std::string TotpStepsPath(const std::string& dataFolder);

struct TotpStepsRead {
    TotpSteps steps;
    std::string error;  // the file refused, or a line that is not NAME STEP (named)
};

TotpStepsRead ParseTotpSteps(std::string_view text, const std::string& fileName);
TotpStepsRead LoadTotpSteps(const std::string& path);  // a missing file: no step used yet

// Keeps the step for the sysop unless a later one is kept already (read, changed and written under the
// folder's lock); an empty text when it is in place, else the error.
std::string RecordTotpStep(const std::string& path, std::string_view name, int64_t step,
                           std::optional<FileOwner> owner = std::nullopt);
// Forgets the sysop's step (the sysop or the second factor removed).
std::string ForgetTotpStep(const std::string& path, std::string_view name,
                           std::optional<FileOwner> owner = std::nullopt);

}  // namespace frundak::console::auth
