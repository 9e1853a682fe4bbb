// LRC and Enhanced LRC: "[mm:ss.xx]" line times, "<mm:ss.xx>" word or
// syllable times inside a line, ID tags on lines of their own.
#include "lyricformats.h"
#include "lyricformatsutil.h"
#include "lyrictimeline.h"

#include <QStringList>

namespace lyricformats {

namespace {

using detail::centis;

// Appends "<open>mm:ss.xx<close>".
void appendLrcTime(QString& out, uint32_t ms, char16_t open, char16_t close) {
    const uint64_t cs = centis(ms);
    out += QChar(open);
    detail::appendNumber(out, cs / 6000, 2);
    out += u':';
    detail::appendNumber(out, cs / 100 % 60, 2);
    out += u'.';
    detail::appendNumber(out, cs % 100, 2);
    out += QChar(close);
}

// ID tag values end at "]" and at the line end.
QString tagValue(const QString& v) {
    QString out = v;
    out.replace(u']', u')').replace(u'\r', u' ').replace(u'\n', u' ');
    return out.trimmed();
}

QByteArray writeHeaderAndLines(const LyricDocument& doc, const LyricWriteOptions& options, bool enhanced) {
    QString out;
    auto tag = [&](const char* key, const QString& value) {
        if (!value.trimmed().isEmpty())
            out += u'[' + QLatin1String(key) + u':' + tagValue(value) + QStringLiteral("]\n");
    };
    tag("ti", doc.meta.title);
    tag("ar", doc.meta.artist);
    tag("al", doc.meta.album);
    tag("au", doc.meta.songAuthor);
    tag("by", doc.meta.fileAuthor);
    if (doc.meta.lengthMs > 0) {
        const uint32_t s = doc.meta.lengthMs / 1000;
        tag("length",
            QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')));
    }
    tag("re", options.program);
    tag("ve", options.version.isEmpty() ? detail::buildVersion() : options.version);
    for (const LyricLine& line : doc.lines) {
        appendLrcTime(out, line.begin, u'[', u']');
        if (!enhanced) {
            out += line.text();
        } else if (!line.isEmpty()) {
            const LyricSyllable* last = nullptr;
            detail::forEachSyllable(line, [&](const LyricSyllable& s, bool spaceAfter) {
                appendLrcTime(out, s.begin, u'<', u'>');
                out += s.text;
                if (spaceAfter) out += u' ';
                last = &s;
            });
            if (last && centis(last->end) > centis(last->begin)) appendLrcTime(out, last->end, u'<', u'>');
        }
        out += u'\n';
    }
    return out.toUtf8();
}

// Digits from pos on (at most maxDigits); count receives how many were read.
uint64_t readDigits(QStringView t, qsizetype& pos, int maxDigits, int& count) {
    uint64_t v = 0;
    count = 0;
    while (pos < t.size() && t[pos].isDigit() && t[pos].unicode() < 128) {
        if (count < maxDigits) v = v * 10 + uint64_t(t[pos].unicode() - u'0');
        ++count;
        ++pos;
    }
    return v;
}

// "mm:ss", "mm:ss.x", "mm:ss.xx", "mm:ss.xxx" (also ":" before the fraction);
// minutes up to six digits, seconds up to two (60 to 99 as well). shape receives whether t has the digits-colon-digits
// form at all (a wrong time is an error, not text).
std::optional<uint32_t> parseLrcTime(QStringView t, bool* shape = nullptr) {
    if (shape) *shape = false;
    t = t.trimmed();
    qsizetype pos = 0;
    int n = 0;
    const uint64_t min = readDigits(t, pos, 7, n);
    if (n == 0 || pos >= t.size() || t[pos] != u':') return std::nullopt;
    const int minDigits = n;
    ++pos;
    const uint64_t sec = readDigits(t, pos, 3, n);
    if (n == 0) return std::nullopt;
    const int secDigits = n;
    uint64_t frac = 0;
    int fracDigits = 0;
    if (pos < t.size() && (t[pos] == u'.' || t[pos] == u':')) {
        ++pos;
        frac = readDigits(t, pos, 4, fracDigits);
    }
    if (pos != t.size()) return std::nullopt;
    if (shape) *shape = true;
    // Seconds of 60 and more count on from the minutes, as players read them.
    if (minDigits > 6 || secDigits > 2 || fracDigits > 3) return std::nullopt;
    if (fracDigits == 1)
        frac *= 100;
    else if (fracDigits == 2)
        frac *= 10;
    const uint64_t ms = (min * 60 + sec) * 1000 + frac;
    if (ms > 0xFFFFFFFFull) return std::nullopt;
    return uint32_t(ms);
}

uint32_t shifted(uint32_t t, int64_t shift) {
    const int64_t v = int64_t(t) + shift;
    return v < 0 ? 0 : v > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(v);
}

struct TimedLine {
    uint32_t time;
    QString body;
    int64_t wordShift;  // word tags of a repeated line move with its time
    int lineNo;
};

LyricLine parseBody(const TimedLine& tl, int64_t offset) {
    const uint32_t lineTime = shifted(tl.time, -offset);
    detail::LineBuilder b(lineTime);
    const QString& s = tl.body;
    qsizetype pos = 0;
    uint32_t segBegin = lineTime;
    bool afterTag = false;
    while (pos <= s.size()) {
        // The next word tag from pos on.
        qsizetype open = pos, close = -1;
        std::optional<uint32_t> tagTime;
        for (;;) {
            open = s.indexOf(u'<', open);
            if (open < 0) break;
            close = s.indexOf(u'>', open);
            if (close < 0) {
                open = -1;
                break;
            }
            const QStringView inner = QStringView(s).sliced(open + 1, close - open - 1);
            bool shape = false;
            tagTime = parseLrcTime(inner, &shape);
            if (tagTime) break;
            if (shape)
                throw UserError(QStringLiteral("LRC, строка %1: неверное время слова <%2>").arg(tl.lineNo).arg(inner));
            open = open + 1;
        }
        const qsizetype segEnd = open < 0 ? s.size() : open;
        const QStringView seg = QStringView(s).sliced(pos, segEnd - pos);
        if (seg.trimmed().isEmpty()) {
            // A time with no text after it ends the syllable before it.
            if (afterTag) b.endLast(segBegin);
            if (!seg.isEmpty()) b.wordBreak();
        } else {
            b.addSegment(seg, segBegin, segBegin);
        }
        if (open < 0) break;
        segBegin = shifted(*tagTime, tl.wordShift - offset);
        afterTag = true;
        pos = close + 1;
    }
    LyricLine line = b.take();
    // The line shows from its own time, also when its first word comes later.
    if (!line.isEmpty() && lineTime < line.begin) line.begin = lineTime;
    return line;
}

}  // namespace

QByteArray writeLrc(const LyricDocument& doc, const LyricWriteOptions& options) {
    return writeHeaderAndLines(doc, options, false);
}

QByteArray writeElrc(const LyricDocument& doc, const LyricWriteOptions& options) {
    if (options.words) return writeHeaderAndLines(wordsOnly(doc), options, true);
    return writeHeaderAndLines(doc, options, true);
}

LyricDocument readLrc(QByteArrayView bytes) {
    const QString text = detail::decodeText(bytes, "LRC");
    LyricDocument doc;
    std::vector<TimedLine> timed;
    int64_t offset = 0;
    int lineNo = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
        ++lineNo;
        const QString line = text.sliced(start, end - start).trimmed();
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        qsizetype pos = 0;
        std::vector<uint32_t> times;
        while (pos < line.size() && line[pos] == u'[') {
            const qsizetype close = line.indexOf(u']', pos);
            if (close < 0) break;
            const QStringView inner = QStringView(line).sliced(pos + 1, close - pos - 1);
            bool shape = false;
            if (const auto t = parseLrcTime(inner, &shape)) {
                times.push_back(*t);
            } else if (shape) {
                throw UserError(QStringLiteral("LRC, строка %1: неверное время [%2]").arg(lineNo).arg(inner));
            } else if (times.empty() && inner.contains(u':')) {
                const qsizetype colon = inner.indexOf(u':');
                const QString key = inner.first(colon).trimmed().toString().toLower();
                const QString value = inner.sliced(colon + 1).trimmed().toString();
                if (key == u"ti")
                    doc.meta.title = value;
                else if (key == u"ar")
                    doc.meta.artist = value;
                else if (key == u"al")
                    doc.meta.album = value;
                else if (key == u"au")
                    doc.meta.songAuthor = value;
                else if (key == u"by")
                    doc.meta.fileAuthor = value;
                else if (key == u"length")
                    doc.meta.lengthMs = parseLrcTime(value).value_or(0);
                else if (key == u"offset") {
                    // Files carry template text here; players pass over what is no number.
                    bool ok = false;
                    const qlonglong v = value.toLongLong(&ok);
                    if (ok && v >= -86400000 && v <= 86400000)
                        offset = v;
                    else
                        doc.warnings << QStringLiteral("строка %1: сдвиг [offset:%2] не число, пропущен")
                                            .arg(lineNo)
                                            .arg(value.left(40));
                }
            } else {
                break;
            }
            pos = close + 1;
        }
        if (times.empty()) continue;
        if (timed.size() + times.size() > size_t(kMaxLyricLines)) throw UserError::tooManySyllables();
        const QString body = line.sliced(pos);
        for (uint32_t t : times) timed.push_back(TimedLine{t, body, int64_t(t) - int64_t(times.front()), lineNo});
        if (end >= text.size()) break;
    }
    if (timed.empty()) throw UserError(QStringLiteral("В файле LRC нет строк со временем"));
    detail::ReadLimits limits;
    for (const TimedLine& tl : timed) {
        doc.lines.push_back(parseBody(tl, offset));
        limits.addLine(doc.lines.back());
    }
    detail::sortLines(doc);
    return doc;
}

}  // namespace lyricformats
