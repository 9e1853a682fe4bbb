#include "textcleanup.h"

#include <gtest/gtest.h>

#include "qstringprint.h"

using namespace textcleanup;

namespace {

struct LineCase {
    QString line;
    QString expected;
};

StringListLines linesOf(QStringList l) { return StringListLines(std::move(l)); }

}  // namespace

TEST(SpecialChars, SetHasTheTwentyThreeCharactersInOrder) {
    EXPECT_EQ(specialChars(), QStringLiteral("@#$%^&*()+!\"\u2116;:?-=/\\.,'"));
    EXPECT_EQ(specialChars().size(), 23);
    for (QChar c : specialChars()) EXPECT_TRUE(isSpecialChar(c)) << int(c.unicode());
    for (QChar keep : QStringLiteral("_<>|~[]{}«»—…\t0123456789 "))
        EXPECT_FALSE(isSpecialChar(keep)) << int(keep.unicode());
}

TEST(SpecialChars, LinesAreCleanedAsDocumented) {
    const std::vector<LineCase> cases = {
        {"Привет, мир!", "Привет мир"},
        {"как-то раз", "как то раз"},
        {"(припев)", "припев"},
        {"a - b", "a  b"},
        {"м'ясо", "м ясо"},
        {"ма=ма", "ма ма"},
        {"«Ёлка» — 2:30", "«Ёлка» — 2 30"},
        {"   ", ""},
        {"", ""},
        {"\t слово \t", "слово"},
        {"a,,b", "a  b"},  // each inner special character becomes a space
        {"a, ,b", "a b"},  // next to a space: dropped
        {"№5 @home", "5 home"},
        {"x\\y/z", "x y z"},
        {"!", ""},
        {"под_лодка <тест>", "под_лодка <тест>"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(removeSpecialChars(c.line), c.expected) << c.line.toStdString();

    QStringList in, out;
    for (const LineCase& c : cases) {
        in << c.line;
        out << c.expected;
    }
    auto pane = linesOf(in);
    delBadChars(pane);
    EXPECT_EQ(pane.list(), out);  // line for line, none removed
}

TEST(LongLines, SplitAtTheLastSpaceWithinTheLimit) {
    struct Case {
        QStringList in;
        QStringList out;
    };
    const QString word27 = QString(27, u'ж');
    const std::vector<Case> cases = {
        {{"Мы идём домой по тихой улице вечером и поём"}, {"Мы идём домой по тихой", "улице вечером и поём"}},
        {{"Мы долго гуляли у реки и потом смотрели на яркие звёзды"},
         {"Мы долго гуляли у реки", "и потом смотрели на", "яркие звёзды"}},
        {{"Тихо падал белый снежок"}, {"Тихо падал белый снежок"}},
        {{"Тихо падает белый снежок"}, {"Тихо падает белый", "снежок"}},
        {{word27 + " слово"}, {word27 + " слово"}},
        {{"  коротко  "}, {"  коротко  "}},
        {{"   Тихо падает белый снежок   "}, {"Тихо падает белый", "снежок"}},
        {{"раз", "Тихо падает белый снежок", "два"}, {"раз", "Тихо падает белый", "снежок", "два"}},
        {{"a bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}, {"a", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        auto pane = linesOf(c.in);
        cropLongLines(pane);
        EXPECT_EQ(pane.list(), c.out) << c.in.join('|').toStdString();
    }
}

TEST(LongLines, ASplitKeepsEveryWord) {
    QString longLine;
    for (int i = 0; i < 40; ++i) longLine += QStringLiteral("слово%1 ").arg(i);
    auto pane = linesOf({longLine});
    cropLongLines(pane);
    EXPECT_GT(pane.count(), 5);
    for (const QString& l : pane.list()) EXPECT_LE(l.size(), 22) << l.toStdString();
    EXPECT_EQ(pane.list().join(u' ').split(u' ', Qt::SkipEmptyParts), longLine.split(u' ', Qt::SkipEmptyParts));
}

TEST(OtherCommands, UndoClearAndPaste) {
    auto pane = linesOf({"ма=ма мо=ло=ко", "как-то", " =a= "});
    undoSyllables(pane);
    EXPECT_EQ(pane.list(), QStringList({"мама молоко", "как-то", " a "}));

    clearText(pane);
    EXPECT_EQ(pane.count(), 0);

    pane = linesOf({"старое"});
    pasteReplace(pane, QStringLiteral("первая\nвторая"));
    EXPECT_EQ(pane.list(), QStringList({"первая", "вторая"}));
    pasteReplace(pane, QString());  // clipboard without text
    EXPECT_EQ(pane.count(), 0);
}
