#include "colorref.h"
#include "spellcheck.h"

#include <QSet>
#include <gtest/gtest.h>

#include "qstringprint.h"

using namespace spellcheck;

namespace {

class FakeChecker : public WordChecker {
public:
    explicit FakeChecker(QStringList known) : known_(known.begin(), known.end()) {}
    bool spell(const QString& word) const override {
        ++spellCalls;
        return known_.contains(word);
    }
    QStringList suggest(const QString& word) const override {
        ++suggestCalls;
        return {word.toUpper(), word + word};
    }
    mutable int spellCalls = 0;
    mutable int suggestCalls = 0;

private:
    QSet<QString> known_;
};

// Text with one colour per character, as the pane keeps it.
class FakePane : public SpellPane {
public:
    explicit FakePane(QString t) : text_(std::move(t)), colors_(size_t(text_.size()), 0) {}
    QString text() const override { return text_; }
    void setColor(int begin, int length, uint32_t color) override {
        for (int i = begin; i < begin + length && i < text_.size(); ++i)
            if (i >= 0) colors_[size_t(i)] = color;
    }
    void setAllColor(uint32_t color) override { std::fill(colors_.begin(), colors_.end(), color); }
    void replace(int begin, int length, const QString& t, uint32_t color) override {
        text_.replace(begin, length, t);
        colors_.erase(colors_.begin() + begin, colors_.begin() + begin + length);
        colors_.insert(colors_.begin() + begin, size_t(t.size()), color);
    }
    void clearSelection() override { ++clearCalls; }

    // The runs of characters in the colour, as (start, text).
    std::vector<std::pair<int, QString>> runs(uint32_t color) const {
        std::vector<std::pair<int, QString>> out;
        for (int i = 0; i < text_.size(); ++i) {
            if (colors_[size_t(i)] != color) continue;
            int j = i;
            while (j < text_.size() && colors_[size_t(j)] == color) ++j;
            out.push_back({i, text_.mid(i, j - i)});
            i = j;
        }
        return out;
    }
    QString text_;
    std::vector<uint32_t> colors_;
    int clearCalls = 0;
};

const uint32_t kRed = colorRefToArgb(kUnknownColor);
const uint32_t kWhite = colorRefToArgb(kNormalColor);
const uint32_t kReplaced = colorRefToArgb(kReplacedColor);

using Found = std::vector<std::pair<QString, int>>;

Found found(const std::vector<TMyOrfo>& words) {
    Found out;
    for (const TMyOrfo& w : words) out.push_back({w.text, w.BegId});
    return out;
}

}  // namespace

