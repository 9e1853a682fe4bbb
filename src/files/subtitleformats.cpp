// WebVTT (a cue per line, inline timestamps per syllable) and SRT (a cue per
// line).
#include "lyricformats.h"
#include "lyricformatsutil.h"

#include <QList>
#include <QStringView>

namespace lyricformats {

namespace {

// Escapes the characters that would start markup or an entity, and turns line breaks into spaces,
// because a break inside the text would split the cue.
QString vttEscape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (c == u'&')
            out += QLatin1String("&amp;");
        else if (c == u'<')
            out += QLatin1String("&lt;");
        else if (c == u'>')
            out += QLatin1String("&gt;");  // also keeps "-->" out of the text
        else if (c == u'\n' || c == u'\r')
            out += u' ';
        else
            out += c;
    }
    return out;
}

// "hh:mm:ss.mmm" or "mm:ss.mmm" (hours of any length), sep '.' or ','.
std::optional<uint32_t> parseCueTime(QStringView t, bool commaOk) {
    // Each colon-separated part holds at most 9 digits, and there are at most three parts. The
    // last part before the separator needs exactly two digits, and exactly three digits must
    // follow the separator. Example: "01:02.345" stops at pos 5 with parts 1 and 2, giving
    // (1*60+2)*1000+345 = 62345 ms; "1:00:00.000" gives 3600000.
    t = t.trimmed();
    uint64_t parts[3] = {0, 0, 0};
    int idx = 0, digits = 0;
    qsizetype pos = 0;
    for (; pos < t.size(); ++pos) {
        const QChar c = t[pos];
        if (c == u'.' || (commaOk && c == u',')) break;
        if (c == u':') {
            if (digits == 0 || idx == 2) return std::nullopt;
            ++idx;
            digits = 0;
        } else if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            if (++digits > 9) return std::nullopt;
            parts[idx] = parts[idx] * 10 + (c.unicode() - u'0');
        } else {
            return std::nullopt;
        }
    }
    // idx < 1 refuses a time without minutes. The pos + 4 test also fails when no separator was
    // found, because pos then equals the size.
    if (idx < 1 || digits != 2 || pos + 4 != t.size()) return std::nullopt;
    uint64_t ms = 0;
    for (qsizetype i = pos + 1; i < t.size(); ++i) {
        if (t[i].unicode() < u'0' || t[i].unicode() > u'9') return std::nullopt;
        ms = ms * 10 + (t[i].unicode() - u'0');
    }
    uint64_t h = 0, m, s;
    if (idx == 2) {
        h = parts[0];
        m = parts[1];
        s = parts[2];
    } else {
        m = parts[0];
        s = parts[1];
    }
    // Minutes and seconds must be below 60; hours are limited only by the 32-bit millisecond range
    // checked next.
    if (m >= 60 || s >= 60) return std::nullopt;
    const uint64_t v = ((h * 60 + m) * 60 + s) * 1000 + ms;
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return uint32_t(v);
}

// "start --> end [settings]"
bool parseTimingLine(QStringView line, bool commaOk, uint32_t& start, uint32_t& end) {
    // Settings after the end time are cut off at the first blank.
    const qsizetype arrow = line.indexOf(u"-->");
    if (arrow < 0) return false;
    QStringView rest = line.sliced(arrow + 3).trimmed();
    qsizetype sp = 0;
    while (sp < rest.size() && rest[sp] != u' ' && rest[sp] != u'\t') ++sp;
    const auto a = parseCueTime(line.first(arrow), commaOk);
    const auto b = parseCueTime(rest.first(sp), commaOk);
    if (!a || !b) return false;
    start = *a;
    // An end before the start is raised to it: "00:05.000 --> 00:04.000" gives a start and an end
    // of 5000.
    end = std::max(*a, *b);
    return true;
}

