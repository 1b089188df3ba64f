// The message base, the message writer on a node, and `frundak-host messages`.
#include "store/message_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "app/admin_commands.h"
#include "functions/fake_node.h"
#include "functions/menu_functions.h"
#include "store/message_fallback.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::TempFolder;
using testing::FakeNode;

Message Sample() {
    Message message;
    message.area = 3;
    message.to = "SysOp";
    message.from =
        "Ann \x8E"
        "berg";  // Ä in code page 437
    message.subject = "'); DROP TABLE messages; --";
    message.written = 1714590843;
    message.body = "line one\nline \xFF two\n";
    message.finished = false;
    return message;
}

TEST(MessageBaseStore, KeepsEveryFieldAsGivenAcrossReopening) {
    TempFolder folder;
    std::string path = MessageBasePath(folder.String());
    int64_t id = MessageBase(path).Save(Sample());
    MessageBase base(path);
    std::optional<Message> found = base.Find(id);
    ASSERT_TRUE(found);
    Message expected = Sample();
    EXPECT_EQ(found->area, expected.area);
    EXPECT_EQ(found->to, expected.to);
    EXPECT_EQ(found->from, expected.from);
    EXPECT_EQ(found->subject, expected.subject);
    EXPECT_EQ(found->written, expected.written);
    EXPECT_EQ(found->body, expected.body);
    EXPECT_FALSE(found->finished);
    EXPECT_FALSE(base.Find(id + 1));
}

TEST(MessageBaseStore, ListsOldestFirst) {
    TempFolder folder;
    MessageBase base(MessageBasePath(folder.String()));
    Message first = Sample();
    Message second = Sample();
    second.subject = "second";
    second.finished = true;
    base.Save(first);
    base.Save(second);
    std::vector<Message> all = base.List();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].subject, first.subject);
    EXPECT_EQ(all[1].subject, "second");
    EXPECT_TRUE(all[1].finished);
    EXPECT_LT(all[0].id, all[1].id);
}

TEST(MessageBaseStore, AFileThatCannotBeOpenedNamesItself) {
    TempFolder folder;
    std::string path = (folder.Path() / "missing" / "messages.db").string();
    try {
        MessageBase base(path);
        FAIL() << "opened";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos);
    }
}

struct WriterRun {
    TempFolder folder;
    FakeNode node;
    WriterRun() { node.dataFolder = folder.String(); }
    std::vector<Message> Stored() { return MessageBase(MessageBasePath(folder.String())).List(); }
    Message Only() {
        std::vector<Message> all = Stored();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Message() : *MessageBase(MessageBasePath(folder.String())).Find(all[0].id);
    }
};

TEST(MessageWriterRun, SavesTheMessageFromTheDataTextAndTheCaller) {
    WriterRun run;
    run.node.Caller("Please call me.\r/S\rk");
    RunMenuFunction(run.node, 27, "0 /T=SysOp /S=\"x /T=Other /S=y\"");
    Message message = run.Only();
    EXPECT_EQ(message.area, 0);
    EXPECT_EQ(message.to, "SysOp");
    EXPECT_EQ(message.from, "Ann Example");
    EXPECT_EQ(message.subject, "x /T=Other /S=y");
    EXPECT_EQ(message.body, "Please call me.\n");
    EXPECT_TRUE(message.finished);
    EXPECT_GT(message.written, 1700000000);
    EXPECT_TRUE(run.node.Logged("saved"));
    bool saidSo = false;
    for (int row = 1; row <= 25; ++row)
        saidSo |= run.node.callerScreen.Row(row).find("saved") != std::string::npos;
    EXPECT_TRUE(saidSo);
}

TEST(MessageWriterRun, AsksForTheSubjectWithTheShortDataText) {
    WriterRun run;
    run.node.Caller("Lost\rMy text\r/s\rk");
    RunMenuFunction(run.node, 27, "5 /T=SysOp");
    Message message = run.Only();
    EXPECT_EQ(message.subject, "Lost");
    EXPECT_EQ(message.area, 5);
    EXPECT_EQ(message.body, "My text\n");
}

TEST(MessageWriterRun, ALostLineSavesWhatWasWrittenUnfinishedAndGoesOn) {
    WriterRun run;
    run.node.Caller("First line\rhalf of the sec");  // then the line drops
    EXPECT_THROW(RunMenuFunction(run.node, 27, "0 /T=SysOp /S=\"Reason\""), CarrierLost);
    Message message = run.Only();
    EXPECT_EQ(message.body, "First line\nhalf of the sec\n");
    EXPECT_EQ(message.subject, "Reason");
    EXPECT_FALSE(message.finished);
    EXPECT_TRUE(run.node.Logged("unfinished"));
}

