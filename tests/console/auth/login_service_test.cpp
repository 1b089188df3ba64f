// The login pool: the verdicts, the second factor used once, lock-outs, a flood answered busy at once;
// answers read through the service's descriptor as a loop would.
#include "auth/login_service.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <vector>

#include "auth/totp.h"

namespace frundak::console::auth {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const Clock::time_point kNow = Clock::from_time_t(1700000000);

LoginSettings Cheap() {
    LoginSettings settings;
    settings.dummyCost = kCheapPasswordCost;
    return settings;
}

struct Fixture {
    std::string secret = NewTotpSecret();
    SysopAccounts Accounts(PasswordCost cost = kCheapPasswordCost) const {
        SysopAccounts accounts;
        accounts.sysops.push_back({"Ann", HashPassword("ann password", cost), {}});
        accounts.sysops.push_back({"Bob", HashPassword("bob password", cost), secret});
        return accounts;
    }
};

// The service with what a loop keeps beside it: answers that came before the one it waits for.
struct Desk {
    LoginService service;
    std::vector<LoginAnswer> early;

    Desk(SysopAccounts accounts, TotpSteps steps, LoginSettings settings)
        : service(std::move(accounts), std::move(steps), settings) {}

    // Waits on the descriptor as the board's loop would, until the ticket's answer is there.
    LoginAnswer AnswerOf(const LoginService::Submitted& submitted) {
        if (submitted.answer) return *submitted.answer;
        for (;;) {
            for (auto it = early.begin(); it != early.end(); ++it) {
                if (it->ticket != submitted.ticket) continue;
                LoginAnswer answer = *it;
                early.erase(it);
                return answer;
            }
            struct pollfd ready = {service.ReadyFd(), POLLIN, 0};
            if (poll(&ready, 1, 60000) != 1) {
                ADD_FAILURE() << "no answer within a minute";
                return {};
            }
            for (LoginAnswer& answer : service.TakeAnswers()) early.push_back(std::move(answer));
        }
    }

