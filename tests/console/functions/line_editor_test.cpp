// The caller's line editor: header, subject question, wrap, the commands; seen on a screen model.
#include "functions/line_editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "screen_model.h"

namespace frundak::console {
namespace {

using frundak::testing::ScreenModel;

struct EditorRun {
    LineEditor editor;
    ScreenModel screen;

    explicit EditorRun(std::string subject = "Can we chat?") {
        editor.area = 4;
        editor.to = "SysOp";
        editor.from = "Ann Example";
        editor.subject = std::move(subject);
        screen.Feed(StartEditor(editor));
    }
    void Type(std::string_view keys) {
        for (char key : keys) screen.Feed(EditorKey(editor, static_cast<uint8_t>(key)));
    }
    // The first row from `from` on that holds the text, or 0.
    int RowWith(std::string_view text, int from = 1) const {
        for (int row = from; row <= frundak::testing::kScreenRows; ++row) {
            if (screen.Row(row).find(text) != std::string::npos) return row;
        }
        return 0;
    }
};

TEST(LineEditorHeader, ShowsAreaRecipientSenderAndSubjectThenTheCommands) {
    EditorRun run;
    EXPECT_EQ(run.screen.Row(3), "   Area: 4");
    EXPECT_EQ(run.screen.Row(4), "     To: SysOp");
    EXPECT_EQ(run.screen.Row(5), "   From: Ann Example");
    EXPECT_EQ(run.screen.Row(6), "Subject: Can we chat?");
    EXPECT_NE(run.RowWith("/S to save, /A to abort or /? for help"), 0);
    EXPECT_EQ(run.editor.stage, EditorStage::Lines);
    EXPECT_EQ(run.screen.Cursor().column, 1);
}

TEST(LineEditorHeader, AControlByteInTheSubjectIsShownAsAQuestionMark) {
    EditorRun run("bad\x1b[2Jsubject");
    EXPECT_EQ(run.screen.Row(6), "Subject: bad?[2Jsubject");
    EXPECT_EQ(run.editor.subject, "bad\x1b[2Jsubject");  // kept as given
}

TEST(LineEditorSubject, IsAskedForWhenThereIsNoneAndTakenTrimmed) {
    EditorRun run("");
    EXPECT_EQ(run.editor.stage, EditorStage::Subject);
    EXPECT_EQ(run.screen.Row(6), "Subject:");
    EXPECT_EQ(run.screen.Cursor(), (frundak::testing::Position{10, 6}));
    run.Type("  Help me\r");
    EXPECT_EQ(run.editor.subject, "Help me");
    EXPECT_EQ(run.editor.stage, EditorStage::Lines);
    EXPECT_EQ(run.screen.Row(6), "Subject:   Help me");
    EXPECT_NE(run.RowWith("/S to save"), 0);
}

TEST(LineEditorSubject, IsCutAtSixtyFourCharactersAndAnEmptyOneAborts) {
    EditorRun run("");
    run.Type(std::string(70, 's'));
    EXPECT_EQ(run.editor.line.size(), kEditorSubjectMax);

    EditorRun empty("");
    empty.Type("   \r");
    EXPECT_EQ(empty.editor.stage, EditorStage::Aborted);
    EXPECT_NE(empty.RowWith("No subject: no message written."), 0);
}

TEST(LineEditorWrap, CarriesTheWordTypedPastColumn79ToTheNextLine) {
    EditorRun run;
    int first = run.screen.Cursor().row;
    std::string start = std::string(70, 'a') + " bcdefgh";  // 78 characters
    run.Type(start + "ij");
    EXPECT_EQ(run.screen.Row(first), std::string(70, 'a'));
    EXPECT_EQ(run.screen.Row(first + 1), "bcdefghij");
    EXPECT_EQ(run.screen.Cursor(), (frundak::testing::Position{10, first + 1}));
    run.Type(" end\r/S\r");
    EXPECT_EQ(run.editor.stage, EditorStage::Saved);
    EXPECT_EQ(EditorBody(run.editor), std::string(70, 'a') + "\nbcdefghij end\n");
}

TEST(LineEditorWrap, BreaksAWordLongerThanALineAndASpaceAtTheEndEndsTheLine) {
    EditorRun run;
    int first = run.screen.Cursor().row;
    run.Type(std::string(85, 'x'));
    EXPECT_EQ(run.screen.Row(first), std::string(79, 'x'));
    EXPECT_EQ(run.screen.Row(first + 1), std::string(6, 'x'));
    EXPECT_TRUE(run.screen.IsBlank(first, 80, 80));  // column 80 is never written

    EditorRun spaced;
    spaced.Type(std::string(79, 'y') + " z");
    EXPECT_EQ(EditorBody(spaced.editor), std::string(79, 'y') + "\nz\n");
}

TEST(LineEditorKeys, BackspaceTakesBackACharacterAndCursorKeysTypeNothing) {
    EditorRun run;
    int row = run.screen.Cursor().row;
    run.Type("helo\b\blo\x1b[A\x1b[D\x7f!");
    EXPECT_EQ(run.screen.Row(row), "hel!");
    EXPECT_EQ(run.editor.line, "hel!");
    run.Type("\x1bx");  // a lone ESC before a key leaves the key alone
    EXPECT_EQ(run.editor.line, "hel!x");
}

TEST(LineEditorCommands, SlashSSavesTheLinesInAnyLetterCase) {
    EditorRun run;
    run.Type("Hello sysop,\r\rplease call me back.\r  /s \r");
    EXPECT_EQ(run.editor.stage, EditorStage::Saved);
    EXPECT_EQ(EditorBody(run.editor), "Hello sysop,\n\nplease call me back.\n");
}

TEST(LineEditorCommands, SlashSOnAnEmptyMessageSaysSoAndGoesOn) {
    EditorRun run;
    run.Type("   \r/S\r");
    EXPECT_EQ(run.editor.stage, EditorStage::Lines);
    EXPECT_NE(run.RowWith("The message is empty"), 0);
    run.Type("text\r/S\r");
    EXPECT_EQ(run.editor.stage, EditorStage::Saved);
    EXPECT_EQ(EditorBody(run.editor), "\ntext\n");  // the blank line first is the caller's own
}

TEST(LineEditorCommands, SlashAAsksBeforeThrowingTextAway) {
    EditorRun run;
    run.Type("keep me\r/a\r");
    EXPECT_EQ(run.editor.stage, EditorStage::ConfirmAbort);
    EXPECT_NE(run.RowWith("Abort this message? (Y/N)"), 0);
    run.Type("n");
    EXPECT_EQ(run.editor.stage, EditorStage::Lines);
    EXPECT_EQ(EditorBody(run.editor), "keep me\n");
    run.Type("/A\rY");
    EXPECT_EQ(run.editor.stage, EditorStage::Aborted);
    EXPECT_NE(run.RowWith("Message aborted."), 0);

    EditorRun empty;
    empty.Type("/A\r");
    EXPECT_EQ(empty.editor.stage, EditorStage::Aborted);
}

TEST(LineEditorCommands, SlashQuestionMarkShowsTheHelpAndKeepsTheText) {
    EditorRun run;
    run.Type("one\r/?\r");
    EXPECT_NE(run.RowWith("/S   save the message for the sysop"), 0);
    EXPECT_NE(run.RowWith("/A   abort"), 0);
    EXPECT_EQ(run.editor.stage, EditorStage::Lines);
    EXPECT_EQ(EditorBody(run.editor), "one\n");
}

// Each line of the help fits before column 80, so none wraps in the middle of a word.
TEST(LineEditorCommands, NoLineOfTheHelpPassesColumn79) {
    EditorRun run;
    std::string shown;
    for (char key : std::string_view("/?\r")) shown += EditorKey(run.editor, static_cast<uint8_t>(key));
    std::string line;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\x1b') {
            while (i < shown.size() && !std::isalpha(static_cast<unsigned char>(shown[i]))) ++i;
        } else if (shown[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (shown[i] != '\r') {
            line += shown[i];
        }
    }
    lines.push_back(line);
    ASSERT_GT(lines.size(), 4u);
    for (const std::string& text : lines) EXPECT_LE(text.size(), 79u) << text;
    run.screen.Feed(shown);
    EXPECT_NE(run.RowWith("A word typed past column 79 goes on the next line."), 0);
}

TEST(LineEditorBody, HoldsTheLineBeingTypedAndDropsEmptyLinesAtTheEnd) {
    EditorRun run;
    run.Type("first\r\r\rhalf a li");
    EXPECT_EQ(EditorBody(run.editor), "first\n\n\nhalf a li\n");
    run.Type("\b\b\b\b\b\b\b\b\b");
    EXPECT_EQ(EditorBody(run.editor), "first\n");
    EXPECT_TRUE(EditorHasText(run.editor));
}

TEST(LineEditorBody, AFullMessageTakesNoMoreLinesButStillTakesACommand) {
    EditorRun run;
    for (std::size_t i = 0; i < kEditorLinesMax; ++i) run.Type("l\r");
    run.Type("one too many\r");
    EXPECT_EQ(run.editor.lines.size(), kEditorLinesMax);
    EXPECT_NE(run.RowWith("The message is full"), 0);
    EXPECT_EQ(run.editor.line, "one too many");
    run.Type(std::string(12, '\b') + "/S\r");
    EXPECT_EQ(run.editor.stage, EditorStage::Saved);
}

}  // namespace
}  // namespace frundak::console
