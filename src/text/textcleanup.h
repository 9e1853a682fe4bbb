#pragma once
// Clean-up commands of the text pane. Each works on the whole content of the
// pane through TextLines, asks nothing and cannot fail.
#include "textlines.h"

#include <QString>

namespace textcleanup {

// The characters that "remove special characters" drops or turns into a space,
// in their literal order (the solidus is listed once).
const QString& specialChars();
bool isSpecialChar(QChar ch);

// Longest line that "split long lines" leaves alone.
constexpr int kLongLineLimit = 23;

// One line of "remove special characters": a special character at either end of
// the line or next to a space is dropped, one between two non-spaces becomes a
// space; the result is trimmed. Spaces are never merged.
QString removeSpecialChars(const QString& line);

// "Удалить спец. символы": removeSpecialChars on every line, in place.
void delBadChars(TextLines& lines);
// "Разбить длинные строки": breaks every line longer than the limit at its last
// space at positions limit..2 (counted from 1), as often as needed.
void cropLongLines(TextLines& lines, int limit = kLongLineLimit);
// "Отменить разбивку на слоги": removes every "=".
void undoSyllables(TextLines& lines);
// "Очистить": removes every line.
void clearText(TextLines& lines);
// "вставить из буфера текст": the clipboard's text replaces the whole pane
// (an empty or non-text clipboard empties it).
void pasteReplace(TextLines& lines, const QString& clipboardText);

}  // namespace textcleanup
