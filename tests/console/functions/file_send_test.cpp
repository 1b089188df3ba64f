// Sending a file by ZMODEM: a real sz relayed over the fake line to a real rz.
#include "functions/file_send.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "functions/fake_node.h"
#include "functions/rz_peer.h"
#include "temp_folder.h"

namespace frundak::console {
namespace {

using e2e::ReadFile;
using e2e::TempFolder;
using std::chrono::milliseconds;
using testing::FakeNode;
using testing::RzPeer;
using testing::TransferPayload;

bool ScreenHas(const frundak::testing::ScreenModel& screen, std::string_view text) {
    for (int row = 1; row <= frundak::testing::kScreenRows; ++row) {
        if (screen.Row(row).find(text) != std::string::npos) return true;
    }
    return false;
}

TEST(FileSendZmodem, ReachesRzByteForByteOverTheLine) {
    TempFolder files;
    TempFolder received;
    std::filesystem::path file = files.Write("payload.bin", TransferPayload());
    RzPeer rz(received.Path());
    FakeNode node;
    node.sendRaw = [&](std::string_view bytes) { rz.Send(bytes); };
    node.receiveRaw = [&](milliseconds timeout) { return rz.Receive(timeout); };
    node.Local(file.string() + "\r");
    node.LocalAnswer("k");

    RunFileSend(node, "/a");

    EXPECT_EQ(rz.Wait(), 0);
    EXPECT_TRUE(ReadFile(received.Path() / "payload.bin") == TransferPayload());
    EXPECT_TRUE(node.keys.empty());
    EXPECT_TRUE(ScreenHas(node.localScreen, "(100%)"));
    EXPECT_TRUE(ScreenHas(node.localScreen, "The file was sent."));
    EXPECT_TRUE(ScreenHas(node.callerScreen, "Sending payload.bin by ZMODEM"));
    EXPECT_EQ(node.callerOutput.find(files.String()), std::string::npos);  // the sysop's folders stay his
    EXPECT_EQ(node.callerOutput.find("File name"), std::string::npos);     // asked on the local screen only
    EXPECT_TRUE(node.Logged("Sent " + file.string()));
}

TEST(FileSendZmodem, ACallerWhoNeverAnswersEndsTheTransferAsFailed) {
    TempFolder files;
    std::filesystem::path file = files.Write("a.txt", "hello");
    FakeNode node;
    node.LocalAnswer("k");
    FileSendOptions options = DefaultFileSendOptions();
    options.callerSilenceLimit = milliseconds(300);
    RunFileSend(node, file.string(), options);                // a data text that names the file asks nothing
    EXPECT_NE(node.rawSent.find("rz\r"), std::string::npos);  // sz did start
    EXPECT_TRUE(ScreenHas(node.callerScreen, "The file transfer did not complete."));
    ASSERT_FALSE(node.log.empty());
    EXPECT_EQ(node.log.back().first, 0);
    EXPECT_TRUE(node.Logged("sent nothing"));
}

TEST(FileSendZmodem, EscOnTheLocalKeyboardStopsSzWhileItWaitsForTheReceiver) {
    TempFolder files;
    std::filesystem::path file = files.Write("a.txt", "hello");
    FakeNode node;
    bool pressed = false;
    node.receiveRaw = [&](milliseconds) -> std::string {
        if (!pressed && node.rawSent.find("rz\r") != std::string::npos) {
            node.Local("\x1b");  // sz is waiting for the receiver
            pressed = true;
        }
        return "";
    };
    node.LocalAnswer("k");
    FileSendOptions options = DefaultFileSendOptions();
    options.callerSilenceLimit = milliseconds(60000);

    RunFileSend(node, file.string(), options);

    EXPECT_TRUE(pressed);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // sz was reaped
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(node.rawSent.find(std::string(8, '\x18')), std::string::npos);  // the receiver is told
    EXPECT_TRUE(ScreenHas(node.localScreen, "Cancelled by the sysop."));
    EXPECT_FALSE(ScreenHas(node.callerScreen, "Cancelled by the sysop."));
    EXPECT_TRUE(ScreenHas(node.callerScreen, "The file transfer did not complete."));
    EXPECT_TRUE(node.Logged("cancelled by the sysop"));
    EXPECT_FALSE(node.Logged("sent nothing"));
    EXPECT_TRUE(node.keys.empty() && node.answers.empty());
}

TEST(FileSendZmodem, ALostLineStopsSzAndGoesOn) {
    TempFolder files;
    std::filesystem::path file = files.Write("a.txt", "hello");
    FakeNode node;
    int turns = 0;
    node.receiveRaw = [&](milliseconds) -> std::string {
        if (++turns > 3) throw CarrierLost{};
        return "";
    };
    EXPECT_THROW(RunFileSend(node, file.string()), CarrierLost);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left behind
    EXPECT_EQ(errno, ECHILD);
}

TEST(FileSendChecks, WithoutSzOnThePathItSaysSoAndGoesOn) {
    TempFolder emptyPath;
    FakeNode node;
    node.Local("k");
    FileSendOptions options = DefaultFileSendOptions();
    options.searchPath = emptyPath.String();
    RunFileSend(node, "/a", options);
    EXPECT_TRUE(ScreenHas(node.localScreen, "lrzsz is not installed (no sz on the PATH)"));
    EXPECT_FALSE(ScreenHas(node.localScreen, "File name"));
    EXPECT_TRUE(node.callerOutput.empty());
    EXPECT_TRUE(node.rawSent.empty());
    EXPECT_TRUE(node.keys.empty());
    ASSERT_EQ(node.log.size(), 1u);
    EXPECT_EQ(node.log[0].first, 0);
}

TEST(FileSendChecks, ToACallerOnTheWebPageItSaysTheBrowserCannotReceiveAndGoesOn) {
    FakeNode node;
    node.callerTakesFiles = false;
    node.Local("k");
    RunFileSend(node, "/a", DefaultFileSendOptions());
    for (const auto* screen : {&node.localScreen, &node.callerScreen}) {
        EXPECT_TRUE(
            ScreenHas(*screen, "A browser cannot receive a file by ZMODEM: nothing sent to the web caller."));
    }
    EXPECT_FALSE(ScreenHas(node.localScreen, "File name"));
    EXPECT_TRUE(node.rawSent.empty());
    EXPECT_TRUE(node.keys.empty());  // the sysop's key went back to the chat
}

TEST(FileSendChecks, AMissingFileOrAnEmptyNameSendsNothing) {
    FakeNode missing;
    missing.Local("no-such-file.zip\rk");
    RunFileSend(missing, "/a");
    EXPECT_TRUE(ScreenHas(missing.localScreen, "No such file: no-such-file.zip"));
    EXPECT_TRUE(missing.rawSent.empty());
    EXPECT_TRUE(missing.keys.empty());

    FakeNode cancelled;
    cancelled.Local("  \x7f\r");
    cancelled.Caller("typed by the caller meanwhile");
    RunFileSend(cancelled, "/a");
    EXPECT_TRUE(ScreenHas(cancelled.localScreen, "Nothing sent."));
    EXPECT_EQ(cancelled.keys.size(), 29u);  // the caller's keys are left for later
}

TEST(FileSendChecks, FindsTheProgramOnTheSearchPath) {
    TempFolder folder;
    std::filesystem::path tool = folder.Write("bin/tool", "#!/bin/sh\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    folder.Write("plain/tool", "not executable");
    std::string path = (folder.Path() / "none").string() + ":" + (folder.Path() / "plain").string() + ":" +
                       (folder.Path() / "bin").string();
    EXPECT_EQ(FindProgram("tool", path), tool.string());
    EXPECT_EQ(FindProgram(tool.string(), ""), tool.string());
    EXPECT_FALSE(FindProgram("tool", (folder.Path() / "plain").string()));
    EXPECT_FALSE(FindProgram("", path));
}

TEST(FileSendChecks, ReadsSzProgressLinesSplitAnywhere) {
    SzProgress progress;
    EXPECT_FALSE(FeedSzProgress(progress, "Sending: a.bin\n\rBytes Sent:   1024/ 30"));
    EXPECT_EQ(progress.lastNote, "Sending: a.bin");
    EXPECT_TRUE(
        FeedSzProgress(progress, "0000   BPS:8132   ETA 00:00  \rBytes Sent: 300000/ 300000   BPS:1"));
    EXPECT_EQ(progress.sent, 1024);
    EXPECT_EQ(progress.total, 300000);
    EXPECT_TRUE(FeedSzProgress(progress, "\r\r\nTransfer complete\n"));
    EXPECT_EQ(progress.sent, 300000);
    EXPECT_EQ(progress.lastNote, "Transfer complete");
    EXPECT_FALSE(FeedSzProgress(progress, "Bytes Sent:      0/ 300000   BPS:0\r"));  // its last word
    EXPECT_EQ(progress.sent, 300000);
}

}  // namespace
}  // namespace frundak::console