    LoginAnswer Login(const std::string& name, const std::string& password, const std::string& code = "",
                      const std::string& address = "192.0.2.1", Clock::time_point now = kNow) {
        return AnswerOf(service.Submit(LoginAttempt{name, password, code, address, now}));
    }
};

TEST(LoginService, TakesTheRightPasswordAndRefusesAWrongOneAndAnUnknownNameAlike) {
    Fixture fixture;
    Desk desk(fixture.Accounts(), {}, Cheap());
    const LoginAnswer taken = desk.Login("ann", "ann password");
    EXPECT_EQ(taken.verdict, LoginVerdict::Taken);
    EXPECT_EQ(taken.name, "Ann");  // as stored
    EXPECT_EQ(taken.address, "192.0.2.1");
    EXPECT_FALSE(taken.totpStep);
    for (const auto& [name, password] :
         {std::pair{"ann", "ann passwore"}, {"carol", "ann password"}, {"ann", ""}}) {
        const LoginAnswer refused = desk.Login(name, password);
        EXPECT_EQ(refused.verdict, LoginVerdict::Refused) << name << " " << password;
        EXPECT_EQ(refused.name, name);
        EXPECT_TRUE(refused.lockedNow.empty());
    }
    EXPECT_TRUE(desk.service.HasSysops());
    // An unknown name goes through a hash check as a known one does: never answered on the spot.
    const LoginService::Submitted unknown =
        desk.service.Submit(LoginAttempt{"carol", "ann password", "", "192.0.2.1", kNow});
    EXPECT_FALSE(unknown.answer);
    EXPECT_EQ(desk.AnswerOf(unknown).verdict, LoginVerdict::Refused);
}

TEST(LoginService, WantsTheCodeOfASysopWithOneAndTakesEachCodeOnce) {
    Fixture fixture;
    Desk desk(fixture.Accounts(), {}, Cheap());
    const std::string code = TotpCode(fixture.secret, 1700000000);
    EXPECT_EQ(desk.Login("bob", "bob password").verdict, LoginVerdict::Refused);
    EXPECT_EQ(desk.Login("bob", "ann password", code).verdict, LoginVerdict::Refused);
    const LoginAnswer taken = desk.Login("bob", "bob password", code);
    ASSERT_EQ(taken.verdict, LoginVerdict::Taken);
    EXPECT_EQ(taken.totpStep, TotpStep(1700000000));
    // Seen and typed again a moment later, by anybody: refused.
    EXPECT_EQ(desk.Login("bob", "bob password", code, "198.51.100.7", kNow + seconds(5)).verdict,
              LoginVerdict::Refused);
    // The next step's code is good.
    const std::string next = TotpCode(fixture.secret, 1700000000 + 30);
    EXPECT_EQ(desk.Login("bob", "bob password", next, "192.0.2.1", kNow + seconds(30)).verdict,
              LoginVerdict::Taken);
}

TEST(LoginService, RefusesACodeUsedBeforeARestartFromTheStepsItWasGiven) {
    Fixture fixture;
    const std::string code = TotpCode(fixture.secret, 1700000000);
    Desk desk(fixture.Accounts(), TotpSteps{{"bob", TotpStep(1700000000)}}, Cheap());
    EXPECT_EQ(desk.Login("Bob", "bob password", code).verdict, LoginVerdict::Refused);
}

TEST(LoginService, LocksANameOutAfterFiveFailuresAndSaysSoOnce) {
    Fixture fixture;
    Desk desk(fixture.Accounts(), {}, Cheap());
    std::vector<LockedOut> told;
    for (int i = 0; i < 5; ++i) {
        const LoginAnswer answer = desk.Login("ann", "wrong", "", "192.0.2." + std::to_string(i));
        EXPECT_EQ(answer.verdict, LoginVerdict::Refused);
        told.insert(told.end(), answer.lockedNow.begin(), answer.lockedNow.end());
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, LockedOut::Kind::Name);
    EXPECT_EQ(told[0].until, kNow + minutes(15));
    // Even the right password, from elsewhere, is answered at once until the 15 minutes are over.
    const LoginService::Submitted locked =
        desk.service.Submit(LoginAttempt{"Ann", "ann password", "", "203.0.113.5", kNow + minutes(14)});
    ASSERT_TRUE(locked.answer);
    EXPECT_EQ(locked.answer->verdict, LoginVerdict::LockedOut);
    EXPECT_EQ(locked.answer->lockedUntil, kNow + minutes(15));
    EXPECT_EQ(desk.Login("ann", "ann password", "", "203.0.113.5", kNow + minutes(15)).verdict,
              LoginVerdict::Taken);
}

TEST(LoginService, LocksAnAddressOutThatTriesManyNames) {
    Fixture fixture;
    Desk desk(fixture.Accounts(), {}, Cheap());
    std::vector<LockedOut> told;
    for (const char* name : {"admin", "root", "sysop", "ann", "bob"}) {
        const LoginAnswer answer = desk.Login(name, "guess", "", "198.51.100.66");
        told.insert(told.end(), answer.lockedNow.begin(), answer.lockedNow.end());
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, LockedOut::Kind::Address);
    EXPECT_EQ(told[0].key, "198.51.100.66");
    EXPECT_EQ(desk.Login("ann", "ann password", "", "198.51.100.66").verdict, LoginVerdict::LockedOut);
    EXPECT_EQ(desk.Login("ann", "ann password", "", "198.51.100.67").verdict, LoginVerdict::Taken);
}

TEST(LoginService, AnswersAFloodPastItsQueueBusyAtOnce) {
    Fixture fixture;
    LoginSettings settings = Cheap();
    settings.workers = 1;
    settings.queue = 2;
    // The sysop's hash at the board's own cost: the worker is busy with it while the flood comes.
    Desk desk(fixture.Accounts(PasswordCost{12, std::size_t{64} << 20}), {}, settings);
    std::vector<LoginService::Submitted> submitted;
    for (int i = 0; i < 12; ++i)
        submitted.push_back(desk.service.Submit(
            LoginAttempt{"ann", "ann password", "", "192.0.2." + std::to_string(i), kNow}));
    // One in the worker at most, two waiting: past them a login is answered busy there and then. Which
    // ones got in before the queue was full depends on how far the worker came meanwhile (a loaded machine
    // may stall this thread for a hash or two), so only the flood's answers are checked, not their places.
    std::size_t atOnce = 0;
    for (std::size_t i = 0; i < submitted.size(); ++i) {
        if (!submitted[i].answer) continue;
        ++atOnce;
        EXPECT_EQ(submitted[i].answer->verdict, LoginVerdict::Busy) << i;
    }
    EXPECT_GE(atOnce, 1u) << "twelve logins at once and none answered busy";
    EXPECT_FALSE(submitted[0].answer);
    EXPECT_EQ(desk.AnswerOf(submitted[0]).verdict, LoginVerdict::Taken);
    for (std::size_t i = 1; i < submitted.size(); ++i) {
        if (submitted[i].answer) continue;
        const LoginAnswer answer = desk.AnswerOf(submitted[i]);
        EXPECT_TRUE(answer.verdict == LoginVerdict::Taken || answer.verdict == LoginVerdict::Busy) << i;
    }
}

TEST(LoginService, ChecksAgainstTheAccountsGivenLast) {
    Fixture fixture;
    Desk desk(SysopAccounts{}, {}, Cheap());
    EXPECT_FALSE(desk.service.HasSysops());
    EXPECT_EQ(desk.Login("ann", "ann password").verdict, LoginVerdict::Refused);
    desk.service.ReplaceAccounts(fixture.Accounts());
    EXPECT_EQ(desk.Login("ann", "ann password", "", "192.0.2.2").verdict, LoginVerdict::Taken);
}

}  // namespace
}  // namespace frundak::console::auth
