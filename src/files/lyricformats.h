#pragma once
// Timed lyrics in the formats other programs read: LRC, Enhanced LRC, ASS
// karaoke, TTML, WebVTT, SRT and UltraStar TXT (singing games), each with one
// writer and one reader, and MIDI karaoke files (.kar, .mid; read only), over
// the same model of lines -> words -> syllables, made from and turned back
// into the lyric timeline.
//
// Readers take bytes (at most kMaxLyricFormatBytes), never read past them and
// throw UserError with a clear message for input they cannot use (over the
// syllable limit: UserError::tooManySyllables()).
// Writers return UTF-8 bytes without a byte-order mark.
#include "usererror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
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
    QString title;          // LRC ti, ASS Title, TTML ttm:title
    QString artist;         // LRC ar, TTML ttm:agent name
    QString album;          // LRC al
    QString songAuthor;     // LRC au
    QString fileAuthor;     // LRC by
    uint32_t lengthMs = 0;  // LRC length; 0 when unknown
    bool operator==(const LyricMetadata&) const = default;
};

struct LyricDocument {
    LyricMetadata meta;
    std::vector<LyricLine> lines;
    // What a reader passed over without refusing the file (Russian, for the user).
    QStringList warnings;
    int syllableCount() const;
};

enum class LyricFormat { Lrc, Elrc, Ass, Ttml, Vtt, Srt, UltraStar, Midi };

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
    uint32_t leadMs = 0;  // ASS: every time this much earlier (the video's highlight lead)
    QString program = QStringLiteral("quindo-editor");  // LRC re
    QString version;                                    // LRC ve; the build's version when empty
    // UltraStar: the song's audio file name (#MP3, #AUDIO) and the pitch of
    // each syllable in document order, as a semitone number (0 = middle C);
    // nullopt where none was found (a freestyle note). Without pitches every
    // note is freestyle on one pitch.
    QString audioFileName;
    std::vector<std::optional<int>> pitches;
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
// A subtitle cue lasts until the next line starts, but at most this long after
// the start of its last syllable (the next line may be far, after a solo).
constexpr uint32_t kCueHoldMs = 6000;

// ---- the model and the timeline ----

// Lines, words and syllables of the timeline: an entry whose text begins with
// "/" or "\" (and the first entry) starts a line, a text ending in a space ends
// a word, an entry of a mark alone is an empty line. End times are those of
// the end-time pass with estimation (the timeline itself is not changed).
LyricDocument documentFromTimeline(const LyricTimeline& timeline);

// The timeline of a document: lines in order of time, the first syllable of
// each line marked "/", a space after the last syllable of every word but the
// line's last; end times kept where known and below the next start; then the
// end-time pass without estimation. Every start stays as the file gives it.
// The timeline holds one line at a time: a line starting at or before the
// start of the last syllable already taken (a second voice, a line at the
// same time) is left out and listed in dropped as "mm:ss.cc text"; a line
// equal to one taken (same syllables and times) and an empty line that does
// not fit are left out without a note; an empty line gives way to a line with
// text at its time.
LyricTimeline timelineFromDocument(const LyricDocument& doc, QStringList* dropped = nullptr);

// The end of each line's cue in the subtitle-like formats: when the next line
// starts (shownFrom gives when each line appears, default its begin), at most
// kCueHoldMs after the start of its last syllable, and never before the line's
// own end. An empty line
// keeps its own end; a cue always ends after it starts.
std::vector<uint32_t> cueEnds(const LyricDocument& doc, const std::vector<uint32_t>* shownFrom = nullptr);

// The same document with each word as one syllable (its syllables joined).
LyricDocument wordsOnly(const LyricDocument& doc);

// ---- formats by name ----

// "lrc", "elrc", "ass", "ttml", "vtt", "srt", "ultrastar", "midi"
std::optional<LyricFormat> formatFromName(const QString& name);
// By the file name's extension: .lrc (plain LRC), .ass (also .ssa for reading),
// .ttml (also .xml), .vtt, .srt, .kar and .mid (MIDI); nullopt for other files
// (.txt is told by its content).
std::optional<LyricFormat> formatFromFileName(const QString& fileName);
// By the first bytes: "MThd" (MIDI), or a text whose first line that is not
// blank is an UltraStar header line (#TITLE:, #ARTIST:, #BPM:, ...).
std::optional<LyricFormat> formatFromContent(QByteArrayView head);
// False for MIDI, which is read only.
bool formatIsWritable(LyricFormat format);
QString formatName(LyricFormat format);
QString formatExtension(LyricFormat format);  // ".lrc" (also for Enhanced LRC), ".ass", ...
// Time precision of the format in ms: 10 for LRC, ASS and UltraStar (a beat
// of its writer), 1 for the others.
int formatPrecisionMs(LyricFormat format);
// False for LRC and SRT, which time whole lines only.
bool formatHasSyllableTimes(LyricFormat format);

