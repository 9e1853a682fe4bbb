#pragma once
// Syllable division of the lyric text: separators are inserted between the
// syllables of every word by three rules over vowels and consonants.
#include "textlines.h"

#include <QString>

namespace syllables {

enum class Mode {
    Ordinary,  // "=" between syllables
    Sonar,     // "-" between syllables; hyphens already in the line become "="
};

// Stands in for the line's own hyphens while a line is divided in Sonar mode.
constexpr char16_t kHyphenStandIn = u'\u2219';

// Divides one line (not trimmed). Lines of any length are divided whole.
QString divideLine(const QString& line, Mode mode);
// Divides every line of the pane and trims the results.
void divideText(TextLines& lines, Mode mode);

}  // namespace syllables
