/*
 * Loads lyric timelines from the companion files that sit beside a song: timed text (.elyr), LRC,
 * and binary record files (.lyr, .lyr+, .lyric), the last two XOR-scrambled with a fixed key. Each
 * reader builds a new timeline and moves it over the caller's, so a failed read leaves an empty
 * timeline rather than a mix. loadCompanionLyrics tries the extensions in a fixed order, then
 * rebuilds the text pane from the entries' line marks and runs the end-time pass. loadLyricFile
 * reads one named file the same way, without the pane.
 */
#include "lyricimport.h"

#include "cp1251.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyricformats.h"
#include "lyrictimeline.h"
#include "textlines.h"
#include "textutil.h"

#include <QFileInfo>

#include <utility>

namespace {

// A record head is a 4-byte big-endian time in 20 ms units followed by a 2-byte big-endian text
// length.
constexpr size_t kRecordHead = 6;
constexpr uint32_t kMaxRecordText = 50;
// Bytes skipped at the start of a .lyr+ file after unscrambling.
constexpr qsizetype kLyrPlusHeader = 33;
// A pane line keeps at most this many characters of its first entry's text.
constexpr qsizetype kMaxPaneLine = 255;
constexpr qint64 kMaxBinaryLyricBytes = 64ll * 1024 * 1024;

bool startsWithMark(const QString& s) { return !s.isEmpty() && (s[0] == u'/' || s[0] == u'\\'); }

QString lowerSuffix(const QString& fileName) { return textutil::fileExtension(fileName).toLower(); }

}  // namespace

const QByteArray& lyricScrambleKey() {
    static const QByteArray key = cp1251::encode(u"Пой со мной под музыку вечером");
    return key;
}

// p is the 1-based key position for the first byte, and the return value is the position to
// continue from on the next call. An out-of-range p restarts at 1. Since XOR undoes itself, the
// same call both scrambles and unscrambles.
int unscrambleLyrics(uint8_t* buf, size_t len, int p) {
    const QByteArray& key = lyricScrambleKey();
    const int keyLen = int(key.size());
    if (p < 1 || p > keyLen) p = 1;
    for (size_t i = 0; i < len; ++i) {
        buf[i] ^= uint8_t(key[p - 1]);
        p = p == keyLen ? 1 : p + 1;
    }
    return p;
}

void parseBinaryLyrics(LyricTimeline& result, const uint8_t* buf, size_t len) {
    LyricTimeline timeline;  // replaces result only when all of it was read
    QByteArray pending;
    size_t pos = 0;
    while (pos < len) {
        if (len - pos < kRecordHead) break;  // a record head cut off by the end
        // Time units are multiplied by 20: 00 00 00 32 is 50 units, that is 1000 ms.
        const uint32_t units = uint32_t(buf[pos]) << 24 | uint32_t(buf[pos + 1]) << 16 | uint32_t(buf[pos + 2]) << 8 |
                               uint32_t(buf[pos + 3]);
        const uint32_t time = units * 20u;  // 32-bit arithmetic, as the format's times are
        const uint32_t n = uint32_t(buf[pos + 4]) << 8 | uint32_t(buf[pos + 5]);
        pos += kRecordHead;
        // A length over 50 ends the reading, and whatever was read so far is kept. A zero length
        // is an empty record and is passed over.
        if (n > kMaxRecordText) break;
        if (n == 0) continue;
        // A text cut off by the end of the buffer is taken as far as it goes.
        const size_t take = std::min<size_t>(n, len - pos);
        QByteArray piece(reinterpret_cast<const char*>(buf + pos), qsizetype(take));
        pos += take;
        piece.replace('\\', '/');
        // Blank pieces are held back and put in front of the next piece with text. If that next
        // piece starts with a line mark, the held bytes are dropped instead.
        if (textutil::trimmed(cp1251::decode(piece)).isEmpty()) {
            pending += piece;
            continue;
        }
        const bool mark = piece.startsWith('/');
        if (!mark) piece.prepend(pending);
        pending.clear();
        const QString text = cp1251::decode(piece);
        // A new entry is made for a line mark, the first entry, or a later time. A piece at the
        // same or an earlier time is joined to the previous entry's text.
        if (mark || timeline.countLyric() == 0 || timeline.arrLyric.back().timeBeg < time)
            timeline.appendReadLyric(text, time, time);
        else
            timeline.arrLyric.back().lyric += text;
    }
    result = std::move(timeline);
}

