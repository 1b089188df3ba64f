// The fallback file for messages the message base cannot take.
#include "store/message_fallback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::TempFolder;

Message Sample(bool finished) {
    Message message;
    message.area = 3;
    message.to = "SysOp";
    message.from = "J\x94rg";
    message.subject = "Hello";
    message.written = 86400;
    message.body = "first line\nsecond";
    message.finished = finished;
    return message;
}

TEST(UnsavedMessages, AreAppendedAsPlainBlocksThatSayWhetherTheyWereFinished) {
    TempFolder folder;
    const std::string path = UnsavedMessagesPath(folder.String());
    ASSERT_EQ(KeepUnsavedMessage(Sample(true), {path}), path);
    ASSERT_EQ(KeepUnsavedMessage(Sample(false), {path}), path);
    const std::string block =
        "From: J\x94rg\nTo: SysOp\nArea: 3\nSubject: Hello\nWritten: 1970-01-02 00:00:00 UTC\n";
    EXPECT_EQ(e2e::ReadFile(path), block + "\nfirst line\nsecond\n-- end of message --\n" + block +
                                       "Unfinished: the caller's line was lost while writing\n"
                                       "\nfirst line\nsecond\n-- end of message --\n");
}

TEST(UnsavedMessages, GoToTheNextFileWhenOneCannotTakeThemAndSayWhenNoneCould) {
    TempFolder folder;
    const std::string missing = folder.String() + "/no such folder/unsaved.txt";
    const std::string second = folder.String() + "/second.txt";
    // /dev/full answers every write with "no space left", as a full disk does.
    EXPECT_EQ(KeepUnsavedMessage(Sample(true), {missing, "/dev/full", second}), second);
    EXPECT_NE(e2e::ReadFile(second).find("first line"), std::string::npos);
    EXPECT_EQ(KeepUnsavedMessage(Sample(true), {missing, "/dev/full"}), std::nullopt);
}

}  // namespace
}  // namespace frundak::console
