// The sysop's login check at the board's own cost (argon2id, 64 MiB, 6 passes): one hash, one login
// taken, a wrong password and an unknown name (which should take the same time), and the pool under a
// flood of attempts from one loop: how long Submit holds the loop, how many are answered busy at once,
// how fast the rest are checked, and the memory the pool takes. Run: login_figures [flood (2000)].
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "auth/login_service.h"
#include "auth/password_hash.h"

namespace {

using namespace frundak::console::auth;
using Steady = std::chrono::steady_clock;

double Milliseconds(Steady::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// Peak resident memory of the process so far, in MiB (VmHWM).
double PeakMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Every answer waited for through the descriptor, as the board's loop would.
std::vector<LoginAnswer> Collect(LoginService& service, std::size_t count) {
    std::vector<LoginAnswer> answers;
    while (answers.size() < count) {
        struct pollfd ready = {service.ReadyFd(), POLLIN, 0};
        if (poll(&ready, 1, 120000) != 1) break;
        for (LoginAnswer& answer : service.TakeAnswers()) answers.push_back(std::move(answer));
    }
    return answers;
}

struct Kind {
    const char* what;
    std::string name;
    std::string password;
    std::vector<double> times;
    LoginVerdict verdict = LoginVerdict::Busy;
};

// The kinds of attempt taken in turn, so that none of them has the warm caches to itself.
void Attempts(LoginService& service, std::vector<Kind>& kinds, int runs) {
    int address = 0;
    for (int i = 0; i < runs; ++i) {
        for (Kind& kind : kinds) {
            const auto start = Steady::now();
            // Another address each time, so that no lock-out cuts the runs short.
            const auto submitted = service.Submit(
                LoginAttempt{kind.name, kind.password, "", "198.51.100." + std::to_string(++address % 250),
                             std::chrono::system_clock::now()});
            const std::vector<LoginAnswer> answers = Collect(service, submitted.answer ? 0 : 1);
            kind.times.push_back(Milliseconds(Steady::now() - start));
            kind.verdict = submitted.answer ? submitted.answer->verdict : answers.at(0).verdict;
        }
    }
    for (const Kind& kind : kinds) {
        const char* said = kind.verdict == LoginVerdict::Taken     ? "taken"
                           : kind.verdict == LoginVerdict::Refused ? "refused"
                                                                   : "?";
        std::printf("  %-26s %-8s p50 %7.1f ms   p99 %7.1f ms\n", kind.what, said,
                    Percentile(kind.times, 0.5), Percentile(kind.times, 0.99));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int flood = argc > 1 ? std::atoi(argv[1]) : 2000;
    StartSodium();
    const double before = PeakMegabytes();

    std::vector<double> hashes;
    std::string hash;
    for (int i = 0; i < 10; ++i) {
        const auto start = Steady::now();
        hash = HashPassword("the sysop's password");
        hashes.push_back(Milliseconds(Steady::now() - start));
    }
    std::printf("argon2id at m=%zu MiB, t=%llu: one hash p50 %.1f ms, p99 %.1f ms\n",
                kPasswordCost.memoryBytes >> 20, kPasswordCost.passes, Percentile(hashes, 0.5),
                Percentile(hashes, 0.99));

    SysopAccounts accounts;
    accounts.sysops.push_back({"ann", hash, {}});
    LoginSettings settings;
    LockoutPolicy open;
    open.failures = 1 << 30;  // the flood below is to measure the pool, not the lock-outs
    settings.lockouts = open;
    LoginService service(accounts, {}, settings);
    std::printf("one login check through the pool (%d workers, queue %zu), submit to answer:\n",
                settings.workers, settings.queue);
    std::vector<Kind> kinds = {{"the right password", "ann", "the sysop's password", {}},
                               {"a wrong password", "ann", "not the password", {}},
                               {"an unknown name", "mallory", "the sysop's password", {}}};
    Attempts(service, kinds, 30);

    // The flood: every attempt submitted at once from the loop's thread.
    std::vector<double> submits;
    std::size_t busy = 0, queued = 0;
    const auto start = Steady::now();
    for (int i = 0; i < flood; ++i) {
        const auto submitStart = Steady::now();
        const auto submitted = service.Submit(LoginAttempt{"ann", "guess " + std::to_string(i), "",
                                                           "203.0.113." + std::to_string(i % 250),
                                                           std::chrono::system_clock::now()});
        submits.push_back(Milliseconds(Steady::now() - submitStart) * 1000.0);
        if (submitted.answer && submitted.answer->verdict == LoginVerdict::Busy) ++busy;
        if (!submitted.answer) ++queued;
    }
    const double submitted = Milliseconds(Steady::now() - start);
    const std::vector<LoginAnswer> answers = Collect(service, queued);
    const double checked = Milliseconds(Steady::now() - start);
    std::printf(
        "a flood of %d attempts submitted in %.1f ms (Submit p50 %.1f us, p99 %.1f us, most %.1f us):\n",
        flood, submitted, Percentile(submits, 0.5), Percentile(submits, 0.99), Percentile(submits, 1.0));
    std::printf("  %zu answered busy at once, %zu checked (%zu answers) in %.0f ms: %.1f checks a second\n",
                busy, queued, answers.size(), checked,
                1000.0 * static_cast<double>(answers.size()) / checked);
    std::printf("peak memory: %.0f MiB before, %.0f MiB after (the hashes' 64 MiB per worker at most)\n",
                before, PeakMegabytes());
    return 0;
}