TEST(FindBadWords, OffsetsCountOneCharacterPerLineBreak) {
    const FakeChecker checker({"да", "нет", "и"});
    struct Case {
        QString text;
        Found expected;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"да нет", {}},
        {"ошибка", {{"ошибка", 0}}},
        {"да  ошибка   нет   слво", {{"ошибка", 4}, {"слво", 19}}},
        {"   начало", {{"начало", 3}}},
        {"да\nошибка", {{"ошибка", 3}}},
        {"раз\n\n  два\nда и три  ", {{"раз", 0}, {"два", 7}, {"три", 16}}},
        {"мир! да, нет,", {{"мир!", 0}, {"да,", 5}, {"нет,", 9}}},  // punctuation stays on the word
        {"да\tошибка", {{"да\tошибка", 0}}},                        // only U+0020 separates words
        {"\tслово да", {{"слово", 1}}},                             // offset of the trimmed word
        {"да\r\nтут", {{"тут", 4}}},                                // a CR before the break is trimmed off
        {"     \n   \nx", {{"x", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto words = findBadWords(c.text, checker);
        EXPECT_EQ(found(words), c.expected);
        for (const TMyOrfo& w : words) {
            EXPECT_EQ(c.text.mid(w.BegId, w.text.size()), w.text);
            EXPECT_TRUE(w.ChangList.isEmpty());  // suggestions come when a word is shown
        }
    }
    EXPECT_EQ(checker.suggestCalls, 0);
}

TEST(OrfoCheck, ScanMarksRedAndWalksTheWords) {
    FakePane pane("да ошибка\n  слво нет\nтретье");
    FakeChecker checker({"да", "нет"});
    OrfoCheck check;
    ASSERT_EQ(check.scan(pane, checker), 3);
    EXPECT_EQ(pane.runs(kRed), (std::vector<std::pair<int, QString>>{{3, "ошибка"}, {12, "слво"}, {21, "третье"}}));
    EXPECT_EQ(pane.clearCalls, 1);
    EXPECT_EQ(check.curOrfo, 0);

    EXPECT_EQ(check.currentSuggestions(checker), QStringList({"ОШИБКА", "ошибкаошибка"}));
    EXPECT_EQ(check.currentSuggestions(checker).size(), 2);
    EXPECT_EQ(checker.suggestCalls, 1);  // asked once per word
    check.skip();
    EXPECT_EQ(check.current()->text, "слво");
    check.skip();
    check.skip();
    EXPECT_FALSE(check.hasCurrent());
    EXPECT_TRUE(check.currentSuggestions(checker).isEmpty());
    check.skip();  // beyond the end: nothing happens
    EXPECT_EQ(check.curOrfo, 3);
    EXPECT_EQ(pane.runs(kRed).size(), 3u);  // skipped words stay marked

    check.reset(pane);
    EXPECT_TRUE(pane.runs(kRed).empty());
    EXPECT_EQ(pane.runs(kWhite).size(), 1u);
    EXPECT_EQ(check.countOrfo(), 0);
}

TEST(OrfoCheck, ReplacementsShiftTheLaterWords) {
    struct Case {
        QString replacement;
        QString text;  // after replacing the first unknown word
    };
    const std::vector<Case> cases = {
        {"длинноеслово", "да длинноеслово слво\nа бб  третье"},
        {"к", "да к слво\nа бб  третье"},
        {"", "да  слво\nа бб  третье"},  // empty replacement deletes the word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement.toStdString());
        FakePane pane("да ошибка слво\nа бб  третье");
        FakeChecker checker({"да", "а"});
        OrfoCheck check;
        ASSERT_EQ(check.scan(pane, checker), 4);
        check.replace(pane, c.replacement);
        EXPECT_EQ(pane.text_, c.text);
        EXPECT_EQ(check.curOrfo, 1);
        // The remaining words are still marked, and their offsets still point at them.
        const auto red = pane.runs(kRed);
        ASSERT_EQ(red.size(), 3u);
        for (size_t i = 0; i < red.size(); ++i) {
            const TMyOrfo& w = check.arrOrfo[i + 1];
            EXPECT_EQ(red[i], std::make_pair(int(w.BegId), w.text));
        }
        if (!c.replacement.isEmpty()) {
            EXPECT_EQ(pane.runs(kReplaced), (std::vector<std::pair<int, QString>>{{3, c.replacement}}));
        }

        // Replace the word on the next line too: the last one moves again.
        check.skip();
        check.replace(pane, "ббб");
        const TMyOrfo& last = check.arrOrfo[3];
        EXPECT_EQ(pane.text_.mid(last.BegId, last.text.size()), "третье");
        EXPECT_TRUE(pane.text_.endsWith("ббб  третье"));
    }
}

TEST(OrfoCheck, ReplaceLeavesTextAloneWhenTheWordMoved) {
    FakePane pane("ошибка да");
    FakeChecker checker({"да"});
    OrfoCheck check;
    ASSERT_EQ(check.scan(pane, checker), 1);
    pane.text_ = "да да";  // changed behind the check's back
    check.replace(pane, "слово");
    EXPECT_EQ(pane.text_, "да да");
    EXPECT_FALSE(check.hasCurrent());
    check.replace(pane, "x");  // no current word: nothing happens
    EXPECT_EQ(pane.text_, "да да");
}
