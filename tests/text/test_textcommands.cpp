#include "TextCommandsWidget.h"
#include "syllables.h"
#include "textcleanup.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "qstringprint.h"

namespace {
QString lineOf(QPlainTextEdit& edit, int i) { return edit.document()->findBlockByNumber(i).text(); }
}  // namespace

TEST(TextPane, CommandsRunInOneEdit) {
    QPlainTextEdit edit;
    edit.setPlainText("Привет, мир!\nМы идём домой по тихой улице вечером и поём\n");
    EXPECT_TRUE(runTextCommand(&edit, textcleanup::delBadChars));
    EXPECT_TRUE(runTextCommand(&edit, [](TextLines& l) { textcleanup::cropLongLines(l); }));
    EXPECT_EQ(edit.toPlainText(), "Привет мир\nМы идём домой по тихой\nулице вечером и поём\n");
    EXPECT_FALSE(runTextCommand(&edit, textcleanup::delBadChars));  // nothing left to change
    EXPECT_TRUE(runTextCommand(&edit, [](TextLines& l) { syllables::divideText(l, syllables::Mode::Ordinary); }));
    EXPECT_EQ(lineOf(edit, 0), "При=вет мир");
    edit.undo();
    EXPECT_EQ(lineOf(edit, 0), "Привет мир");  // one undo step per command
}
