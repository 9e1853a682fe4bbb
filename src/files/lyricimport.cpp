#include "lyricimport.h"

#include "cp1251.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyrictimeline.h"
#include "textlines.h"
#include "textutil.h"

#include <QFileInfo>

#include <utility>

namespace {

constexpr size_t kRecordHead = 6;
constexpr uint32_t kMaxRecordText = 50;
constexpr qsizetype kLyrPlusHeader = 33;
constexpr qsizetype kMaxPaneLine = 255;
constexpr qsizetype kMaxLrcRest = 1024;
constexpr qint64 kMaxBinaryLyricBytes = 64ll * 1024 * 1024;

bool startsWithMark(const QString& s) { return !s.isEmpty() && (s[0] == u'/' || s[0] == u'\\'); }

QString lowerSuffix(const QString& fileName) { return textutil::fileExtension(fileName).toLower(); }

}  // namespace

const QByteArray& lyricScrambleKey() {
    static const QByteArray key = cp1251::encode(u"Пой со мной под музыку вечером");
    return key;
}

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
        const uint32_t units = uint32_t(buf[pos]) << 24 | uint32_t(buf[pos + 1]) << 16 |
                               uint32_t(buf[pos + 2]) << 8 | uint32_t(buf[pos + 3]);
        const uint32_t time = units * 20u;  // 32-bit arithmetic, as the format's times are
        const uint32_t n = uint32_t(buf[pos + 4]) << 8 | uint32_t(buf[pos + 5]);
        pos += kRecordHead;
        if (n > kMaxRecordText) break;
        if (n == 0) continue;
        const size_t take = std::min<size_t>(n, len - pos);
        QByteArray piece(reinterpret_cast<const char*>(buf + pos), qsizetype(take));
        pos += take;
        piece.replace('\\', '/');
        if (textutil::trimmed(cp1251::decode(piece)).isEmpty()) {
            pending += piece;
            continue;
        }
        const bool mark = piece.startsWith('/');
        if (!mark) piece.prepend(pending);
        pending.clear();
        const QString text = cp1251::decode(piece);
        if (mark || timeline.countLyric() == 0 || timeline.arrLyric.back().timeBeg < time)
            timeline.appendReadLyric(text, time, time);
        else
            timeline.arrLyric.back().lyric += text;
    }
    result = std::move(timeline);
}

void readBinaryLyrics(LyricTimeline& timeline, const QString& fileName) {
    QByteArray bytes;
    if (!fileio::readWholeFile(fileName, bytes, kMaxBinaryLyricBytes)) return;
    const QString ext = lowerSuffix(fileName);
    auto* data = reinterpret_cast<uint8_t*>(bytes.data());
    size_t len = size_t(bytes.size());
    if (ext == QLatin1String(".lyr+")) {
        unscrambleLyrics(data, len, 1);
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

void parseLrcChunk(LyricTimeline& timeline, QString& r) {
    if (r.size() <= 10 || (r[0] != u'[' && r[0] != u'<')) {
        r.clear();
        return;
    }
    const int32_t mm = textutil::parseIntDef(QStringView(r).mid(1, 2), 0);
    const int32_t ss = textutil::parseIntDef(QStringView(r).mid(4, 2), 0);
    const int32_t xx = textutil::parseIntDef(QStringView(r).mid(7, 2), 0);
    qsizetype next = 10;
    while (next < r.size() && r[next] != u'<' && r[next] != u'[') ++next;
    const QString text = r.mid(10, next - 10);
    if (next < r.size()) {
        r.remove(0, next);
        r.truncate(kMaxLrcRest);
    } else {
        r.clear();
    }
    if (text.isEmpty()) return;
    // A field such as "-5" reads as a negative number; such a tag means the start.
    const int64_t t = std::max<int64_t>(0, int64_t(mm) * 60000 + int64_t(ss) * 1000 + int64_t(xx) * 10);
    timeline.appendReadLyric(text, uint32_t(t), uint32_t(t));
}

void parseLrcLines(LyricTimeline& result, const QStringList& lines) {
    LyricTimeline timeline;  // replaces result only when all of it was read
    for (const QString& line : lines) {
        if (line.size() <= 10 || line[0] != u'[') continue;
        if (textutil::parseIntDef(QStringView(line).mid(1, 2), -1) < 0) continue;
        QString r = line.left(10) + u'\\' + line.mid(10, kMaxLrcRest);
        while (!r.isEmpty()) parseLrcChunk(timeline, r);
    }
    timeline.calcEndTimes(false);
    result = std::move(timeline);
}

void readLrcFile(LyricTimeline& timeline, const QString& fileName) {
    QStringList lines;
    readTextFileLines(fileName, lines);
    parseLrcLines(timeline, lines);
}

void rebuildTextPane(const LyricTimeline& timeline, TextLines& m) {
    m.clear();
    QString acc;
    for (const TMyLyric& l : timeline.arrLyric) {
        if (startsWithMark(l.lyric)) {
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
    if (timeline.countLyric() > 0) timeline.calcEndTimes(false);
    return true;
}

bool loadCompanionLyrics(LyricTimeline& timeline, TextLines& m, const QString& path, const QString& text) {
    bool found = false;
    if (!text.isEmpty()) {
        loadLyricText(timeline, path, text);
        found = true;
    } else {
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
    if (found && timeline.countLyric() > 0) {
        rebuildTextPane(timeline, m);
        timeline.calcEndTimes(false);
    }
    return found;
}
