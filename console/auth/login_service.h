// The sysop's login check as a service for the board's loop, which must never wait on a hash. Submit
// hands an attempt (name, password, code, address, the time) to a small pool of worker threads through a
// bounded queue and returns at once; the answer comes back later through ReadyFd, a descriptor the loop
// waits on (an eventfd), and TakeAnswers. What needs no hash is answered at once: a name or address
// locked out, and a queue that is full ("busy, try again"), so a flood of logins costs at most the pool's
// few threads and memory.
//
// An unknown name is checked against a dummy hash of the same cost, and refused as a wrong password is:
// the same answer in the same time. The second factor is checked after the password whatever it gave.
// Lock-outs, the last TOTP step of each sysop and the accounts are the service's state, under one lock
// that no hash is ever checked under.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/login_lockouts.h"
#include "auth/password_hash.h"
#include "auth/sysop_accounts.h"
#include "auth/totp_steps.h"

namespace frundak::console::auth {

enum class LoginVerdict {
    Taken,      // the sysop is logged in
    Refused,    // a wrong name, password or code (never which)
    LockedOut,  // the name or the address is locked out; lockedUntil says until when
    Busy,       // too many logins at once: try again
};

struct LoginAttempt {
    std::string name;
    std::string password;  // wiped once it has been checked
    std::string code;      // the one-time code; empty when none was given
    std::string address;   // the caller's, as the web side names it
    Clock::time_point now;
};

struct LoginAnswer {
    uint64_t ticket = 0;
    LoginVerdict verdict = LoginVerdict::Refused;
    std::string name;  // taken: the sysop's name as stored; else as it was typed
    std::string address;
    std::optional<Clock::time_point> lockedUntil;  // LockedOut
    std::vector<LockedOut> lockedNow;  // lock-outs this failure began: log them, tell the consoles
    std::optional<int64_t> totpStep;   // taken with a code: keep it with RecordTotpStep
};

struct LoginSettings {
    int workers = 2;        // hash checks at once (each takes the cost's memory)
    std::size_t queue = 8;  // attempts waiting for a worker; past it, Busy
    LockoutPolicy lockouts;
    PasswordCost dummyCost = kPasswordCost;  // the dummy hash's: that of the hashes in the file
};

class LoginService {
public:
    LoginService(SysopAccounts accounts, TotpSteps steps, LoginSettings settings = {});
    ~LoginService();  // waits for the checks that run (one hash each at most); queued ones are dropped
    LoginService(const LoginService&) = delete;
    LoginService& operator=(const LoginService&) = delete;

    // Readable while answers wait; TakeAnswers empties it.
    int ReadyFd() const { return eventFd; }

    struct Submitted {
        uint64_t ticket = 0;
        std::optional<LoginAnswer> answer;  // answered at once (LockedOut, Busy); else it comes later
    };
    Submitted Submit(LoginAttempt attempt);
    std::vector<LoginAnswer> TakeAnswers();

    // The sysops file read again (a sysop added, deleted, a password changed).
    void ReplaceAccounts(SysopAccounts accounts);
    bool HasSysops() const;

private:
    struct Job {
        uint64_t ticket = 0;
        LoginAttempt attempt;
    };
    void Work();
    LoginAnswer Check(Job& job);

    LoginSettings settings;
    std::string dummyHash;
    int eventFd = -1;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    uint64_t nextTicket = 1;
    std::deque<Job> jobs;
    std::vector<LoginAnswer> answers;
    SysopAccounts accounts;
    TotpSteps steps;
    LoginLockouts lockouts;
    std::vector<std::thread> workers;
};

}  // namespace frundak::console::auth
