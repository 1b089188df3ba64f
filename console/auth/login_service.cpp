/*
 * Runs sysop logins on worker threads and carries the results back to the caller's loop. Submit
 * either answers an attempt itself or queues a job; Work takes the job, has Check decide it,
 * stores the answer and then signals the eventfd, which TakeAnswers drains. Check takes the mutex
 * twice, once to copy what the hash check needs and once to settle the outcome, and leaves it free
 * in between. Answers can therefore come back in another order than their tickets, and state read
 * in the first half may have changed by the second.
 */
#include "auth/login_service.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "auth/totp.h"
#include "codec/text.h"

namespace frundak::console::auth {
namespace {

int64_t UnixSeconds(Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// A password nobody knows, hashed at start-up: unknown names are checked against it.
std::string DummyHash(PasswordCost cost) {
    std::string secret = NewTotpSecret();
    std::string hash = HashPassword(secret, cost);
    Wipe(secret);
    return hash;
}

}  // namespace

// The threads start in the body, once the members and the eventfd exist, because a worker may use
// them from its first moment. A worker count of 0 or less still gives one thread, or queued jobs
// would wait for ever.
LoginService::LoginService(SysopAccounts accountsIn, TotpSteps stepsIn, LoginSettings settingsIn)
    : settings(settingsIn),
      dummyHash(DummyHash(settingsIn.dummyCost)),
      accounts(std::move(accountsIn)),
      steps(std::move(stepsIn)),
      lockouts(settingsIn.lockouts) {
    eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (eventFd < 0)
        throw std::runtime_error(std::string("the login service: eventfd: ") + std::strerror(errno));
    for (int i = 0; i < std::max(1, settings.workers); ++i) workers.emplace_back([this] { Work(); });
}

LoginService::~LoginService() {
    {
        // The flag is set under the mutex so that a worker cannot test it, find it false and then
        // miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (Job& job : jobs) Wipe(job.attempt.password);
        jobs.clear();
    }
    wake.notify_all();
    // The joins come before the close, since a worker finishing its last check still writes to the
    // descriptor.
    for (std::thread& worker : workers) worker.join();
    close(eventFd);
}

LoginService::Submitted LoginService::Submit(LoginAttempt attempt) {
    std::lock_guard<std::mutex> lock(mutex);
    const uint64_t ticket = nextTicket++;
    LoginAnswer answer;
    answer.ticket = ticket;
    answer.name = attempt.name;
    answer.address = attempt.address;
    // Lock-outs are looked at before the queue's length, so a locked-out caller is told so even
    // when the queue is full. The length counts waiting jobs only: with the defaults, 2 can be in
    // check and 8 waiting before the next gets Busy.
    if (auto until = lockouts.LockedUntil(attempt.name, attempt.address, attempt.now)) {
        answer.verdict = LoginVerdict::LockedOut;
        answer.lockedUntil = until;
    } else if (jobs.size() >= settings.queue) {
        answer.verdict = LoginVerdict::Busy;
    } else {
        jobs.push_back(Job{ticket, std::move(attempt)});
        wake.notify_one();
        return Submitted{ticket, std::nullopt};
    }
    // Reached only when the attempt was not queued; a queued one has been moved into its job, and
    // the worker wipes it there.
    Wipe(attempt.password);
    return Submitted{ticket, std::move(answer)};
}

std::vector<LoginAnswer> LoginService::TakeAnswers() {
    uint64_t count = 0;
    // One read takes the whole count and sets it to zero, and with nothing to read it fails at
    // once instead of blocking. It must come before the swap: an answer stored in between then
    // leaves the descriptor readable, at worst for a call that finds nothing, whereas the other
    // order could swallow the signal of an answer not yet taken.
    while (read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<LoginAnswer> taken;
    taken.swap(answers);
    return taken;
}

void LoginService::ReplaceAccounts(SysopAccounts accountsIn) {
    // A check that has already copied its account's hash finishes with that copy; later look-ups
    // see the new accounts. Lock-outs and used TOTP steps stay as they are.
    std::lock_guard<std::mutex> lock(mutex);
    accounts = std::move(accountsIn);
}

bool LoginService::HasSysops() const {
    std::lock_guard<std::mutex> lock(mutex);
    return !accounts.sysops.empty();
}

void LoginService::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            // Tested before the queue, so stopping wins over jobs that still wait.
            if (stopping) return;
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        LoginAnswer answer = Check(job);
        Wipe(job.attempt.password);
        Wipe(job.attempt.code);
        {
            // The answer is stored before the signal, so a loop woken by the descriptor finds it.
            std::lock_guard<std::mutex> lock(mutex);
            answers.push_back(std::move(answer));
        }
        const uint64_t one = 1;
        while (write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

LoginAnswer LoginService::Check(Job& job) {
    const LoginAttempt& attempt = job.attempt;
    LoginAnswer answer;
    answer.ticket = job.ticket;
    answer.name = attempt.name;
    answer.address = attempt.address;
    // Stays in place when the name is not found; the empty storedName then marks the attempt as
    // one that cannot succeed.
    std::string hash = dummyHash;
    std::string secret;
    std::string storedName;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Locked out while it waited its turn (by the failures ahead of it): no hash for it.
        if (auto until = lockouts.LockedUntil(attempt.name, attempt.address, attempt.now)) {
            answer.verdict = LoginVerdict::LockedOut;
            answer.lockedUntil = until;
            return answer;
        }
        if (const SysopAccount* account = accounts.Find(attempt.name)) {
            // Copies, because ReplaceAccounts may free the account while the hash is checked
            // without the lock.
            hash = account->passwordHash;
            secret = account->totpSecret;
            storedName = account->name;
        }
    }
    // The one slow step, outside the lock; for an unknown name against the dummy hash, in the same time.
    const bool password = VerifyPassword(hash, attempt.password) && !storedName.empty();
    // Held from looking up the last used step to recording the new one, so two workers given the
    // same code cannot both accept it.
    std::lock_guard<std::mutex> lock(mutex);
    std::optional<int64_t> step;
    const bool needsCode = !secret.empty();
    if (needsCode) {
        const auto used = steps.find(Lower(storedName));
        step = MatchTotpCode(secret, attempt.code, UnixSeconds(attempt.now),
                             used == steps.end() ? kNoStepUsed : used->second);
        Wipe(secret);
    }
    // An account without a secret needs the password alone. With one, a right code beside a wrong
    // password is refused, and its step is not recorded as used.
    if (password && (step || !needsCode)) {
        answer.verdict = LoginVerdict::Taken;
        answer.name = storedName;
        if (step) {
            steps[Lower(storedName)] = *step;  // at once: the same code a moment later is refused
            answer.totpStep = step;
        }
        lockouts.Succeeded(attempt.name, attempt.address);
        return answer;
    }
    answer.verdict = LoginVerdict::Refused;
    answer.lockedNow = lockouts.Failed(attempt.name, attempt.address, attempt.now);
    return answer;
}

}  // namespace frundak::console::auth