void readBinaryLyrics(LyricTimeline& timeline, const QString& fileName) {
    QByteArray bytes;
    // If the file cannot be read, the timeline is left unchanged; every other path replaces it.
    if (!fileio::readWholeFile(fileName, bytes, kMaxBinaryLyricBytes)) return;
    const QString ext = lowerSuffix(fileName);
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    size_t len = size_t(bytes.size());
    if (ext == QLatin1String(".lyr+")) {
        unscrambleLyrics(data, len, 1);
        // A .lyr+ file is unscrambled as a whole before its header is skipped. A file of 33 bytes
        // or fewer parses as nothing and empties the timeline.
        if (len > size_t(kLyrPlusHeader)) {
            data += kLyrPlusHeader;
            len -= kLyrPlusHeader;
        } else {
            len = 0;
        }
    } else if (ext == QLatin1String(".lyric")) {
        unscrambleLyrics(data, len, 1);
    }
    parseBinaryLyrics(timeline, data, len);
}

void parseLrcBytes(LyricTimeline& result, QByteArrayView bytes) {
    LyricTimeline timeline;  // replaces result only when all of it was read
    try {
        timeline = lyricformats::timelineFromDocument(lyricformats::readLrc(bytes));
    } catch (const UserError& e) {
        // More than a timeline holds is said as such; otherwise nothing
        // usable: the timeline is emptied, as for every companion file.
        if (e.kind() == UserError::Kind::TooManySyllables) throw;
    }
    // The conversion can yield more entries than the model's syllables, so the limit is checked
    // again on the result.
    if (timeline.countLyric() > LyricTimeline::kMaxSyllables) throw UserError::tooManySyllables();
    result = std::move(timeline);
}

void parseLrcLines(LyricTimeline& timeline, const QStringList& lines) {
    parseLrcBytes(timeline, lines.join(u'\n').toUtf8());
}

void readLrcFile(LyricTimeline& timeline, const QString& fileName) {
    QByteArray bytes;
    // A file that cannot be read is handed on as no bytes, so the timeline is still replaced.
    if (!fileio::readWholeFile(fileName, bytes, lyricformats::kMaxLyricFormatBytes)) bytes.clear();
    parseLrcBytes(timeline, bytes);
}

void rebuildTextPane(const LyricTimeline& timeline, TextLines& m) {
    m.clear();
    QString acc;
    for (const TMyLyric& l : timeline.arrLyric) {
        // An entry starting with "/" or "\" opens a new pane line without the mark, and entries
        // that follow are appended to it. So "/Hello " and "world" give "Hello world". Entries
        // before the first mark start an unmarked line.
        if (startsWithMark(l.lyric)) {
            // Lines that are blank after trimming are not added.
            if (!textutil::trimmed(acc).isEmpty()) m.appendLine(acc);
            acc = l.lyric.mid(1, kMaxPaneLine);
        } else {
            acc += l.lyric;
        }
    }
    if (!textutil::trimmed(acc).isEmpty()) m.appendLine(acc);
}

bool isLyricFileName(const QString& fileName) {
    const QString ext = lowerSuffix(fileName);
    return ext == QLatin1String(".elyr") || ext == QLatin1String(".lyr") || ext == QLatin1String(".lyr+") ||
           ext == QLatin1String(".lyric") || ext == QLatin1String(".lrc");
}

namespace {

// Runs the reader of fileName's extension; false when there is none.
bool readByExtension(LyricTimeline& timeline, const QString& fileName) {
    const QString ext = lowerSuffix(fileName);
    if (ext == QLatin1String(".elyr")) {
        QStringList lines;
        readTextFileLines(fileName, lines);
        // The loader's result is ignored: true below means a reader ran, not that it accepted the
        // file.
        loadLyricLines(timeline, lines);
    } else if (ext == QLatin1String(".lrc")) {
        readLrcFile(timeline, fileName);
    } else if (ext == QLatin1String(".lyr") || ext == QLatin1String(".lyr+") || ext == QLatin1String(".lyric")) {
        readBinaryLyrics(timeline, fileName);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool loadLyricFile(LyricTimeline& timeline, const QString& fileName) {
    if (!readByExtension(timeline, fileName)) return false;
    // The end-time pass runs only when there are entries.
    if (timeline.countLyric() > 0) timeline.calcEndTimes(false);
    return true;
}

bool loadCompanionLyrics(LyricTimeline& timeline, TextLines& m, const QString& path, const QString& text) {
    bool found = false;
    if (!text.isEmpty()) {
        // loadLyricText's result is ignored, so a rejected header still counts as found.
        loadLyricText(timeline, path, text);
        found = true;
    } else {
        // The first existing file in this order wins; later extensions are not read even if the
        // first file yields no entries.
        static const char* const order[] = {".elyr", ".lyr", ".lyr+", ".lrc", ".lyric"};
        for (const char* ext : order) {
            // In any letter case: "X.ELYR" beside "X.MP3" counts.
            const QString file = fileio::findFileAnyCase(textutil::changeFileExt(path, QString::fromLatin1(ext)));
            if (!file.isEmpty()) {
                readByExtension(timeline, file);
                found = true;
                break;
            }
        }
    }
    // With no entries, the pane is left as the caller had it.
    if (found && timeline.countLyric() > 0) {
        rebuildTextPane(timeline, m);
        timeline.calcEndTimes(false);
    }
    return found;
}