// Unknown names give an empty string, as do numeric references that are zero, above U+10FFFF or in
// the surrogate range.
QString unescapeEntity(QStringView name) {
    if (name == u"amp") return QStringLiteral("&");
    if (name == u"lt") return QStringLiteral("<");
    if (name == u"gt") return QStringLiteral(">");
    if (name == u"nbsp") return QStringLiteral(" ");
    if (name == u"lrm" || name == u"rlm") return QString();
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint v = name.startsWith(u"#x") || name.startsWith(u"#X") ? name.sliced(2).toUInt(&ok, 16)
                                                                        : name.sliced(1).toUInt(&ok, 10);
        if (ok && v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
            const char32_t cp = v;
            return QString::fromUcs4(&cp, 1);
        }
    }
    return QString();
}

// <b> <i> <u> <s> <font ...> and their closing tags, in any letter case.
bool isSrtFormattingTag(QStringView tag) {
    // The name is the run of letters after an optional '/'. font may carry attributes after a
    // blank, but the one-letter tags must stand bare. Example: "font color=red" and "/I" count as
    // formatting; "b x" and "br" do not.
    if (tag.startsWith(u'/')) tag = tag.sliced(1);
    qsizetype n = 0;
    while (n < tag.size() && tag[n].isLetter()) ++n;
    const QStringView name = tag.first(n);
    if (n < tag.size() && tag[n] != u' ' && tag[n] != u'\t') return false;
    if (name.compare(u"font", Qt::CaseInsensitive) == 0) return true;
    if (n < tag.size()) return false;
    return name.compare(u"b", Qt::CaseInsensitive) == 0 || name.compare(u"i", Qt::CaseInsensitive) == 0 ||
           name.compare(u"u", Qt::CaseInsensitive) == 0 || name.compare(u"s", Qt::CaseInsensitive) == 0;
}

// The cue text of one line: markup tags passed over, inline timestamps (WebVTT)
// start the text after them.
LyricLine parseCueText(const QString& text, uint32_t start, uint32_t end, bool timestamps, const QString& where) {
    // Text collects in seg and goes to the builder at each timestamp and at the end. A timed
    // segment starts at the latest stamp and passes segBegin again as addSegment's third argument,
    // where untimed text passes the cue end.
    detail::LineBuilder b(start);
    uint32_t segBegin = start;
    bool afterStamp = false;
    QString seg;
    bool rubyText = false;  // inside <rt>: annotation, not sung text
    // A segment of blanks only becomes a word break. An empty segment, once a stamp has been seen,
    // passes segBegin to endLast.
    auto flush = [&] {
        if (seg.trimmed().isEmpty()) {
            if (afterStamp && seg.isEmpty()) b.endLast(segBegin);
            if (!seg.isEmpty()) b.wordBreak();
        } else {
            b.addSegment(seg, segBegin, timestamps ? segBegin : end);
        }
        seg.clear();
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == u'<') {
            const qsizetype close = text.indexOf(u'>', i);
            // A '<' with no closing '>' is kept as text, together with everything after it.
            if (close < 0) {
                seg += text.sliced(i);
                break;
            }
            const QStringView tag = QStringView(text).sliced(i + 1, close - i - 1);
            // Only a tag starting with a digit is a timestamp, and a malformed one is an error
            // rather than text.
            if (timestamps && !tag.isEmpty() && tag.front().isDigit()) {
                const auto t = parseCueTime(tag, false);
                if (!t) throw UserError(where + QStringLiteral(": неверная отметка времени <%1>").arg(tag));
                flush();
                // A stamp before the cue start is moved up to it.
                segBegin = std::max(*t, start);
                afterStamp = true;
            } else if (!timestamps && !isSrtFormattingTag(tag)) {
                // SRT marks up with a few tags only; other text in angle brackets is sung.
                seg += c;
                ++i;
                continue;
            } else if (tag == u"rt") {
                rubyText = true;
            } else if (tag == u"/rt") {
                rubyText = false;
            }
            i = close + 1;
            continue;
        }
        if (c == u'{' && !timestamps) {
            // SRT players' position tags such as {\an8}
            const qsizetype close = text.indexOf(u'}', i);
            // close > i guarantees that text[i + 1] exists; a brace not in this form stays as
            // text.
            if (close > i && text[i + 1] == u'\\') {
                i = close + 1;
                continue;
            }
        }
        if (c == u'&') {
            const qsizetype semi = text.indexOf(u';', i);
            // An entity counts only when its ';' lies within ten characters and the name is one
            // unescapeEntity knows, or starts with '#'. A numeric reference is consumed even when
            // it decodes to nothing; any other '&' stays as text.
            if (semi > i && semi - i <= 10) {
                const QStringView name = QStringView(text).sliced(i + 1, semi - i - 1);
                bool known = name == u"amp" || name == u"lt" || name == u"gt" || name == u"nbsp" || name == u"lrm" ||
                             name == u"rlm" || name.startsWith(u'#');
                if (known) {
                    if (!rubyText) seg += unescapeEntity(name);
                    i = semi + 1;
                    continue;
                }
            }
        }
        if (!rubyText) seg += c;
        ++i;
    }
    flush();
    // The cue end is passed to endLast, closing the last timed syllable.
    if (timestamps && b.hasSyllables()) b.endLast(end);
    return b.take(end);
}