TEST(MessageWriterRun, ALostLineBeforeAnyTextAndAnAbortSaveNothing) {
    WriterRun lost;
    lost.node.Caller("   ");
    EXPECT_THROW(RunMenuFunction(lost.node, 27, "0 /T=SysOp"), CarrierLost);
    EXPECT_TRUE(lost.Stored().empty());

    WriterRun aborted;
    aborted.node.Caller("text\r/A\ryk");
    RunMenuFunction(aborted.node, 27, "0 /T=SysOp /S=\"s\"");
    EXPECT_TRUE(aborted.Stored().empty());
    EXPECT_TRUE(aborted.node.Logged("aborted"));
    EXPECT_TRUE(aborted.node.keys.empty());
}

// The screen's rows one after another, each whole: a line that wraps at the 80th column (a long
// folder's name) reads on into the next row, as a person reads it.
bool ScreenSays(const frundak::testing::ScreenModel& screen, std::string_view words) {
    std::string text;
    for (int row = 1; row <= frundak::testing::kScreenRows; ++row) text += screen.Text(row);
    return text.find(words) != std::string::npos;
}

bool CallerWasTold(const FakeNode& node, std::string_view words) {
    return ScreenSays(node.callerScreen, words);
}

// Another program holds the base (as a full disk or a read-only folder would refuse the write): the
// message goes to the fallback file, or into the log when that cannot be written either.
TEST(MessageWriterRun, AMessageTheBaseCannotTakeIsKeptElsewhereAndTheCallerToldTheTruth) {
    for (const bool fallbackBlocked : {false, true}) {
        WriterRun run;
        const std::string path = MessageBasePath(run.folder.String());
        run.Stored();                                          // the base is there, with its table
        sqlite3* other = OpenSqlite(path, "BEGIN IMMEDIATE");  // readers go on, no writer gets in
        if (fallbackBlocked) std::filesystem::create_directory(UnsavedMessagesPath(run.folder.String()));
        run.node.Caller("Please call me.\r/S\rk");
        RunMenuFunction(run.node, 27, "0 /T=SysOp /S=\"Hi\"");
        ExecSqlite(other, "COMMIT");
        sqlite3_close(other);
        EXPECT_FALSE(CallerWasTold(run.node, "is saved")) << fallbackBlocked;
        if (!fallbackBlocked) {
            EXPECT_TRUE(CallerWasTold(run.node, "it is kept for the sysop"));
            const std::string text = e2e::ReadFile(UnsavedMessagesPath(run.folder.String()));
            EXPECT_NE(text.find("Subject: Hi\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\n\nPlease call me.\n-- end of message --\n"), std::string::npos) << text;
            EXPECT_TRUE(run.node.Logged("is kept in " + UnsavedMessagesPath(run.folder.String())));
        } else {
            EXPECT_TRUE(CallerWasTold(run.node, "the log keeps it for the sysop"));
            EXPECT_TRUE(run.node.Logged("| Please call me."));
        }
    }
}

bool SysopWasTold(const FakeNode& node, std::string_view words) {
    return ScreenSays(node.localScreen, words);
}

// The data folder stops taking anything new part-way through the message, as a read-only folder or a
// full disk does (made so for root too: the base's journal and the fallback file cannot be made).
void ShutDataFolderAfterTheFirstKey(WriterRun& run) {
    run.Stored();
    run.node.beforeKey = [&run](std::size_t taken) {
        if (taken != 1) return;
        std::filesystem::create_directory(MessageBasePath(run.folder.String()) + "-journal");
        std::filesystem::create_directory(UnsavedMessagesPath(run.folder.String()));
    };
}

