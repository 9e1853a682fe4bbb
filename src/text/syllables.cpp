#include "syllables.h"

#include "lyrictimeline.h"
#include "textutil.h"

#include <QVarLengthArray>
#include <vector>

namespace syllables {

namespace {

bool isSign(QChar c) {
    return c == u'ь' || c == u'Ь' || c == u'ъ' || c == u'Ъ';
}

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
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = w[k];
        out += c;
        if (c == u' ' || c == u'_') continue;
        bool split = false;
        if (V(k) && V(k + 1)) {
            split = true;
        } else if (V(k) && k + 2 < n && w[k + 1] != u' ' && V(k + 2) && !isSign(w[k + 2])) {
            split = true;
        } else if (k > 0 && w[k - 1] != u' ' && !V(k) && k + 2 < n && c != u'=' && w[k + 1] != u'=' &&
                   w[k + 1] != u' ' && !V(k + 1) && V(k + 2)) {
            split = true;
        }
        if (split) out += sep;
    }
    if (mode == Mode::Sonar) out.replace(QChar(kHyphenStandIn), u'=');
    return out;
}

void divideText(TextLines& lines, Mode mode) {
    const int n = lines.count();
    for (int i = 0; i < n; ++i) lines.setLine(i, textutil::trimmed(divideLine(lines.line(i), mode)));
}

}  // namespace syllables
