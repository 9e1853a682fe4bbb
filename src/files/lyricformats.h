#pragma once
// Timed lyrics in the formats other programs read: LRC, Enhanced LRC, ASS
// karaoke, TTML, WebVTT and SRT. Every format has one writer and one reader
// over the same model of lines -> words -> syllables, made from and turned
// back into the lyric timeline.
//
// Readers take bytes (at most kMaxLyricFormatBytes), never read past them and
// throw LyricFormatError with a clear message for input they cannot use.
// Writers return UTF-8 bytes without a byte-order mark.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class LyricTimeline;

namespace lyricformats {

// One timed piece of text. end == begin: the file gave no end time.
struct LyricSyllable {
    QString text;  // without line marks and without the space that ends a word
    uint32_t begin = 0;
    uint32_t end = 0;
    bool operator==(const LyricSyllable&) const = default;
};

struct LyricWord {
    std::vector<LyricSyllable> syllables;
    bool operator==(const LyricWord&) const = default;
};

// A display line. A line without words is an empty line shown at begin.
struct LyricLine {
    uint32_t begin = 0;
    uint32_t end = 0;
    std::vector<LyricWord> words;

    bool isEmpty() const { return words.empty(); }
    // The words joined by one space.
    QString text() const;
    int syllableCount() const;
    bool operator==(const LyricLine&) const = default;
};

struct LyricMetadata {
    QString title;       // LRC ti, ASS Title, TTML ttm:title
    QString artist;      // LRC ar, TTML ttm:agent name
    QString album;       // LRC al
    QString songAuthor;  // LRC au
    QString fileAuthor;  // LRC by
    uint32_t lengthMs = 0;  // LRC length; 0 when unknown
    bool operator==(const LyricMetadata&) const = default;
};

struct LyricDocument {
    LyricMetadata meta;
    std::vector<LyricLine> lines;
    int syllableCount() const;
};

enum class LyricFormat { Lrc, Elrc, Ass, Ttml, Vtt, Srt };

// The colours are Windows colour values (0x00BBGGRR), as the settings keep them.
struct AssStyle {
    QString fontName = QStringLiteral("Comic Sans MS");
    int fontSize = 48;
    bool bold = true;
    uint32_t sungColour = 0x0000FF;     // PrimaryColour: the sung text
    uint32_t textColour = 0xFFFFFF;     // SecondaryColour: text still to sing
    uint32_t outlineColour = 0x0000FF;  // OutlineColour
    uint32_t backColour = 0x000000;     // BackColour (shadow)
    int playResX = 1280;
    int playResY = 720;
};

struct LyricWriteOptions {
    bool words = false;  // one timed piece per word instead of per syllable
    bool sweep = false;  // ASS: \kf (fill sweeps over the syllable) instead of \k
    AssStyle style;
    QString program = QStringLiteral("quindo-editor");  // LRC re
    QString version;                                     // LRC ve; the build's version when empty
};

class LyricFormatError : public std::runtime_error {
public:
    explicit LyricFormatError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// Limits of the readers.
constexpr qsizetype kMaxLyricFormatBytes = 16 * 1024 * 1024;
// Beyond what a timeline holds (LyricTimeline::kMaxSyllables, a line takes at
// least one entry) a file is refused with the timeline's own message.
constexpr int kMaxLyricLines = 100000;
constexpr int kMaxLyricSyllables = 100000;
constexpr int kMaxXmlDepth = 64;
// How long before its first syllable an ASS line appears, at most (the preview
// shows a line after a pause from 4 s before it).
constexpr uint32_t kAssLeadInMs = 4000;

// ---- the model and the timeline ----

// Lines, words and syllables of the timeline: an entry whose text begins with
// "/" or "\" (and the first entry) starts a line, a text ending in a space ends
// a word, an entry of a mark alone is an empty line. End times are those of
// the end-time pass with estimation (the timeline itself is not changed).
LyricDocument documentFromTimeline(const LyricTimeline& timeline);

// The timeline of a document: lines in order of time, the first syllable of
// each line marked "/", a space after the last syllable of every word but the
// line's last; end times kept where known and below the next start; then the
// end-time pass without estimation.
LyricTimeline timelineFromDocument(const LyricDocument& doc);

// The same document with each word as one syllable (its syllables joined).
LyricDocument wordsOnly(const LyricDocument& doc);

// ---- formats by name ----

// "lrc", "elrc", "ass", "ttml", "vtt", "srt"
std::optional<LyricFormat> formatFromName(const QString& name);
// By the file name's extension: .lrc (plain LRC), .ass (also .ssa for reading),
// .ttml (also .xml), .vtt, .srt; nullopt for other files.
std::optional<LyricFormat> formatFromFileName(const QString& fileName);
QString formatName(LyricFormat format);
QString formatExtension(LyricFormat format);  // ".lrc" (also for Enhanced LRC), ".ass", ...
// Time precision of the format in ms: 10 for LRC and ASS, 1 for the others.
int formatPrecisionMs(LyricFormat format);
// False for LRC and SRT, which time whole lines only.
bool formatHasSyllableTimes(LyricFormat format);

QByteArray writeLyrics(const LyricDocument& doc, LyricFormat format, const LyricWriteOptions& options = {});
// Reads any of the formats; Enhanced LRC and plain LRC share one reader.
LyricDocument readLyrics(QByteArrayView bytes, LyricFormat format);

// ---- one writer and one reader per format ----

QByteArray writeLrc(const LyricDocument& doc, const LyricWriteOptions& options = {});
QByteArray writeElrc(const LyricDocument& doc, const LyricWriteOptions& options = {});
// LRC and Enhanced LRC: line tags (several on one line repeat it), word tags,
// ID tags (ti ar al au by length offset; offset is applied to every time).
// UTF-8 with or without byte-order mark, UTF-16LE with mark, else code page 1251.
LyricDocument readLrc(QByteArrayView bytes);

QByteArray writeAss(const LyricDocument& doc, const LyricWriteOptions& options = {});
// [Script Info] Title, [Events] Format and Dialogue lines with \k, \K, \kf, \ko;
// other override tags, styles (V4+ or V4) and Comment events are passed over.
LyricDocument readAss(QByteArrayView bytes);

QByteArray writeTtml(const LyricDocument& doc, const LyricWriteOptions& options = {});
// <p> per line, nested <span> with begin/end (clock or offset times); span
// times absolute, or relative to their <p> when absolute times cannot be.
LyricDocument readTtml(QByteArrayView bytes);

QByteArray writeVtt(const LyricDocument& doc, const LyricWriteOptions& options = {});
// Cues with inline <hh:mm:ss.mmm> timestamps; NOTE, STYLE and REGION blocks and
// markup tags are passed over.
LyricDocument readVtt(QByteArrayView bytes);

QByteArray writeSrt(const LyricDocument& doc, const LyricWriteOptions& options = {});
LyricDocument readSrt(QByteArrayView bytes);

// ---- helpers shared by the formats ----

// "ru" for Cyrillic text (with Ukrainian letters "uk"), "en" for Latin, else "und".
QString languageOfText(const LyricDocument& doc);

}  // namespace lyricformats
