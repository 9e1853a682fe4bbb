/*
 * Converts between a lyric timeline and its timed text form, and turns raw text file bytes into
 * lines. buildLyricText writes the header and one entry line per timeline entry. loadLyricLines
 * checks the header's version and check value, then reads each entry line into a fresh timeline,
 * which replaces the caller's only once every line has been seen. decodeTextFileBytes chooses
 * among UTF-16LE, UTF-8 and code page 1251 by inspecting the bytes, with checkUtf8 deciding
 * whether the bytes are UTF-8. Its result is split into lines for the loader.
 */
#include "lyricfile.h"

#include "cp1251.h"
#include "fileio.h"
#include "lyrictimeline.h"
#include "textutil.h"

#include <QFileInfo>

const QString siteName = QStringLiteral("quindo.karaoke");

namespace {

// Entry text is cut to this many characters when read; a longer entry is kept shortened, not
// skipped.
constexpr int kMaxEntryText = 1024;
// The end time is parsed from at most this many characters after the colon.
constexpr int kMaxEndKey = 100;

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
int utf8SequenceLength(const unsigned char* s, qsizetype i, qsizetype n) {
    const unsigned char b = s[i];
    if (b < 0x80) return 1;
    // Continuation bytes must lie in [lo, hi]; k < n keeps a sequence cut off by the end from
    // reading past the buffer.
    auto cont = [&](qsizetype k, unsigned char lo, unsigned char hi) { return k < n && s[k] >= lo && s[k] <= hi; };
    if (b >= 0xC2 && b <= 0xDF) return cont(i + 1, 0x80, 0xBF) ? 2 : 0;
    // The narrowed second-byte ranges reject overlong forms. For example, E0 80 80 fails because
    // after E0 the second byte must be A0..BF.
    if (b == 0xE0) return cont(i + 1, 0xA0, 0xBF) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
    if (b >= 0xE1 && b <= 0xEF) return cont(i + 1, 0x80, 0xBF) && cont(i + 2, 0x80, 0xBF) ? 3 : 0;
    if (b == 0xF0) return cont(i + 1, 0x90, 0xBF) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return cont(i + 1, 0x80, 0xBF) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
    if (b == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// Decodes bytes already known to be well-formed. Three-byte forms of surrogate
// code points (ED A0..BF xx) become that single UTF-16 unit.
QString decodeWellFormedUtf8(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int len = utf8SequenceLength(s, i, n);
        char32_t cp;
        switch (len) {
        case 1: cp = s[i]; break;
        case 2: cp = char32_t(s[i] & 0x1F) << 6 | char32_t(s[i + 1] & 0x3F); break;
        case 3: cp = char32_t(s[i] & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | char32_t(s[i + 2] & 0x3F); break;
        case 4:
            cp = char32_t(s[i] & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 |
                 char32_t(s[i + 3] & 0x3F);
            break;
        default: return out;  // not reached for checked input
        }
        // A code point above the BMP becomes a surrogate pair. U+1F600: 0xF600 >> 10 = 0x3D gives
        // D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
        if (cp > 0xFFFF) {
            out.append(QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

}  // namespace

QString buildLyricText(const LyricTimeline& timeline, bool saveFont, const QString& lyricFontName) {
    if (timeline.countLyric() == 0) return QString();
    QString font;
    // Spaces become "|" so the font name stays one header field. For example, "Arial Black" is
    // written as font=Arial|Black.
    if (saveFont) font = QStringLiteral("font=") + QString(lyricFontName).replace(u' ', u'|');
    QString out =
        siteName + QStringLiteral(" ver=02 crc=") + QStringLiteral("00000000") + u' ' + font + QStringLiteral("\r\n");
    bool first = true;
    for (const TMyLyric& l : timeline.arrLyric) {
        out += QString::number(l.timeBeg);
        // Equal times write only the start: 1500/1500 gives "1500=", while 1500/2000 gives
        // "1500:2000=".
        if (l.timeBeg != l.timeEnd) {
            out += u':';
            out += QString::number(l.timeEnd);
        }
        out += u'=';
        if (first) {
            // The text starts without a line mark on its first syllable.
            QString text = l.lyric;
            const qsizetype slash = text.indexOf(u'/');
            if (slash >= 0) text.remove(slash, 1);
            out += text;
            first = false;
        } else {
            out += l.lyric;
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

QString headerValue(const QString& headerLine, const QString& key) {
    // The key is matched anywhere in the line, not only as a whole field. With "ver=" and "…
    // ver=02 crc=…" the result is "02".
    const qsizetype at = headerLine.indexOf(key);
    if (at < 0) return QString();
    const qsizetype from = at + key.size();
    qsizetype end = from;
    while (end < headerLine.size() && headerLine[end].unicode() > 32) ++end;
    return headerLine.mid(from, end - from);
}

bool loadLyricLines(LyricTimeline& timeline, const QStringList& lines) {
    // A header with no entry lines is refused, and the timeline stays as it was.
    if (lines.size() < 2) return false;
    const QString& header = lines[0];
    // A version that is missing or not a number is as unsupported as a newer one.
    const auto version = textutil::tryParseInt(headerValue(header, QStringLiteral("ver=")));
    if (!version || *version > 2) return false;
    // A missing check value yields an empty string here, so the parse is given "$" alone.
    if (textutil::parseIntDef(QString(u'$' + headerValue(header, QStringLiteral("crc="))), -1) != 0) return false;

    LyricTimeline out;  // the timeline is replaced only when all of it was read
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" (blank lines among them) are passed over.
        if (eq < 0) continue;
        const QString text = line.mid(eq + 1, kMaxEntryText);
        const QStringView key = QStringView(line).left(eq);
        int32_t begin, end;
        const qsizetype colon = key.indexOf(u':');
        if (colon >= 0) {
            begin = textutil::parseIntDef(key.left(colon), -1);
            end = textutil::parseIntDef(key.mid(colon + 1).left(kMaxEndKey), -1);
        } else {
            begin = end = textutil::parseIntDef(key, -1);
        }
        // A start or end that is negative or not a number drops only this entry, as in
        // "1500:abc=la".
        if (begin < 0 || end < 0) continue;
        out.appendReadLyric(text, uint32_t(begin), uint32_t(end));
        // Every entry read is given the same left value, whatever the file held.
        out.arrLyric.back().left = LyricTimeline::kLeftEven;
    }
    out.calcEndTimes(false);
    timeline = std::move(out);
    return true;
}

bool loadLyricText(LyricTimeline& timeline, const QString& path, const QString& text) {
    QStringList lines;
    if (!text.isEmpty()) {
        lines = splitTextLines(text);
    } else {
        // Only when no text is given: the ".elyr" beside path is found in any letter case, and its
        // absence returns false without touching the timeline.
        const QString file = fileio::findFileAnyCase(textutil::changeFileExt(path, QStringLiteral(".elyr")));
        if (file.isEmpty()) return false;
        readTextFileLines(file, lines);
    }
    return loadLyricLines(timeline, lines);
}

namespace {

// Checks the bytes; surrogates tells whether a three-byte form of a surrogate
// code point occurs (the library decoder would not keep those).
bool checkUtf8(QByteArrayView bytes, bool& surrogates) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    surrogates = false;
    for (qsizetype i = 0; i < n;) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8SequenceLength(s, i, n);
        if (len == 0) return false;
        // The length check above already proved a three-byte sequence here, so s[i + 1] exists. ED
        // A0..BF is the only form that encodes a surrogate code point.
        if (s[i] == 0xED && s[i + 1] >= 0xA0) surrogates = true;
        i += len;
    }
    return true;
}

}  // namespace

bool isWellFormedUtf8(QByteArrayView bytes) {
    // The surrogate flag is discarded, so surrogate code points count as well-formed.
    bool surrogates;
    return checkUtf8(bytes, surrogates);
}

QString decodeTextFileBytes(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // FF FE with a zero fourth byte is read as UTF-16LE, starting after the mark. A trailing odd
    // byte becomes a unit with a high byte of 0, so FF FE 41 00 42 gives "AB".
    if (n >= 4 && s[0] == 0xFF && s[1] == 0xFE && s[3] == 0x00) {
        QString out;
        out.reserve((n - 1) / 2);
        for (qsizetype i = 2; i < n; i += 2) {
            const char16_t lo = s[i];
            const char16_t hi = i + 1 < n ? s[i + 1] : 0;
            out.append(QChar(char16_t(lo | hi << 8)));
        }
        return out;
    }
    qsizetype end = 0;
    bool high = false;
    // Everything from the first zero byte on is ignored, and the scan also records whether any
    // byte is 0x80 or above.
    while (end < n && s[end] != 0) {
        if (s[end] >= 0x80) high = true;
        ++end;
    }
    const QByteArrayView text = bytes.first(end);
    bool surrogates = false;
    // Pure ASCII skips the UTF-8 check and goes to code page 1251, as does any byte run that is
    // not well-formed UTF-8.
    if (high && checkUtf8(text, surrogates)) {
        // The library decoder would not keep surrogate code points, so the local decoder handles
        // those bytes.
        if (surrogates) return decodeWellFormedUtf8(text);
        // The library decoder drops a leading byte-order mark; it is kept here.
        if (text.startsWith("\xEF\xBB\xBF")) return QChar(0xFEFF) + QString::fromUtf8(text.sliced(3));
        return QString::fromUtf8(text);
    }
    return cp1251::decode(text);
}

QStringList splitTextLines(const QString& text) { return textutil::splitLines(text); }

void readTextFileLines(const QString& fileName, QStringList& lines) {
    lines.clear();
    QByteArray bytes;
    // The size limit and any read failure leave lines empty, because they were cleared above.
    if (!fileio::readWholeFile(fileName, bytes, kMaxLyricFileBytes)) return;
    lines = splitTextLines(decodeTextFileBytes(bytes));
}