// Empty for a format without a writer (MIDI).
QByteArray writeLyrics(const LyricDocument& doc, LyricFormat format, const LyricWriteOptions& options = {});
// Reads any of the formats; Enhanced LRC and plain LRC share one reader.
LyricDocument readLyrics(QByteArrayView bytes, LyricFormat format);

// ---- one writer and one reader per format ----

QByteArray writeLrc(const LyricDocument& doc, const LyricWriteOptions& options = {});
QByteArray writeElrc(const LyricDocument& doc, const LyricWriteOptions& options = {});
// LRC and Enhanced LRC: line tags (several on one line repeat it), word tags,
// ID tags (ti ar al au by length offset; offset is applied to every time; an
// offset that is no number is passed over with a warning). Seconds of 60 and
// more count on from the minutes ([00:62.00] is 62 s). A line's own time is its
// begin also when its first word tag comes later.
// UTF-8 with or without byte-order mark, UTF-16LE with mark, else code page 1251.
LyricDocument readLrc(QByteArrayView bytes);

QByteArray writeAss(const LyricDocument& doc, const LyricWriteOptions& options = {});
// [Script Info] Title, [Events] Format and Dialogue lines with \k, \K, \kf, \ko;
// other override tags, styles (V4+ or V4) and Comment events are passed over;
// \{ and \} are braces of the text. A Dialogue equal to one read before (the
// same text and times on another layer) is one line.
LyricDocument readAss(QByteArrayView bytes);

// Written as lyric players and the W3C timing model both read it: an untimed
// <p itunes:key="Ln"> per line whose <span>s carry absolute times (an untimed
// <p> starts with its parent), the last span ending with the line's cue.
QByteArray writeTtml(const LyricDocument& doc, const LyricWriteOptions& options = {});
// <p> per line, nested <span> with begin/end (clock or offset times). Times
// count from the enclosing timed element as the timing model says; a timed
// <p> whose span times all lie inside its own interval is read as lyric
// players write it (span times absolute).
LyricDocument readTtml(QByteArrayView bytes);

QByteArray writeVtt(const LyricDocument& doc, const LyricWriteOptions& options = {});
// Cues with inline <hh:mm:ss.mmm> timestamps; NOTE, STYLE and REGION blocks and
// markup tags are passed over.
LyricDocument readVtt(QByteArrayView bytes);

QByteArray writeSrt(const LyricDocument& doc, const LyricWriteOptions& options = {});
LyricDocument readSrt(QByteArrayView bytes);

// UltraStar TXT 1.1.0: #BPM 1500 (a beat of 10 ms), #GAP the first syllable's
// time, one note per syllable lasting to the next syllable or to the end of
// its line's sung part, "-" between lines, a leading space before each word.
QByteArray writeUltraStar(const LyricDocument& doc, const LyricWriteOptions& options = {});
// Normal, golden, freestyle, rap and golden rap notes, "-" breaks with one or
// two numbers, "~" continuing a note, #BPM (a decimal comma too), #GAP,
// #RELATIVE:yes; duets keep the first singer only (with a warning). UTF-8
// (a leading mark dropped), else #ENCODING, else code page 1251 or 1252 by
// the bytes.
LyricDocument readUltraStar(QByteArrayView bytes);

// Standard MIDI files (.kar, .mid): every tempo change is applied; the
// syllables are the text events of the karaoke convention ("@" lines are
// headers, "\" starts a page, "/" a line) or the lyric events (line ends as
// CR or LF), whichever track holds more of them. UTF-8 when well-formed, else
// code page 1251. At most kMaxMidiEvents events.
LyricDocument readMidiKaraoke(QByteArrayView bytes);
constexpr int kMaxMidiEvents = 1000000;

// ---- helpers shared by the formats ----

// The language tag of the script most letters are in: "ru" for Cyrillic (with
// Ukrainian letters "uk"), "ja" for kana (and kanji with kana), "zh" for Han
// without kana, "ko" Hangul, "el", "he", "ar", "th", "hi", "ka", "hy", "en" for
// Latin; "ru", the language of the program, when there are no letters.
QString languageOfText(const LyricDocument& doc);

}  // namespace lyricformats
