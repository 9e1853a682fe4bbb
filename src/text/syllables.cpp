#include "syllables.h"

#include "lyrictimeline.h"
#include "textutil.h"

#include <QVarLengthArray>
#include <vector>

namespace syllables {

namespace {

bool isSign(QChar c) { return c == u'ь' || c == u'Ь' || c == u'ъ' || c == u'Ъ'; }

// The same test as isVowel, without a string per character: the vowel letters
// are all single-unit upper-case forms.
bool vowel(QChar c) {
    static const std::vector<bool> table = [] {
        std::vector<bool> t(0x10000, false);
        for (int u = 0; u < 0x10000; ++u) {
            const QChar up = QChar(char16_t(u)).toUpper();
            t[size_t(u)] = vowelSet().contains(up);
        }
        return t;
    }();
    return table[c.unicode()];
}

}  // namespace

namespace {

bool isSignOrShortI(QChar c) { return isSign(c) || c == u'й' || c == u'Й'; }

bool endsWord(QChar c) { return c == u' ' || c == u'_'; }

// A syllable needs a vowel of its own. Besides the rules' vowels, Y and the
// Ukrainian Є count here, so that a Latin or Ukrainian word is not glued up.
bool holdsVowel(const QString& s, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = s[i];
        if (vowel(c) || c == u'y' || c == u'Y' || c == u'є' || c == u'Є') return true;
    }
    return false;
}

// Removes breaks that the rules put in a word but that leave a piece without a
// vowel ("зд=равст=вуй=те", "счас=ть=е"): such a piece joins the syllable
// before it, or the one after it when it begins the word. Breaks that were in
// the text already are never removed.
void mendVowellessPieces(QString& out, std::vector<char>& inserted, QChar sep) {
    auto isBreak = [&](qsizetype i) { return out[i] == u'=' || (inserted[size_t(i)] && out[i] == sep); };
    bool changed = true;
    while (changed) {
        changed = false;
        qsizetype wordStart = 0;
        for (qsizetype i = 0; i <= out.size() && !changed; ++i) {
            if (i < out.size() && !endsWord(out[i])) continue;
            // One word: out[wordStart, i). Its pieces lie between breaks.
            qsizetype pieceStart = wordStart;
            for (qsizetype j = wordStart; j <= i && !changed; ++j) {
                if (j < i && !isBreak(j)) continue;
                const bool hasBreakBefore = pieceStart > wordStart;
                const bool hasBreakAfter = j < i;
                if ((hasBreakBefore || hasBreakAfter) && !holdsVowel(out, pieceStart, j)) {
                    const qsizetype before = pieceStart - 1, after = j;
                    qsizetype drop = -1;
                    if (hasBreakBefore && inserted[size_t(before)])
                        drop = before;
                    else if (hasBreakAfter && inserted[size_t(after)])
                        drop = after;
                    if (drop >= 0) {
                        out.remove(drop, 1);
                        inserted.erase(inserted.begin() + drop);
                        changed = true;
                    }
                }
                pieceStart = j + 1;
            }
            wordStart = i + 1;
        }
    }
}

}  // namespace

QString divideLine(const QString& line, Mode mode) {
    QString w = line;
    if (mode == Mode::Sonar) w.replace(u'-', QChar(kHyphenStandIn));
    const qsizetype n = w.size();
    if (n < 2) return w;

    // Positions below are 0-based; k + 1 etc. refer to the following characters.
    QVarLengthArray<char, 256> isV(n + 2, 0);
    for (qsizetype k = 0; k < n; ++k) {
        if (isSign(w[k]))
            isV[size_t(k)] = k + 1 < n && vowel(w[k + 1]);
        else
            isV[size_t(k)] = vowel(w[k]);
    }
    auto V = [&](qsizetype k) { return k < n && isV[size_t(k)]; };

    const QChar sep = mode == Mode::Ordinary ? QChar(u'=') : QChar(u'-');
    QString out;
    out.reserve(n + n / 2);
    std::vector<char> inserted;  // per character of out: a break added here
    inserted.reserve(size_t(n + n / 2));
    qsizetype breakAfter = -1;  // a break moved past a soft or hard sign or Й
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = w[k];
        out += c;
        inserted.push_back(0);
        if (c == u' ' || c == u'_') continue;
        bool split = k == breakAfter;
        if (V(k) && V(k + 1)) {
            split = true;
        } else if (V(k) && k + 2 < n && w[k + 1] != u' ' && V(k + 2) && !isSign(w[k + 2])) {
            split = true;
        } else if (k > 0 && w[k - 1] != u' ' && !V(k) && k + 2 < n && c != u'=' && w[k + 1] != u'=' &&
                   w[k + 1] != u' ' && !V(k + 1) && V(k + 2)) {
            split = true;
        }
        // A soft or hard sign and Й stay with the letters before them: the
        // break goes after them, unless they end the word.
        if (split && k + 1 < n && isSignOrShortI(w[k + 1])) {
            split = false;
            if (k + 2 < n && !endsWord(w[k + 2]) && w[k + 2] != u'=') breakAfter = k + 1;
        }
        if (split) {
            out += sep;
            inserted.push_back(1);
        }
    }
    mendVowellessPieces(out, inserted, sep);
    if (mode == Mode::Sonar) out.replace(QChar(kHyphenStandIn), u'=');
    return out;
}

void divideText(TextLines& lines, Mode mode) {
    const int n = lines.count();
    for (int i = 0; i < n; ++i) lines.setLine(i, textutil::trimmed(divideLine(lines.line(i), mode)));
}

}  // namespace syllables