// lineNo is the number of the timing line, which is named in error messages.
struct Cue {
    uint32_t start = 0, end = 0;
    QString text;
    int lineNo = 0;
};

// Splits text into blocks separated by blank lines; calls f(lines, firstLineNo).
template <typename F>
void forEachBlock(const QString& text, F&& f) {
    // A line ends at LF, CR or CR LF, the last counting as a single break, and lines are numbered
    // from 1. A line of blanks only ends the current block. After a final break, start equals the
    // size, so one last empty line is seen.
    QList<QStringView> block;
    int lineNo = 0, firstNo = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
        ++lineNo;
        const QStringView line = QStringView(text).sliced(start, end - start);
        if (line.trimmed().isEmpty()) {
            if (!block.isEmpty()) f(block, firstNo);
            block.clear();
        } else {
            if (block.isEmpty()) firstNo = lineNo;
            block << line;
        }
        if (end >= text.size()) break;
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
    }
    if (!block.isEmpty()) f(block, firstNo);
}

QString joinLines(const QList<QStringView>& lines, qsizetype from) {
    QString out;
    for (qsizetype i = from; i < lines.size(); ++i) {
        if (i > from) out += u' ';
        out += lines[i];
    }
    return out;
}

// A cue's time line and text; for SRT the number before them may be missing.
std::optional<Cue> cueOfBlock(const QList<QStringView>& block, int firstNo, bool srt) {
    // The timing line is either the first line or, after a cue identifier or an SRT number, the
    // second; a block with no arrow in either gives nullopt.
    for (qsizetype i = 0; i < block.size() && i < 2; ++i) {
        if (!block[i].contains(u"-->")) continue;
        Cue cue;
        cue.lineNo = firstNo + int(i);
        // SRT accepts a comma before the milliseconds; WebVTT accepts only a dot.
        if (!parseTimingLine(block[i], srt, cue.start, cue.end))
            throw UserError(
                QStringLiteral("%1, строка %2: неверное время реплики").arg(srt ? "SRT" : "WebVTT").arg(cue.lineNo));
        cue.text = joinLines(block, i + 1);
        return cue;
    }
    return std::nullopt;
}

}  // namespace

QByteArray writeVtt(const LyricDocument& docIn, const LyricWriteOptions& options) {
    // With options.words, wordsOnly makes a local reduced copy, and doc refers to it.
    const LyricDocument words = options.words ? wordsOnly(docIn) : LyricDocument();
    const LyricDocument& doc = options.words ? words : docIn;
    QString out = QStringLiteral("WEBVTT\n");
    if (!doc.meta.title.isEmpty())
        out += QStringLiteral("\nNOTE %1\n")
                   .arg(vttEscape(doc.meta.title).replace(QLatin1String("-->"), QLatin1String("->")));
    // cueEnds gives one end per line, in order, read by the cue counter n.
    const std::vector<uint32_t> ends = cueEnds(doc);
    int n = 0;
    for (const LyricLine& line : doc.lines) {
        out += u'\n';
        detail::appendNumber(out, uint64_t(n + 1));
        out += u'\n';
        detail::appendClockMs(out, line.begin, u'.');
        out += QLatin1String(" --> ");
        detail::appendClockMs(out, ends[size_t(n)], u'.');
        ++n;
        out += u'\n';
        bool first = true;
        // The first syllable starts with the cue; the others carry their time.
        detail::forEachSyllable(line, [&](const LyricSyllable& s, bool spaceAfter) {
            // Every syllable gets a stamp except a first one that starts with the cue, whose time
            // the cue start already gives.
            if (!first || s.begin != line.begin) {
                out += u'<';
                detail::appendClockMs(out, s.begin, u'.');
                out += u'>';
            }
            out += vttEscape(s.text);
            if (spaceAfter) out += u' ';
            first = false;
        });
        // An empty line writes no text line, so the blank line that separates cues follows its
        // timing line directly.
        if (!line.isEmpty()) out += u'\n';
    }
    return out.toUtf8();
}

