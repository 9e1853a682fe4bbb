#include "TextPaneWidget.h"
#include "syllables.h"
#include "textcleanup.h"

#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "qstringprint.h"

// The pane adapter must behave as the list of lines the commands are tested on.
TEST(TextPane, AdapterMatchesTheStringList) {
    QPlainTextEdit edit;
    PlainTextLines pane(&edit);
    StringListLines model;
    auto same = [&] {
        EXPECT_EQ(pane.count(), model.count());
        EXPECT_EQ(pane.lines(), model.lines());
        EXPECT_EQ(pane.text(), model.text());
    };
    same();
    pane.insertLine(0, "вторая");
    model.insertLine(0, "вторая");
    same();
    pane.insertLine(0, "первая");
    model.insertLine(0, "первая");
    pane.appendLine("четвёртая");
    model.appendLine("четвёртая");
    pane.insertLine(2, "третья");
    model.insertLine(2, "третья");
    same();
    pane.setLine(1, "2");
    model.setLine(1, "2");
    pane.setLine(7, "ignored");
    same();
    for (int i : {3, 0, 1, 0}) {
        pane.removeLine(i);
        model.removeLine(i);
        same();
    }
    EXPECT_EQ(pane.count(), 0);
    pane.setText("a\n\nb");
    EXPECT_EQ(pane.lines(), QStringList({"a", "", "b"}));
    pane.clear();
    EXPECT_EQ(pane.count(), 0);
}

TEST(TextPane, CommandsRunInOneEdit) {
    QPlainTextEdit edit;
    edit.setPlainText("Привет, мир!\nМы идём домой по тихой улице вечером и поём\n");
    PlainTextLines direct(&edit);
    EXPECT_TRUE(runTextCommand(&edit, textcleanup::delBadChars));
    EXPECT_TRUE(runTextCommand(&edit, [](TextLines& l) { textcleanup::cropLongLines(l); }));
    EXPECT_EQ(edit.toPlainText(), "Привет мир\nМы идём домой по тихой\nулице вечером и поём\n");
    EXPECT_FALSE(runTextCommand(&edit, textcleanup::delBadChars));  // nothing left to change
    EXPECT_TRUE(runTextCommand(&edit, [](TextLines& l) { syllables::divideText(l, syllables::Mode::Ordinary); }));
    EXPECT_EQ(direct.line(0), "При=вет мир");
    edit.undo();
    EXPECT_EQ(direct.line(0), "Привет мир");  // one undo step per command
}
