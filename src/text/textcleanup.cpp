#include "textcleanup.h"

#include "textutil.h"

#include <array>

namespace textcleanup {

const QString& specialChars() {
    // 23 distinct characters; the numero sign is U+2116.
    static const QString set = QStringLiteral("@#$%^&*()+!\"\u2116;:?-=/\\.,'");
    return set;
}

bool isSpecialChar(QChar ch) {
    const char16_t u = ch.unicode();
    if (u < 128) {
        static const std::array<bool, 128> ascii = [] {
            std::array<bool, 128> t{};
            for (QChar c : specialChars())
                if (c.unicode() < 128) t[c.unicode()] = true;
            return t;
        }();
        return ascii[u];
    }
    return u == 0x2116;
}

QString removeSpecialChars(const QString& line) {
    const qsizetype n = line.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = line[i];
        if (!isSpecialChar(ch)) {
            out += ch;
            continue;
        }
        const bool atEdge = i == 0 || i == n - 1;
        if (atEdge || line[i - 1] == u' ' || line[i + 1] == u' ') continue;
        out += u' ';
    }
    return textutil::trimmed(out);
}

void delBadChars(TextLines& lines) {
    const int n = lines.count();
    for (int i = 0; i < n; ++i) lines.setLine(i, removeSpecialChars(lines.line(i)));
}

void cropLongLines(TextLines& lines, int limit) {
    int i = 0;
    while (i < lines.count()) {
        const QString l = textutil::trimmed(lines.line(i));
        if (l.size() <= limit) {
            ++i;
            continue;
        }
        // Last space at a 1-based position from limit down to 2.
        qsizetype cut = -1;
        for (qsizetype p = limit - 1; p >= 1; --p) {
            if (l[p] == u' ') {
                cut = p;
                break;
            }
        }
        if (cut < 0) {
            ++i;
            continue;
        }
        lines.setLine(i, textutil::trimmed(QStringView(l).left(cut)));
        lines.insertLine(i + 1, textutil::trimmed(QStringView(l).mid(cut + 1)));
        // Stay on i: the short first part is looked at again, then the rest.
    }
}

void undoSyllables(TextLines& lines) {
    const int n = lines.count();
    for (int i = 0; i < n; ++i) {
        const QString l = lines.line(i);
        if (l.contains(u'=')) lines.setLine(i, QString(l).remove(u'='));
    }
}

void clearText(TextLines& lines) { lines.clear(); }

void pasteReplace(TextLines& lines, const QString& clipboardText) { lines.setText(clipboardText); }

}  // namespace textcleanup