LyricDocument readVtt(QByteArrayView bytes) {
    const QString text = detail::decodeText(bytes, "WebVTT");
    // After the signature must come a blank, a line break or nothing, so "WEBVTTX" is refused.
    if (!text.startsWith(QLatin1String("WEBVTT")) ||
        (text.size() > 6 && text[6] != u' ' && text[6] != u'\t' && text[6] != u'\n' && text[6] != u'\r'))
        throw UserError(QStringLiteral("Это не файл WebVTT: первая строка не WEBVTT"));
    LyricDocument doc;
    detail::ReadLimits limits;
    bool header = true;
    forEachBlock(text, [&](const QList<QStringView>& block, int firstNo) {
        if (header) {  // the WEBVTT line and its header lines
            header = false;
            return;
        }
        // Comment, style and region blocks carry no cue and are skipped.
        if (block[0].startsWith(u"NOTE") || block[0].startsWith(u"STYLE") || block[0].startsWith(u"REGION")) return;
        const auto cue = cueOfBlock(block, firstNo, false);
        if (!cue) throw UserError(QStringLiteral("WebVTT, строка %1: блок без времени реплики").arg(firstNo));
        doc.lines.push_back(
            parseCueText(cue->text, cue->start, cue->end, true, QStringLiteral("WebVTT, строка %1").arg(cue->lineNo)));
        limits.addLine(doc.lines.back());
    });
    if (doc.lines.empty()) throw UserError(QStringLiteral("В файле WebVTT нет реплик"));
    // Cues may appear in any order; sortLines is applied only after all of them are read.
    detail::sortLines(doc);
    return doc;
}

// The options are unused; each line is written as its whole text, with a comma before the
// milliseconds.
QByteArray writeSrt(const LyricDocument& doc, const LyricWriteOptions&) {
    QString out;
    const std::vector<uint32_t> ends = cueEnds(doc);
    int n = 0;
    for (const LyricLine& line : doc.lines) {
        // Each text ends with CR LF and the next cue starts with another, which leaves a blank
        // line between cues, even after an empty text.
        if (n > 0) out += QLatin1String("\r\n");
        QString text = line.text();
        const uint32_t end = ends[size_t(n)];
        // "-->" is shortened so that a text line cannot be read back as a timing line.
        out +=
            QStringLiteral("%1\r\n%2 --> %3\r\n%4")
                .arg(QString::number(++n), detail::clockMs(line.begin, u','), detail::clockMs(end, u','),
                     text.isEmpty() ? QString()
                                    : text.replace(QLatin1String("-->"), QLatin1String("->")) + QLatin1String("\r\n"));
    }
    return out.toUtf8();
}

LyricDocument readSrt(QByteArrayView bytes) {
    const QString text = detail::decodeText(bytes, "SRT");
    LyricDocument doc;
    detail::ReadLimits limits;
    forEachBlock(text, [&](const QList<QStringView>& block, int firstNo) {
        // Unlike WebVTT there is no header block, so every block must be a cue.
        const auto cue = cueOfBlock(block, firstNo, true);
        if (!cue) throw UserError(QStringLiteral("SRT, строка %1: блок без времени реплики").arg(firstNo));
        doc.lines.push_back(
            parseCueText(cue->text, cue->start, cue->end, false, QStringLiteral("SRT, строка %1").arg(cue->lineNo)));
        limits.addLine(doc.lines.back());
    });
    if (doc.lines.empty()) throw UserError(QStringLiteral("В файле SRT нет реплик"));
    detail::sortLines(doc);
    return doc;
}

}  // namespace lyricformats
