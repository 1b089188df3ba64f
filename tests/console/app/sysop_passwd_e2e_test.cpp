// `frundak-host sysop-passwd` as a sysop runs it: on a terminal (a pseudo-terminal, the password never
// echoed, the terminal given back), and from a script through pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "auth/password_hash.h"
#include "auth/sysop_accounts.h"
#include "auth/totp.h"
#include "auth/totp_steps.h"
#include "child_process.h"
#include "host_process.h"

namespace frundak::console {
namespace {

using namespace std::chrono_literals;
using e2e::NodeFolders;
using e2e::SysopConsole;

using e2e::ReadFile;

// frundak-host with its standard input and output on pipes, as a script runs it.
class Piped {
public:
    // Starts the program at once, with the settings added to the inherited environment and the
    // folder, if given, as its working folder. A failed pipe throws; trouble in the child shows as
    // its exit code.
    explicit Piped(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                   const std::string& folder = {}) {
        int in[2], out[2];
        // Close-on-exec matters for the ends the child does not use. If the program kept the write
        // end of its own input open, it would never see the end of that input. The copies made by
        // dup2 do not inherit the flag, so they survive the exec.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> argvText = {e2e::HostProgram()};
        argvText.insert(argvText.end(), args.begin(), args.end());
        pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            // Errors share the pipe with normal output, so Said() holds both in the order they
            // were written.
            dup2(out[1], STDERR_FILENO);
            // putenv keeps the pointer instead of copying the text. That holds here because the
            // strings live in the child's memory until execv builds the new environment.
            for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
            if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
            std::vector<char*> argv;
            for (std::string& arg : argvText) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers or
            // flushing the buffers the child got from the test process; 127 is what a shell gives
            // for a command it cannot run.
            _exit(127);
        }
        // The parent must let go of the child's ends. With its own copy of out[1] still open,
        // reading the output would never come to an end.
        close(in[0]);
        close(out[1]);
        input = in[1];
        output = out[0];
    }
    ~Piped() {
        if (input >= 0) close(input);
        close(output);
        if (!status) Finish();
    }

