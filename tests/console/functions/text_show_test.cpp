// Showing a text or ANSI file: where a name is looked for, paging, the end and a missing file.
#include "functions/text_show.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "functions/fake_node.h"
#include "functions/menu_functions.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::TempFolder;
using testing::FakeNode;

struct LookupCase {
    std::vector<std::string> files;  // below the configuration folder
    std::string name;
    std::string found;  // relative to the configuration folder, empty when none
};

void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name << " -> " << c.found; }

class TextFileLookupOrder : public ::testing::TestWithParam<LookupCase> {};

TEST_P(TextFileLookupOrder, FindsTheFileTheNameStandsFor) {
    const LookupCase& c = GetParam();
    TempFolder config;
    for (const std::string& file : c.files) config.Write(file, "x");
    TextFileLookup lookup = FindTextFile(config.String(), c.name);
    if (c.found.empty()) {
        EXPECT_FALSE(lookup.found);
    } else {
        ASSERT_TRUE(lookup.found);
        EXPECT_EQ(lookup.found->lexically_relative(config.Path()).string(), c.found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileLookupOrder,
    ::testing::Values(
        LookupCase{{"text/news.ans", "text/news.asc", "text/news.txt", "text/news"}, "news", "text/news.ans"},
        LookupCase{{"text/news.asc", "text/news.txt"}, "news", "text/news.asc"},
        LookupCase{{"text/news.txt", "text/news"}, "news", "text/news.txt"},
        LookupCase{{"text/news"}, "news", "text/news"},
        LookupCase{{"text/news.ans", "text/news.txt"}, "news.txt", "text/news.txt"},
        LookupCase{{"text/news.ans"}, "news.doc", ""}, LookupCase{{"text/NEWS.ANS"}, "news", "text/NEWS.ANS"},
        LookupCase{{"text/news.ans", "news.txt"}, "news.txt", ""},  // no folder: only the text folder
        LookupCase{{"text/news.ans"}, "", ""}, LookupCase{{"text/news.ans"}, "..", ""}));

TEST(TextFileLookupOrder, ANameWithAFolderIsTakenAsItStands) {
    TempFolder config;
    TempFolder elsewhere;
    std::filesystem::path file = elsewhere.Write("art/logo.ans", "x");
    TextFileLookup lookup = FindTextFile(config.String(), (elsewhere.Path() / "art" / "logo").string());
    ASSERT_TRUE(lookup.found);
    EXPECT_EQ(*lookup.found, file);
    EXPECT_TRUE(FindTextFile(config.String(), "art/logo").tried.front().is_relative());
}

TEST(TextFileLookupOrder, ANameInCodePage437FindsItsUtf8File) {
    TempFolder config;
    config.Write(
        "text/m\xC3\xBC"
        "de.txt",
        "x");  // müde
    EXPECT_TRUE(FindTextFile(config.String(),
                             "m\x81"
                             "de")
                    .found);
}

TEST(PlainText, LinesEndAtTheEndOfFileByteWithTabsExpanded) {
    std::vector<std::string> lines = PlainTextLines(
        "a\tb\r\n12345678\tc\nlast\x1A"
        "SAUCE");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a       b");
    EXPECT_EQ(lines[1], "12345678        c");
    EXPECT_EQ(lines[2], "last");
}

struct ShowRun {
    TempFolder config;
    FakeNode node;
    ShowRun() { node.configFolder = config.String(); }
};

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

TEST(TextShowRun, PlainTextPausesAtEachFullScreenAndTheEndWaitsForAKey) {
    ShowRun run;
    run.config.Write("text/rules.txt", NumberedLines(30));
    run.node.Caller("x");  // the pause
    run.node.Local("y");   // the end
    RunMenuFunction(run.node, 39, "rules");
    EXPECT_TRUE(run.node.keys.empty());
    for (auto* screen : {&run.node.callerScreen, &run.node.localScreen}) {
        EXPECT_EQ(screen->Row(1), "line 24");  // the second page on a clear screen
        EXPECT_EQ(screen->Row(7), "line 30");
        EXPECT_EQ(screen->Row(8), "Press a key to go on.");
        EXPECT_TRUE(screen->IsBlank(9));
    }
}

TEST(TextShowRun, SAtThePauseStopsWithoutTheEndPrompt) {
    ShowRun run;
    run.config.Write("text/rules.txt", NumberedLines(30));
    run.node.Caller("s");
    RunMenuFunction(run.node, 39, "rules");
    EXPECT_EQ(run.node.callerOutput.find("line 24"), std::string::npos);
    EXPECT_EQ(run.node.callerOutput.find("Press a key"), std::string::npos);
}

TEST(TextShowRun, ThePausePromptStandsOnRow24) {
    ShowRun run;
    run.config.Write("text/rules.txt", NumberedLines(40));
    EXPECT_THROW(RunMenuFunction(run.node, 39, "rules"), CarrierLost);  // no key at the pause
    EXPECT_EQ(run.node.callerScreen.Row(23), "line 23");
    EXPECT_EQ(run.node.callerScreen.Row(24), "-- More -- (S stops, any other key goes on)");
}

TEST(TextShowRun, AnAnsiFileGoesOutAsItIsWithoutPauses) {
    ShowRun run;
    run.config.Write("text/art.ans", NumberedLines(30) +
                                         "\x1b[H\x1b[1;31mRED\x1b[0m\x1A"
                                         "SAUCE00");
    EXPECT_THROW(RunMenuFunction(run.node, 39, "art"), CarrierLost);  // waiting at the end
    EXPECT_EQ(run.node.callerOutput.find("-- More --"), std::string::npos);
    EXPECT_EQ(run.node.callerOutput.find("SAUCE"), std::string::npos);
    EXPECT_EQ(run.node.callerScreen.Colour(1, 1), 12);  // light red
    EXPECT_EQ(run.node.localScreen.Colour(1, 1), 12);
    EXPECT_NE(run.node.callerOutput.find("Press a key to go on."), std::string::npos);
}

TEST(TextShowRun, AMissingFileSaysSoAndWaitsForAKey) {
    ShowRun run;
    run.node.Caller("k");
    RunMenuFunction(run.node, 39, "nothere");
    EXPECT_TRUE(run.node.keys.empty());
    EXPECT_EQ(run.node.callerScreen.Row(1), "File not found: nothere");
    EXPECT_EQ(run.node.callerScreen.Row(2), "Press a key to go on.");
    EXPECT_NE(run.node.localScreen.Row(2).find("Looked for: "), std::string::npos);
    EXPECT_EQ(run.node.callerOutput.find("Looked for"), std::string::npos);  // folders are the sysop's
    EXPECT_TRUE(run.node.Logged("not found"));

    ShowRun empty;
    empty.node.Caller("k");
    RunMenuFunction(empty.node, 39, "");
    EXPECT_EQ(empty.node.callerScreen.Row(1), "No file name was given.");
    EXPECT_TRUE(empty.node.keys.empty());
}

// A name the caller typed (in part) stays in the text folder; the sysop's own names go anywhere.
struct CallerNameCase {
    std::string label;
    std::string name;  // "{out}" stands for the folder outside the configuration
};

void PrintTo(const CallerNameCase& c, std::ostream* out) { *out << c.label; }

class TextShowCallerName : public ::testing::TestWithParam<CallerNameCase> {};

TEST_P(TextShowCallerName, ALeadOutOfTheTextFolderIsAnsweredAsAMissingFile) {
    ShowRun run;
    TempFolder outside;
    const std::filesystem::path secret = outside.Write("secret.txt", "the secret\r\n");
    run.config.Write("secret.txt", "the secret\r\n");
    run.config.Write("text/news.txt", "news\r\n");
    std::filesystem::create_symlink(secret, run.config.Path() / "text" / "link.txt");
    std::string name = GetParam().name;
    if (auto at = name.find("{out}"); at != std::string::npos) name.replace(at, 5, outside.String());
    run.node.NoteLastLine(true);
    run.node.Caller("k");

    RunMenuFunction(run.node, 39, name.c_str());

    EXPECT_EQ(run.node.callerOutput.find("the secret"), std::string::npos);
    // A long name (a long temporary folder) wraps at the 80th column and reads on in the next row.
    const std::string said = "File not found: " + name;
    const int rows = static_cast<int>((said.size() + 79) / 80);
    std::string shown;
    for (int row = 1; row < rows; ++row) shown += run.node.callerScreen.Text(row);
    EXPECT_EQ(shown + run.node.callerScreen.Row(rows), said);
    EXPECT_EQ(run.node.callerScreen.Row(rows + 1), "Press a key to go on.");
    EXPECT_TRUE(run.node.Logged("Text file refused: " + name));
    EXPECT_TRUE(run.node.keys.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TextShowCallerName,
                         ::testing::Values(CallerNameCase{"absolute", "{out}/secret.txt"},
                                           CallerNameCase{"absolute_no_extension", "{out}/secret"},
                                           CallerNameCase{"up_a_folder", "../secret.txt"},
                                           CallerNameCase{"down_and_up", "sub/../../secret"},
                                           CallerNameCase{"dots_alone", ".."},
                                           CallerNameCase{"backslash", "..\\secret.txt"},
                                           CallerNameCase{"link_out", "link"}),
                         [](const auto& test) { return test.param.label; });

TEST(TextShowCallerNames, APlainNameAndALinkWithinTheTextFolderAreShown) {
    ShowRun run;
    run.config.Write("text/news.txt", "the news\r\n");
    std::filesystem::create_symlink(run.config.Path() / "text" / "news.txt",
                                    run.config.Path() / "text" / "latest.txt");
    run.node.NoteLastLine(true);
    run.node.Caller("kk");
    RunMenuFunction(run.node, 39, "NEWS");
    RunMenuFunction(run.node, 39, "latest");
    const std::string& shown = run.node.callerOutput;
    EXPECT_NE(shown.find("the news"), shown.rfind("the news"));  // shown twice
    EXPECT_FALSE(run.node.Logged("refused"));
}

TEST(TextShowCallerNames, AnAbsolutePathTheSysopTypedIsShown) {
    ShowRun run;
    TempFolder outside;
    const std::filesystem::path file = outside.Write("notes.txt", "the sysop's notes\r\n");
    run.node.NoteLastLine(false);
    run.node.Local("k");
    RunMenuFunction(run.node, 39, file.string().c_str());
    EXPECT_EQ(run.node.callerScreen.Row(1), "the sysop's notes");
    EXPECT_TRUE(run.node.Logged("Showing " + file.string()));
}

TEST(TextShowLimits, OnlyTheFirst8MiBOfAFileAreShownAndTheCutIsSaid) {
    ShowRun run;
    run.config.Write("text/huge.ans", std::string((8u << 20) + 1000, 'x'));
    run.node.Local("k");
    RunMenuFunction(run.node, 39, "huge");
    EXPECT_EQ(std::count(run.node.callerOutput.begin(), run.node.callerOutput.end(), 'x'), 8 << 20);
    EXPECT_NE(run.node.callerOutput.find("only its first 8 MiB were shown"), std::string::npos);
    EXPECT_TRUE(run.node.Logged("first 8 MiB"));
}

TEST(TextShowLimits, APipeInTheTextFolderIsNotReadFrom) {
    ShowRun run;
    std::filesystem::create_directories(run.config.Path() / "text");
    ASSERT_EQ(mkfifo((run.config.Path() / "text" / "pipe.txt").c_str(), 0600), 0);
    run.node.Local("k");
    RunMenuFunction(run.node, 39, "pipe.txt");  // would block for a writer if it were opened
    EXPECT_EQ(run.node.callerScreen.Row(1), "File not found: pipe.txt");
}

}  // namespace
}  // namespace frundak::console
