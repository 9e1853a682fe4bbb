#include "spellcheck.h"

#include "colorref.h"
#include "spelldictionaries.h"
#include "textutil.h"

namespace spellcheck {

bool DictionaryChecker::spell(const QString& word) const { return dict_.Spell(word); }

QStringList DictionaryChecker::suggest(const QString& word) const {
    QStringList list;
    dict_.Suggest(word, list);
    return list;
}

std::vector<TMyOrfo> findBadWords(const QString& text, const WordChecker& checker) {
    std::vector<TMyOrfo> out;
    int32_t offset = 0;
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        const bool last = lineEnd < 0;
        if (last) lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const qsizetype n = line.size();
        qsizetype p = 0;
        while (p < n && line[p] == u' ') ++p;
        while (p < n) {
            const qsizetype s = p;
            while (p < n && line[p] != u' ') ++p;
            QStringView word = line.mid(s, p - s);
            qsizetype lead = 0;
            while (lead < word.size() && word[lead].unicode() <= 0x20) ++lead;
            word = word.mid(lead);
            while (!word.isEmpty() && word.back().unicode() <= 0x20) word.chop(1);
            if (!word.isEmpty()) {
                const QString w = word.toString();
                if (!checker.spell(w)) out.push_back({w, int32_t(offset + s + lead), {}, false});
            }
            while (p < n && line[p] == u' ') ++p;
        }
        offset += int32_t(n + 1);
        if (last) break;
        lineStart = lineEnd + 1;
    }
    return out;
}

void OrfoCheck::reset(SpellPane& pane) {
    pane.setAllColor(colorRefToArgb(kNormalColor));
    pane.clearSelection();
    arrOrfo.clear();
    curOrfo = 0;
}

int OrfoCheck::scan(SpellPane& pane, const WordChecker& checker) {
    reset(pane);
    arrOrfo = findBadWords(pane.text(), checker);
    const uint32_t red = colorRefToArgb(kUnknownColor);
    for (const TMyOrfo& w : arrOrfo) pane.setColor(w.BegId, int(w.text.size()), red);
    curOrfo = 0;
    return countOrfo();
}

QStringList OrfoCheck::currentSuggestions(const WordChecker& checker) {
    if (!hasCurrent()) return {};
    TMyOrfo& w = arrOrfo[size_t(curOrfo)];
    if (!w.suggested) {
        w.ChangList = checker.suggest(w.text);
        w.suggested = true;
    }
    return w.ChangList;
}

void OrfoCheck::skip() {
    if (curOrfo < countOrfo()) ++curOrfo;
}

void OrfoCheck::replace(SpellPane& pane, const QString& text) {
    if (!hasCurrent()) return;
    const TMyOrfo& w = arrOrfo[size_t(curOrfo)];
    const int len = int(w.text.size());
    const QString all = pane.text();
    if (w.BegId >= 0 && w.BegId + len <= all.size() && QStringView(all).mid(w.BegId, len) == w.text) {
        pane.replace(w.BegId, len, text, colorRefToArgb(kReplacedColor));
        const int32_t shift = int32_t(text.size()) - len;
        for (size_t i = size_t(curOrfo) + 1; i < arrOrfo.size(); ++i) arrOrfo[i].BegId += shift;
    }
    skip();
}

}  // namespace spellcheck
