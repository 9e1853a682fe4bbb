#include "syllables.h"

#include <gtest/gtest.h>

#include "qstringprint.h"

using syllables::Mode;

namespace {

struct Case {
    QString line;
    QString ordinary;
    QString sonar;
};

const std::vector<Case>& documentedCases() {
    static const std::vector<Case> cases = {
        {"мама", "ма=ма", "ма-ма"},
        {"молоко", "мо=ло=ко", "мо-ло-ко"},
        {"карта", "кар=та", "кар-та"},
        {"сестра", "сест=ра", "сест-ра"},
        {"поэт", "по=эт", "по-эт"},
        {"ааа", "а=а=а", "а-а-а"},
        {"семья", "семь=я", "семь-я"},
        {"подъезд", "подъ=езд", "подъ-езд"},
        {"ночь", "ночь", "ночь"},
        // A cluster at the start of a word stays with its vowel.
        {"здравствуйте", "здравст=вуй=те", "здравст-вуй-те"},
        {"стройка", "строй=ка", "строй-ка"},
        {"Белый снег лежит на крыше", "Бе=лый снег ле=жит на кры=ше", "Бе-лый снег ле-жит на кры-ше"},
        {"Hello world", "Hel=lo world", "Hel-lo world"},
        {"ёлка", "ёл=ка", "ёл-ка"},
        {"Їжак", "Ї=жак", "Ї-жак"},
        {"как-то раз", "как-=то раз", "как=-то раз"},
        {"a_b", "a_b", "a_b"},
        {"ма=ма", "ма=ма", "ма=ма"},
        // Dividing again adds no empty syllable.
        {"по=эт", "по=эт", "по=эт"},
    };
    return cases;
}

}  // namespace

TEST(Syllables, DocumentedLinesInBothModes) {
    for (const Case& c : documentedCases()) {
        EXPECT_EQ(syllables::divideLine(c.line, Mode::Ordinary), c.ordinary) << c.line.toStdString();
        EXPECT_EQ(syllables::divideLine(c.line, Mode::Sonar), c.sonar) << c.line.toStdString();
    }
}

TEST(Syllables, WholePaneIsDividedAndTrimmed) {
    QStringList in, ordinary, sonar;
    for (const Case& c : documentedCases()) {
        in << QStringLiteral("  ") + c.line + QStringLiteral(" \t");
        ordinary << c.ordinary;
        sonar << c.sonar;
    }
    StringListLines a(in), b(in);
    syllables::divideText(a, Mode::Ordinary);
    syllables::divideText(b, Mode::Sonar);
    EXPECT_EQ(a.list(), ordinary);
    EXPECT_EQ(b.list(), sonar);
}

TEST(Syllables, ShortLinesSignsAndCase) {
    const std::vector<Case> cases = {
        {"", "", ""},
        {"я", "я", "я"},
        {"-", "-", QString(QChar(syllables::kHyphenStandIn))},  // no final exchange below two characters
        {"ЬЯ", "ЬЯ", "ЬЯ"},                                     // a sign is no syllable of its own
        {"съел", "съел", "съел"},
        {"МАМА", "МА=МА", "МА-МА"},
        {"aia", "a=i=a", "a-i-a"},
        {"yes", "yes", "yes"},  // Y is not a vowel
        {"мыйка", "мый=ка", "мый-ка"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syllables::divideLine(c.line, Mode::Ordinary), c.ordinary) << c.line.toStdString();
        EXPECT_EQ(syllables::divideLine(c.line, Mode::Sonar), c.sonar) << c.line.toStdString();
    }
}

// Every syllable keeps a vowel; soft and hard signs and Й stay with the
// letters before them; breaks already in the text are kept.
TEST(Syllables, RussianWordsKeepAVowelInEverySyllable) {
    const std::vector<Case> cases = {
        {"счастье", "счасть=е", "счасть-е"},
        {"статья", "стать=я", "стать-я"},
        {"вьюга", "вью=га", "вью-га"},
        {"вдруг", "вдруг", "вдруг"},
        {"встреча", "встре=ча", "встре-ча"},
        {"объявление", "объ=яв=ле=ни=е", "объ-яв-ле-ни-е"},
        {"район", "рай=он", "рай-он"},
        {"Майя", "Май=я", "Май-я"},
        {"чайка", "чай=ка", "чай-ка"},
        {"в_лесу", "в_ле=су", "в_ле-су"},
        {"счастье моё", "счасть=е мо=ё", "счасть-е мо-ё"},
        {"strike", "stri=ke", "stri-ke"},
        {"зд=равст=вуй=те", "зд=равст=вуй=те", "зд=равст=вуй=те"},  // the author's own breaks stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syllables::divideLine(c.line, Mode::Ordinary), c.ordinary) << c.line.toStdString();
        EXPECT_EQ(syllables::divideLine(c.line, Mode::Sonar), c.sonar) << c.line.toStdString();
    }
}

TEST(Syllables, LinesLongerThan255AreDividedWhole) {
    QString line;
    while (line.size() <= 300) line += QStringLiteral("мама ");
    line = line.trimmed();
    ASSERT_GT(line.size(), 255);
    const QString out = syllables::divideLine(line, Mode::Ordinary);
    // Every word, also past character 255, is divided, and no text is lost.
    for (const QString& w : out.split(u' ')) EXPECT_EQ(w, QStringLiteral("ма=ма"));
    EXPECT_EQ(QString(out).remove(u'='), line);
}

TEST(Syllables, DividingAgainKeepsConsonantBreaks) {
    const QString once = syllables::divideLine(QStringLiteral("карта сестра"), Mode::Ordinary);
    EXPECT_EQ(syllables::divideLine(once, Mode::Ordinary), once);
}