    void Write(const std::string& text) {
        // Input has to go through in one write. A failed ASSERT leaves only this method, not the
        // test that called it.
        ASSERT_EQ(write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Tells the program that its input has ended. The -1 keeps Finish from closing the descriptor
    // a second time.
    void CloseInput() {
        close(input);
        input = -1;
    }
    // Reads the output until the text is in it, or the program ends.
    bool WaitFor(const std::string& text) {
        // The search covers everything read so far, so a text that came earlier is found at once,
        // without waiting for a new one. Reading stops at the text, at the end of the output or
        // when kPatience runs out.
        return e2e::ReadUntil(
            e2e::kPatience, [&] { return said.find(text) != std::string::npos; },
            [&](std::chrono::milliseconds wait) {
                return e2e::ReadArrival(output, wait, said) != e2e::Arrival::Ended;
            });
    }
    // The exit code, with everything the program said read.
    int Finish() {
        // A program still waiting for input gets its end here, so it can finish. The output is
        // then read out before waitpid, since a program blocked on a full pipe would never exit.
        if (input >= 0) CloseInput();
        WaitFor(std::string(1, '\0'));  // to the end of the output
        int code = 0;
        waitpid(pid, &code, 0);
        status = e2e::ExitCode(code);
        return *status;
    }
    const std::string& Said() const { return said; }

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string said;
    // Empty until the child has been waited for, which can be done only once.
    std::optional<int> status;
};

// A board's folders and the command lines to work on them. Each Run is a process of its own, so
// what one command leaves for the next passes through the files in these folders.
struct Board {
    NodeFolders folders;
    std::vector<std::string> Args(std::vector<std::string> command) const {
        std::vector<std::string> args = {"--config", folders.config, "--data", folders.data, "sysop-passwd"};
        args.insert(args.end(), command.begin(), command.end());
        return args;
    }
    std::string SysopsPath() const { return auth::SysopsFilePath(folders.config); }
    // Reads the file afresh at each call, with the same loader the program's library offers, so a
    // test sees what is on the disk now.
    auth::SysopsRead Sysops() const { return auth::LoadSysops(SysopsPath()); }
    // Runs the command with the input on standard input; returns the exit code, and what it said.
    int Run(std::vector<std::string> command, const std::string& input, std::string* said = nullptr) const {
        // The input is written whole before any output is read. That suits commands whose answer
        // is known beforehand; a one-time code depends on the secret just printed, so a test that
        // answers it correctly uses Piped and WaitFor itself.
        Piped run(Args(std::move(command)));
        run.Write(input);
        const int code = run.Finish();
        if (said != nullptr) *said = run.Said();
        return code;
    }
};

// Gives the secret as raw bytes, decoded from the Base32 of the printed URI, or an empty string
// when there is no such URI. The first group of the pattern is the sysop's name and the second the
// secret.
std::string SecretIn(const std::string& text) {
    std::smatch match;
    if (!std::regex_search(text, match,
                           std::regex("otpauth://totp/Frundak:([^?]*)\\?secret=([A-Z2-7]+)&issuer=Frundak")))
        return {};
    return *auth::Base32Decode(match[2].str());
}

// The QR code on the screen's rows, read as a phone would: the half blocks turned into an image of
// light and dark modules (8 pixels each, a light margin) for zbarimg. Empty when nothing decodes.
std::string ScannedFrom(const e2e::TerminalScreen& screen, int firstRow, int lastRow,
                        const std::string& folder) {
    std::vector<std::vector<bool>> light;
    for (int row = firstRow; row <= lastRow; ++row) {
        std::vector<bool> top, bottom;
        for (int column = 1; column <= 80; ++column) {
            const std::string glyph = screen.Glyph(column, row);
            // One character cell holds two modules, one above the other. An upper half block gives
            // light over dark, a lower one dark over light, a full block light twice, and anything
            // else dark twice.
            top.push_back(glyph == "\xe2\x96\x80" || glyph == "\xe2\x96\x88");
            bottom.push_back(glyph == "\xe2\x96\x84" || glyph == "\xe2\x96\x88");
        }
        light.push_back(top);
        light.push_back(bottom);
    }
    constexpr int kScale = 8, kMargin = 32;
    // For 20 rows of text there are 40 rows of modules, so the image is 80 * 8 + 64 = 704 pixels
    // wide and 40 * 8 + 64 = 384 high.
    const int width = 80 * kScale + 2 * kMargin,
              height = static_cast<int>(light.size()) * kScale + 2 * kMargin;
    const std::string image = folder + "/qr.pgm";
    std::ofstream file(image, std::ios::binary);
    file << "P5\n" << width << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division rounds towards zero, so x = 30 in the margin gives (30 - 32) / 8 =
            // 0 and looks like column 0. Therefore inside tests x and y against the margin as
            // well. At the right edge x = 672 gives column 80, which is outside.
            const int row = (y - kMargin) / kScale, column = (x - kMargin) / kScale;
            const bool inside =
                y >= kMargin && x >= kMargin && row < static_cast<int>(light.size()) && column < 80;
            // Beyond the drawn columns is the terminal's dark background; around the picture, light paper.
            const bool white =
                !inside || light[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            file.put(static_cast<char>(white ? 255 : 0));
        }
    }
    // Closed before the scan, so that zbarimg finds the whole image on the disk and not part of it
    // in a buffer.
    file.close();
    // zbarimg's error output is thrown away, so a machine without the tool gives an empty text as
    // well, and the comparison with the URI then fails.
    FILE* scan = popen(("zbarimg --quiet --raw '" + image + "' 2>/dev/null").c_str(), "r");
    if (scan == nullptr) return {};
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, scan) != nullptr) text += buffer;
    pclose(scan);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A code of six digits that is none of the secret's three good ones now.
std::string WrongCode(const std::string& secret) {
    // The time is read once, so all candidates are judged at the same moment. With three good
    // codes at most, the loop ends by its fourth try: 100000, 100001, 100002, 100003.
    const int64_t now = std::time(nullptr);
    for (int i = 0;; ++i) {
        std::string code = std::to_string(100000 + i);
        if (!auth::MatchTotpCode(secret, code, now)) return code;
    }
}

TEST(SysopPasswdOnATerminal, AsksTwiceWithoutEchoAndStoresOnlyTheHash) {
    Board board;
    SysopConsole terminal(board.Args({"ann"}));
    ASSERT_TRUE(terminal.WaitFor("Password for ann:")) << terminal.Screen().Text();
    terminal.Type("correct horse\r");
    ASSERT_TRUE(terminal.WaitFor("The same again:")) << terminal.Screen().Text();
    terminal.Type("correct horse\r");
    ASSERT_TRUE(terminal.WaitFor("Added the sysop ann.")) << terminal.Screen().Text();
    EXPECT_EQ(terminal.WaitExit(), 0);
    // The raw output is searched rather than the screen, so a password that was shown and then
    // overwritten would still be caught.
    EXPECT_EQ(terminal.Output().find("correct horse"), std::string::npos) << terminal.Output();
    // Enter still moved to the next line.
    EXPECT_EQ(terminal.Screen().Row(1), "Password for ann:");
    EXPECT_EQ(terminal.Screen().Row(2), "The same again:");
    EXPECT_TRUE(terminal.TerminalRestored());

    struct stat info {};
    ASSERT_EQ(stat(board.SysopsPath().c_str(), &info), 0);
    // The mask drops the file type and keeps all permission bits, so the file must be readable and
    // writable by its owner and nothing more.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::string file = ReadFile(board.SysopsPath());
    EXPECT_EQ(file.find("correct horse"), std::string::npos);
    const auth::SysopsRead read = board.Sysops();
    ASSERT_EQ(read.accounts.sysops.size(), 1u) << read.error;
    EXPECT_TRUE(auth::VerifyPassword(read.accounts.sysops[0].passwordHash, "correct horse"));
}

TEST(SysopPasswdOnATerminal, AsksAgainForAPasswordTooShortOrNotTheSameTwice) {
    Board board;
    SysopConsole terminal(board.Args({"Ann"}));
    // Each prompt waited for on its own row: what is typed before the echo is off is dropped, as a
    // password typed ahead would otherwise show.
    const std::pair<const char*, const char*> steps[] = {
        {"Password for Ann:", "short\r"},
        {"That will not do: the password is too short: 8 characters at least.", nullptr},
        {"Password for Ann:", "first try\r"},
        {"The same again:", "first trx\r"},
        {"The two passwords differ.", nullptr},
        {"Password for Ann:", "second try\r"},
        {"The same again:", "second try\r"},
        {"Added the sysop Ann.", nullptr},
    };
    // Each step takes one row, so the second "Password for Ann:" is expected on row 3. A plain
    // WaitFor would find the one on row 1 and type too early. A null second member marks a message
    // that needs no answer. A short password is refused before it is asked again, and two that
    // differ start both prompts over.
    int row = 1;
    for (const auto& [shown, typed] : steps) {
        ASSERT_TRUE(terminal.WaitForRow(row++, shown)) << terminal.Screen().Text();
        if (typed != nullptr) terminal.Type(typed);
    }
    EXPECT_EQ(terminal.WaitExit(), 0);
    const auth::SysopsRead read = board.Sysops();
    ASSERT_EQ(read.accounts.sysops.size(), 1u);
    EXPECT_TRUE(auth::VerifyPassword(read.accounts.sysops[0].passwordHash, "second try"));
}

TEST(SysopPasswdOnATerminal, GivesTheEchoBackWhenCtrlCStopsIt) {
    Board board;
    SysopConsole terminal(board.Args({"ann"}));
    ASSERT_TRUE(terminal.WaitFor("Password for ann:"));
    // The byte 3 is what Ctrl-C sends, and the terminal turns it into SIGINT. The program has to
    // die of that signal, not exit with a code, and still put the terminal's settings back first.
    // Nothing may be stored from the half-typed line.
    terminal.Type("half typ\x03");
    terminal.WaitExit();
    EXPECT_EQ(terminal.ExitSignal(), SIGINT);
    EXPECT_TRUE(terminal.TerminalRestored());
    EXPECT_FALSE(std::filesystem::exists(board.SysopsPath()));
}

TEST(SysopPasswdOnATerminal, ShowsTheQrCodeWholeAndKeepsTheSecretOnceACodeOfItIsTyped) {
    Board board;
    // A one-time code can only be added to a sysop who exists, so the account is made first,
    // through the pipes.
    ASSERT_EQ(board.Run({"ann"}, "correct horse\n"), 0);
    SysopConsole terminal(board.Args({"--totp", "ann"}));
    ASSERT_TRUE(terminal.WaitFor("Type the code the app shows:")) << terminal.Screen().Text();
    const std::string secret = SecretIn(terminal.Output());
    ASSERT_EQ(secret.size(), auth::kTotpSecretBytes) << terminal.Output();
    // The whole code stands on the 25 rows, under its heading and above the prompt.
    int heading = 0, prompt = 0, drawn = 0;
    for (int row = 1; row <= 25; ++row) {
        const std::string text = terminal.Screen().Row(row);
        if (text == "Scan this with an authenticator app:") heading = row;
        if (text.rfind("Type the code the app shows:", 0) == 0) prompt = row;
        if (text.find("\xe2\x96\x80") != std::string::npos || text.find("\xe2\x96\x88") != std::string::npos)
            ++drawn;
    }
    EXPECT_GT(heading, 0) << terminal.Screen().Text();
    EXPECT_GE(drawn, 10);
    // All the drawn rows have to fit between heading and prompt: a heading on row 3 and a prompt
    // on row 24 leave 24 - 3 - 1 = 20 rows for them.
    EXPECT_GE(prompt - heading - 1, drawn);
    EXPECT_EQ(terminal.Screen().Colour(1, heading + 1), 15);  // bright white on black
    EXPECT_EQ(terminal.Screen().Background(1, heading + 1), 0);
    // And it scans: the URI an app gets is the one printed.
    std::smatch uri;
    ASSERT_TRUE(std::regex_search(terminal.Output(), uri, std::regex("otpauth://[^\r\n]*")));
    EXPECT_EQ(ScannedFrom(terminal.Screen(), heading + 1, prompt - 1, board.folders.data), uri.str());

    // A wrong code does not end the command; it asks again, and the right code still counts.
    terminal.Type(WrongCode(secret) + "\r");
    ASSERT_TRUE(terminal.WaitFor("That code is not right"));
    // Kept for the check at the end, which has to compute the same code again. A later time could
    // give another one.
    const int64_t now = std::time(nullptr);
    terminal.Type(auth::TotpCode(secret, now) + "\r");
    ASSERT_TRUE(terminal.WaitFor("ann logs in with the password and a one-time code now."));
    EXPECT_EQ(terminal.WaitExit(), 0);

    const auth::SysopsRead read = board.Sysops();
    ASSERT_EQ(read.accounts.sysops.size(), 1u);
    EXPECT_EQ(read.accounts.sysops[0].totpSecret, secret);
    EXPECT_TRUE(auth::VerifyPassword(read.accounts.sysops[0].passwordHash, "correct horse"));
    // The code typed is used up: a login with it would be refused.
    const auth::TotpStepsRead steps = auth::LoadTotpSteps(auth::TotpStepsPath(board.folders.data));
    ASSERT_EQ(steps.steps.count("ann"), 1u) << steps.error;
    // With the stored step as the last one used, the code must not match any more, although its
    // time has not run out.
    EXPECT_FALSE(auth::MatchTotpCode(secret, auth::TotpCode(secret, now), now, steps.steps.at("ann")));
}

TEST(SysopPasswdFromAScript, AddsChangesListsAndRemovesSysopsAndCodes) {
    Board board;
    std::string said;
    // Names are matched without regard to case from here on: bob and BOB both reach the sysop
    // added as Bob, and the messages about his password and code show the stored spelling.
    // Removing gives back the name as it was typed, ANN.
    ASSERT_EQ(board.Run({"ann"}, "first password\n"), 0);
    ASSERT_EQ(board.Run({"Bob"}, "bob's password\r\n", &said), 0);
    EXPECT_EQ(said, "Added the sysop Bob.\n");

    // A second factor through the pipes: the code answered after the URI came.
    Piped totp(board.Args({"--totp", "bob"}));
    ASSERT_TRUE(totp.WaitFor("Type the code the app shows: ")) << totp.Said();
    const std::string secret = SecretIn(totp.Said());
    ASSERT_FALSE(secret.empty()) << totp.Said();
    totp.Write(auth::TotpCode(secret, std::time(nullptr)) + "\n");
    EXPECT_EQ(totp.Finish(), 0) << totp.Said();
    EXPECT_NE(totp.Said().find("Bob logs in with the password and a one-time code now.\n"),
              std::string::npos);

    // A new password keeps the sysop's code and spelling.
    ASSERT_EQ(board.Run({"BOB"}, "bob's new password\n", &said), 0);
    EXPECT_EQ(said, "Set a new password for Bob.\n");
    ASSERT_EQ(board.Run({"--list"}, "", &said), 0);
    EXPECT_EQ(said,
              "ann                               password\n"
              "Bob                               password and one-time code\n");
    // The order is that of the list above, so index 1 is Bob. The secret must be the one read from
    // the URI, untouched by the new password.
    const auth::SysopsRead read = board.Sysops();
    ASSERT_EQ(read.accounts.sysops.size(), 2u);
    EXPECT_TRUE(auth::VerifyPassword(read.accounts.sysops[1].passwordHash, "bob's new password"));
    EXPECT_EQ(read.accounts.sysops[1].totpSecret, secret);

    ASSERT_EQ(board.Run({"--totp", "--off", "bob"}, "", &said), 0);
    EXPECT_EQ(said, "Bob logs in with the password alone now.\n");
    // Turning the code off also has to leave no used step behind for bob.
    EXPECT_EQ(auth::LoadTotpSteps(auth::TotpStepsPath(board.folders.data)).steps.count("bob"), 0u);
    // Turning off what is not on is an error, with exit code 1, and not a silent success.
    EXPECT_EQ(board.Run({"--totp", "--off", "bob"}, "", &said), 1);
    EXPECT_EQ(said, "frundak-host: sysop-passwd: Bob has no one-time code\n");
    ASSERT_EQ(board.Run({"--delete", "ANN"}, "", &said), 0);
    EXPECT_EQ(said, "Removed the sysop ANN.\n");
    ASSERT_EQ(board.Run({"--delete", "bob"}, "", &said), 0);
    ASSERT_EQ(board.Run({"--list"}, "", &said), 0);
    EXPECT_EQ(said, "No sysops yet; add one with: frundak-host sysop-passwd NAME\n");
}

TEST(SysopPasswdFromAScript, RefusesWhatWouldNotDoAndChangesNothing) {
    Board board;
    ASSERT_EQ(board.Run({"ann"}, "first password\n"), 0);
    // Compared again after the refused commands below, so a write by any of them that changed the
    // file would show.
    const std::string before = ReadFile(board.SysopsPath());
    struct Case {
        std::vector<std::string> command;
        std::string input;
        int code;
        std::string said;
    };
    // A refused command exits with 1, a wrong command line with 2 and the usage text. "seven77"
    // has seven characters, one short of the limit.
    const Case cases[] = {
        {{"bob"}, "", 1, "frundak-host: sysop-passwd: no password on standard input\n"},
        {{"bob"},
         "seven77\n",
         1,
         "frundak-host: sysop-passwd: the password is too short: 8 characters at least\n"},
        {{"bob smith"},
         "good password\n",
         1,
         "frundak-host: sysop-passwd: a sysop's name is ASCII letters, digits, '.', '_' and '-', starting "
         "with a "
         "letter or digit\n"},
        {{"--delete", "carol"}, "", 1, "frundak-host: sysop-passwd: there is no sysop carol\n"},
        {{"--totp", "carol"},
         "",
         1,
         "frundak-host: sysop-passwd: there is no sysop carol; add one first: frundak-host sysop-passwd "
         "carol\n"},
    };
    for (const Case& item : cases) {
        std::string said;
        EXPECT_EQ(board.Run(item.command, item.input, &said), item.code) << item.command[0];
        EXPECT_EQ(said, item.said);
    }
    // Wrong in turn: no name, two names, a name for --list, --off without --totp, and two actions
    // at once.
    for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
             {}, {"a", "b"}, {"--list", "ann"}, {"--off", "ann"}, {"--delete", "--totp", "ann"}}) {
        std::string said;
        EXPECT_EQ(board.Run(usage, "", &said), 2);
        EXPECT_EQ(said.rfind("Usage: frundak-host sysop-passwd NAME", 0), 0u) << said;
    }
    // A wrong code on a script's input: the secret is not kept.
    std::string said;
    // The input ends after the one wrong code, so asking again finds nothing more to read and the
    // command gives up.
    EXPECT_EQ(board.Run({"--totp", "ann"}, "123\n", &said), 1);
    EXPECT_NE(
        said.find(
            "frundak-host: sysop-passwd: no right code was typed; the one-time code of ann is not set\n"),
        std::string::npos);
    EXPECT_EQ(ReadFile(board.SysopsPath()), before);

    // Read permission for the group is already too much. Every command tried here is refused then,
    // even --list, which would only read the file.
    ASSERT_EQ(chmod(board.SysopsPath().c_str(), 0640), 0);
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"--list"}, {"bob"}, {"--delete", "ann"}, {"--totp", "ann"}}) {
        EXPECT_EQ(board.Run(command, "good password\n", &said), 1);
        EXPECT_EQ(said, "frundak-host: " + board.SysopsPath() + ": is readable by others; make it 0600\n");
    }
    EXPECT_EQ(ReadFile(board.SysopsPath()), before);
}