// Down the chain: the data folder takes nothing, then neither does the log; the spare folder takes the
// message, and where nothing does, both sides are told.
TEST(MessageWriterRun, AMessageTheDataFolderCannotTakeEndsUpInTheSpareFolderOrBothSidesAreTold) {
    const struct {
        const char* what;
        bool spare;
        bool logTakes;
        const char* callerTold;
        const char* sysopTold;  // on the screen; empty: the log says it
    } cases[] = {
        {"the log takes it", false, true, "the log keeps it for the sysop", ""},
        {"the spare folder takes it", true, false, "it is kept for the sysop", "is kept in "},
        {"nothing takes it", false, false, "could not be saved", "A message could not be kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriterRun run;
        TempFolder spare;
        if (c.spare) run.node.SetSpareFolder(spare.String());
        ShutDataFolderAfterTheFirstKey(run);
        run.node.logTakes = c.logTakes;
        run.node.Caller("Please call me.\r/S\rk");
        RunMenuFunction(run.node, 27, "0 /T=SysOp /S=\"Hi\"");
        EXPECT_TRUE(CallerWasTold(run.node, c.callerTold)) << run.node.callerScreen.Row(5);
        EXPECT_FALSE(CallerWasTold(run.node, "is saved"));
        if (*c.sysopTold != '\0') {
            EXPECT_TRUE(SysopWasTold(run.node, c.sysopTold));
        }
        const std::string spareText = e2e::ReadFile(UnsavedMessagesPath(spare.String()));
        EXPECT_EQ(spareText.find("\n\nPlease call me.\n-- end of message --\n") != std::string::npos, c.spare)
            << spareText;
        if (c.spare) {
            EXPECT_TRUE(SysopWasTold(run.node, "is kept in " + spare.String() + "/"));
        }
    }
}

TEST(MessageWriterRun, AnUnfinishedMessageTheDataFolderCannotTakeIsKeptInTheSpareFolder) {
    WriterRun run;
    TempFolder spare;
    run.node.SetSpareFolder(spare.String());
    ShutDataFolderAfterTheFirstKey(run);
    run.node.Caller("Half a thou");  // then the line drops
    EXPECT_THROW(RunMenuFunction(run.node, 27, "0 /T=SysOp /S=\"Hi\""), CarrierLost);
    const std::string text = e2e::ReadFile(UnsavedMessagesPath(spare.String()));
    EXPECT_NE(text.find("Unfinished: the caller's line was lost while writing\n\nHalf a thou\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(run.node.Logged("is kept in " + UnsavedMessagesPath(spare.String())));
}

TEST(MessageWriterRun, ABaseThatCannotBeOpenedIsToldAndLogged) {
    FakeNode node;
    node.dataFolder = "/nonexistent-frundak-folder/deeper";
    node.Caller("x");
    RunMenuFunction(node, 27, "0 /T=SysOp /S=\"s\"");
    EXPECT_EQ(node.callerScreen.Row(2), "Sorry, messages cannot be taken just now. Press a key to go on.");
    ASSERT_FALSE(node.log.empty());
    EXPECT_EQ(node.log[0].first, 0);
    EXPECT_TRUE(node.keys.empty());  // the key was waited for
}

struct Command {
    int code;
    std::string out;
    std::string err;
};

Command Messages(const std::string& folder, std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    int code = RunMessagesCommand(folder, args, out, err);
    return {code, out.str(), err.str()};
}

TEST(MessagesCommand, ListsAndShowsMessagesInUtf8) {
    TempFolder folder;
    Message message = Sample();
    message.subject = "Hi \x1b[2J there";  // an escape must not reach the sysop's terminal
    int64_t id = MessageBase(MessageBasePath(folder.String())).Save(message);

    Command list = Messages(folder.String(), {});
    EXPECT_EQ(list.code, 0);
    EXPECT_NE(list.out.find("Ann Äberg"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Hi ←[2J there (unfinished)"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos);

    Command show = Messages(folder.String(), {std::to_string(id)});
    EXPECT_EQ(show.code, 0);
    EXPECT_NE(show.out.find("   From: Ann Äberg\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find(" Status: unfinished"), std::string::npos);
    EXPECT_NE(show.out.find("\n\nline one\nline \u00A0 two\n"), std::string::npos) << show.out;
}

TEST(MessagesCommand, ReportsAnEmptyBaseUnknownNumbersAndBadArguments) {
    TempFolder folder;
    EXPECT_EQ(Messages(folder.String(), {}).out, "No messages in " + folder.String() + ".\n");
    EXPECT_FALSE(std::filesystem::exists(MessageBasePath(folder.String())));  // not made by looking

    Command unknown = Messages(folder.String(), {"9"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_NE(unknown.err.find("there is no message 9"), std::string::npos);

    for (const char* bad : {"x", "0", "-1", "1e3"}) {
        Command result = Messages(folder.String(), {bad});
        EXPECT_EQ(result.code, 2) << bad;
        EXPECT_NE(result.err.find("not a message number"), std::string::npos) << bad;
    }
    EXPECT_EQ(Messages(folder.String(), {"1", "2"}).code, 2);
    Command help = Messages(folder.String(), {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("Usage: frundak-host messages [ID]"), std::string::npos);
}

}  // namespace
}  // namespace frundak::console
