#pragma once
// Pieces shared by the lyric format readers and writers.
#include "lyricformats.h"

#include <QString>
#include <QStringView>
#include <algorithm>

namespace lyricformats::detail {

// Builds one line from text segments that follow each other in time: spaces
// at a segment's edges are word boundaries, the rest is one syllable.
class LineBuilder {
public:
    explicit LineBuilder(uint32_t lineBegin) { line_.begin = line_.end = lineBegin; }
    // A segment of text starting at begin; end == begin when not known.
    void addSegment(QStringView text, uint32_t begin, uint32_t end);
    void wordBreak() { wordOpen_ = false; }
    // A time with no text after it ends the last syllable.
    void endLast(uint32_t end);
    bool hasSyllables() const { return !line_.words.empty(); }
    // The line; its begin is its first syllable's when it has one, its end the
    // latest end seen (never below begin).
    LyricLine take(std::optional<uint32_t> lineEnd = std::nullopt);

private:
    LyricLine line_;
    bool wordOpen_ = false;
    uint32_t latest_ = 0;
};

// Counts what a reader has made and throws when a limit is passed.
class ReadLimits {
public:
    void addLine(const LyricLine& line);

private:
    int lines_ = 0;
    int syllables_ = 0;
};

// Checks the size and decodes text bytes: UTF-8 (a leading mark dropped),
// UTF-16LE/BE with a mark, else code page 1251 when not well-formed UTF-8.
QString decodeText(QByteArrayView bytes, const char* formatName);
void checkSize(QByteArrayView bytes, const char* formatName);

// Sorts the lines by begin (stable) after a reader made them.
void sortLines(LyricDocument& doc);

// Round to hundredths of a second (down at the very end of the 32-bit range,
// so that the hundredths read back as milliseconds still fit).
inline uint64_t centis(uint32_t ms) { return std::min<uint64_t>((uint64_t(ms) + 5) / 10, 0xFFFFFFFFull / 10); }
// "hh:mm:ss<sep>mmm" (hours at least two digits).
QString clockMs(uint32_t ms, QChar sep);
void appendClockMs(QString& out, uint32_t ms, QChar sep);
// v in decimal with at least width digits.
void appendNumber(QString& out, uint64_t v, int width = 1);
// A ms value, throwing when it does not fit 32 bits ("<what> line <lineNo>: ...").
uint32_t checkedMs(uint64_t ms, const char* what, qint64 lineNo);

// The syllables of a line in order.
template <typename F>
void forEachSyllable(const LyricLine& line, F&& f) {
    for (size_t w = 0; w < line.words.size(); ++w)
        for (size_t s = 0; s < line.words[w].syllables.size(); ++s)
            f(line.words[w].syllables[s], s + 1 == line.words[w].syllables.size() && w + 1 < line.words.size());
}

QString buildVersion();

}  // namespace lyricformats::detail