TEST(SysopPasswdFromAScript, WritesNothingIntoTheSampleShippedWithTheProgram) {
    // /etc/frundak ranks above the sample, so with it present the command would work on the
    // machine's real configuration and store a sysop there.
    if (std::filesystem::exists("/etc/frundak"))
        GTEST_SKIP() << "/etc/frundak is this machine's configuration";
    NodeFolders folders;  // a home without a configuration of its own
    // Each place that ranks above the sample is shut off: the home and XDG folders lead to no
    // configuration, the variable inherited from the tester is cleared, and the working folder is
    // the data folder, where no ./config stands.
    Piped run({"--data", folders.data, "sysop-passwd", "ann"},
              {"HOME=" + folders.data, "XDG_CONFIG_HOME=" + folders.data + "/none", "FRUNDAK_CONFIG="},
              folders.data);
    run.Write("good password\n");
    EXPECT_EQ(run.Finish(), 1);
    EXPECT_NE(run.Said().find("the configuration is the sample shipped with the program"), std::string::npos)
        << run.Said();
    EXPECT_NE(run.Said().find("frundak-host init ~/.config/frundak"), std::string::npos);
}

TEST(SysopPasswdHelp, SaysHowAScriptGivesThePassword) {
    // Run without any folders of its own: the help must come with exit code 0 before a
    // configuration or a password is needed.
    Piped run({"sysop-passwd", "--help"});
    EXPECT_EQ(run.Finish(), 0);
    EXPECT_NE(run.Said().find("when standard input is no terminal, the\npassword is read from it, one line"),
              std::string::npos)
        << run.Said();
}

}  // namespace
}  // namespace frundak::console
