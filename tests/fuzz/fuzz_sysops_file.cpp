// The sysops file and the TOTP steps beside it, as a damaged or hand-edited file may hold them: whatever
// is read is written back to the same sysops (names, hashes and secrets alike), and a file that is not
// read whole yields no sysop at all, so that a rewrite can never drop one silently.
#include <string>

#include "auth/sysop_accounts.h"
#include "auth/totp.h"
#include "auth/totp_steps.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace frundak::console::auth;
    using frundak::fuzz::Require;
    const std::string_view text = frundak::fuzz::AsText(data, size);

    const SysopsRead read = ParseSysops(text, "sysops");
    Require(read.error.empty() || read.accounts.sysops.empty(), "a damaged file gives no sysop");
    if (read.error.empty()) {
        const SysopsRead again = ParseSysops(FormatSysops(read.accounts), "sysops");
        Require(again.error.empty(), "what was read is written readable");
        Require(again.accounts.sysops.size() == read.accounts.sysops.size(), "every sysop written back");
        for (std::size_t i = 0; i < read.accounts.sysops.size(); ++i) {
            const SysopAccount& a = read.accounts.sysops[i];
            const SysopAccount& b = again.accounts.sysops[i];
            Require(a.name == b.name && a.passwordHash == b.passwordHash && a.totpSecret == b.totpSecret,
                    "each sysop written back as it was");
            Require(SysopNameFault(a.name).empty(), "only a valid name is read");
        }
    }

    const TotpStepsRead steps = ParseTotpSteps(text, "totp-steps");
    Require(steps.error.empty() || steps.steps.empty(), "a damaged steps file gives no step");

    if (const std::optional<std::string> bytes = Base32Decode(text)) {
        Require(Base32Decode(Base32Encode(*bytes)) == bytes, "base32 decodes what it encodes");
    }
    return 0;
}
