// TTML (W3C Timed Text Markup Language 2): a <p> per line with a <span> per
// syllable or word.
#include "lyricformats.h"
#include "lyricformatsutil.h"

#include <QXmlStreamReader>

namespace lyricformats {

namespace {

const QString kTtmlNs = QStringLiteral("http://www.w3.org/ns/ttml");
const QString kTtafNs = QStringLiteral("http://www.w3.org/2006/10/ttaf1");  // drafts of the standard
const QString kMetaNs = QStringLiteral("http://www.w3.org/ns/ttml#metadata");
const QString kMetaNsOld = QStringLiteral("http://www.w3.org/2006/10/ttaf1#metadata");
const QString kLyricNs = QStringLiteral("http://music.apple.com/lyric-ttml-internal");

QString xmlEscape(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        default:
            // Characters XML 1.0 does not allow are left out.
            if (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') break;
            if (c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) break;
            out += c;
        }
    }
    return out;
}

// Clock times "hh:mm:ss(.fff)", "mm:ss.fff", "hh:mm:ss:frames" (30 frames a
// second); offset times "12.3h|m|s|ms|f"; a bare number is seconds.
std::optional<uint64_t> parseTtmlTime(QStringView t) {
    t = t.trimmed();
    if (t.isEmpty() || t.size() > 40) return std::nullopt;
    if (t.contains(u':')) {
        const auto parts = t.split(u':');
        if (parts.size() < 2 || parts.size() > 4) return std::nullopt;
        auto whole = [](QStringView v, bool& ok) -> uint64_t {
            ok = !v.isEmpty() && v.size() <= 9;
            uint64_t n = 0;
            for (QChar c : v) {
                if (c.unicode() < u'0' || c.unicode() > u'9') ok = false;
                n = n * 10 + (c.unicode() - u'0');
            }
            return ok ? n : 0;
        };
        bool ok = true;
        uint64_t h = 0, m = 0;
        QStringView secPart;
        uint64_t frames = 0;
        if (parts.size() == 2) {
            m = whole(parts[0], ok);
            secPart = parts[1];
        } else {
            h = whole(parts[0], ok);
            if (!ok) return std::nullopt;
            m = whole(parts[1], ok);
            secPart = parts[2];
            if (parts.size() == 4) {
                if (!ok) return std::nullopt;
                frames = whole(parts[3], ok);
            }
        }
        if (!ok || (parts.size() > 2 && m >= 60)) return std::nullopt;
        const qsizetype dot = secPart.indexOf(u'.');
        const uint64_t s = whole(dot < 0 ? secPart : secPart.first(dot), ok);
        if (!ok || s >= 60) return std::nullopt;
        uint64_t ms = 0;
        if (dot >= 0) {
            const QStringView f = secPart.sliced(dot + 1);
            if (f.isEmpty() || parts.size() == 4) return std::nullopt;
            // Milliseconds from up to three fraction digits; more are cut off.
            int used = 0;
            for (QChar c : f) {
                if (c.unicode() < u'0' || c.unicode() > u'9') return std::nullopt;
                if (used < 3) {
                    ms = ms * 10 + (c.unicode() - u'0');
                    ++used;
                }
            }
            while (used++ < 3) ms *= 10;
        }
        return ((h * 60 + m) * 60 + s) * 1000 + ms + frames * 1000 / 30;
    }
    qsizetype unitAt = t.size();
    while (unitAt > 0 && t[unitAt - 1].isLetter()) --unitAt;
    const QStringView unit = t.sliced(unitAt);
    const QStringView num = t.first(unitAt);
    if (num.isEmpty()) return std::nullopt;
    for (QChar c : num)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.') return std::nullopt;
    bool ok = false;
    const double v = num.toDouble(&ok);
    if (!ok || v < 0) return std::nullopt;
    double ms;
    if (unit == u"h")
        ms = v * 3600000;
    else if (unit == u"m")
        ms = v * 60000;
    else if (unit == u"s" || unit.isEmpty())
        ms = v * 1000;
    else if (unit == u"ms")
        ms = v;
    else if (unit == u"f")
        ms = v * 1000 / 30;
    else
        return std::nullopt;
    if (ms > 4294967295.0) return std::nullopt;
    return uint64_t(ms + 0.5);
}

// A piece of text in a <p> and the span whose times it takes.
struct Piece {
    QString text;
    int owner;  // index into Timing, -1: the <p> itself
};

// The owner of text inside metadata of a line: not lyric text.
constexpr int kNotText = -2;

struct Timing {
    std::optional<uint64_t> begin, end;
    int parent = -1;  // the enclosing timed span, -1: the <p>
};

[[noreturn]] void fail(const QXmlStreamReader& xml, const QString& what) {
    throw UserError(QStringLiteral("TTML, строка %1: %2").arg(xml.lineNumber()).arg(what));
}

std::optional<uint64_t> timeAttribute(const QXmlStreamReader& xml, const QXmlStreamAttributes& attrs,
                                      QLatin1String name) {
    for (const QXmlStreamAttribute& a : attrs) {
        if (a.name() != name || !a.namespaceUri().isEmpty()) continue;
        const auto t = parseTtmlTime(a.value());
        if (!t) fail(xml, QStringLiteral("неверное время %1=\"%2\"").arg(name, a.value().toString()));
        return t;
    }
    return std::nullopt;
}

Timing timingOf(const QXmlStreamReader& xml) {
    const QXmlStreamAttributes attrs = xml.attributes();
    Timing t;
    if (attrs.isEmpty()) return t;
    t.begin = timeAttribute(xml, attrs, QLatin1String("begin"));
    t.end = timeAttribute(xml, attrs, QLatin1String("end"));
    if (!t.end) {
        if (const auto dur = timeAttribute(xml, attrs, QLatin1String("dur"))) t.end = t.begin.value_or(0) + *dur;
    }
    return t;
}

// The pieces of one <p> into a line. The timing model makes span times
// relative to the <p>; lyric players write timed <p>s with absolute span
// times. A timed <p>'s span times are taken as absolute when they all lie
// inside its own interval.
LyricLine buildLine(const QXmlStreamReader& xml, uint64_t pBegin, std::optional<uint64_t> pEndOpt, bool pTimed,
                    const std::vector<Piece>& pieces, const std::vector<Timing>& spans) {
    uint64_t pEnd = pEndOpt.value_or(pBegin);
    // An untimed <p> starts with its parent: its spans count from there.
    bool absolute = pTimed;
    for (const Timing& s : spans) {
        if ((s.begin && (*s.begin < pBegin || (pEndOpt && *s.begin > pEnd))) || (s.end && pEndOpt && *s.end > pEnd))
            absolute = false;
    }
    // Times as they count: absolute as written, else from the enclosing span
    // or the <p> (a span without begin starts with its parent).
    std::vector<Timing> at(spans.size());
    for (size_t k = 0; k < spans.size(); ++k) {
        const Timing& s = spans[k];
        const uint64_t parentBegin = s.parent >= 0 ? at[size_t(s.parent)].begin.value_or(pBegin) : pBegin;
        if (absolute) {
            at[k].begin = s.begin ? *s.begin : parentBegin;
            at[k].end = s.end;
        } else {
            at[k].begin = parentBegin + s.begin.value_or(0);
            if (s.end) at[k].end = parentBegin + *s.end;
        }
    }
    auto ms = [&](uint64_t v) { return detail::checkedMs(v, "TTML", xml.lineNumber()); };
    detail::LineBuilder b(ms(pBegin));
    uint64_t cursor = pBegin;
    for (size_t i = 0; i < pieces.size();) {
        // Consecutive pieces of the same span are one piece of text.
        QString text = pieces[i].text;
        const int owner = pieces[i].owner;
        size_t j = i + 1;
        while (j < pieces.size() && pieces[j].owner == owner && owner >= 0) text += pieces[j++].text;
        i = j;
        uint64_t begin = cursor, end = cursor;
        if (owner >= 0) {
            const Timing& t = at[size_t(owner)];
            begin = *t.begin;
            end = t.end ? *t.end : begin;
        } else if (!pEndOpt || spans.empty()) {
            end = pEnd;
        }
        if (text.trimmed().isEmpty()) {
            if (!text.isEmpty()) b.wordBreak();
            continue;
        }
        b.addSegment(text, ms(begin), ms(std::max(begin, end)));
        cursor = std::max(cursor, end);
        pEnd = std::max(pEnd, end);
    }
    return b.take(ms(pEnd));
}

}  // namespace

QByteArray writeTtml(const LyricDocument& docIn, const LyricWriteOptions& options) {
    const LyricDocument words = options.words ? wordsOnly(docIn) : LyricDocument();
    const LyricDocument& doc = options.words ? words : docIn;
    const std::vector<uint32_t> ends = cueEnds(doc);
    QString out;
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    out += QStringLiteral(
               "<tt xmlns=\"%1\" xmlns:ttm=\"%2\" xmlns:itunes=\"%3\" itunes:timing=\"Word\" xml:lang=\"%4\">\n")
               .arg(kTtmlNs, kMetaNs, kLyricNs, languageOfText(doc));
    out += QStringLiteral("  <head>\n    <metadata>\n");
    if (!doc.meta.title.isEmpty())
        out += QStringLiteral("      <ttm:title>%1</ttm:title>\n").arg(xmlEscape(doc.meta.title));
    if (!doc.meta.artist.isEmpty())
        out += QStringLiteral(
                   "      <ttm:agent type=\"person\" xml:id=\"artist\"><ttm:name "
                   "type=\"full\">%1</ttm:name></ttm:agent>\n")
                   .arg(xmlEscape(doc.meta.artist));
    out += QStringLiteral("    </metadata>\n  </head>\n  <body>\n    <div>\n");
    int key = 0;
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const LyricLine& line = doc.lines[li];
        if (line.isEmpty()) {
            // Nothing is shown: a timed <p> without text keeps the line's time.
            out += QLatin1String("      <p begin=\"");
            detail::appendClockMs(out, line.begin, u'.');
            out += QLatin1String("\" end=\"");
            detail::appendClockMs(out, std::max(line.end, line.begin), u'.');
            out += QLatin1String("\"/>\n");
            continue;
        }
        // The <p> has no times of its own: it starts with its parent at 0, so
        // the span times are absolute both by the timing model and for lyric
        // players, which take span times as they stand.
        out += QLatin1String("      <p itunes:key=\"L");
        detail::appendNumber(out, uint64_t(++key));
        out += QLatin1String("\">");
        const int count = line.syllableCount();
        int index = 0;
        // No white space between the spans of one word: it would separate words.
        detail::forEachSyllable(line, [&](const LyricSyllable& s, bool spaceAfter) {
            // The last syllable stays until the line's cue ends.
            const uint32_t end = ++index == count ? std::max(ends[li], s.begin) : std::max(s.end, s.begin);
            out += QLatin1String("<span begin=\"");
            detail::appendClockMs(out, s.begin, u'.');
            out += QLatin1String("\" end=\"");
            detail::appendClockMs(out, end, u'.');
            out += QLatin1String("\">");
            out += xmlEscape(s.text);
            out += QLatin1String("</span>");
            if (spaceAfter) out += u' ';
        });
        out += QStringLiteral("</p>\n");
    }
    out += QStringLiteral("    </div>\n  </body>\n</tt>\n");
    return out.toUtf8();
}

LyricDocument readTtml(QByteArrayView bytes) {
    detail::checkSize(bytes, "TTML");
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), bytes.size()));
    LyricDocument doc;
    detail::ReadLimits limits;
    int depth = 0;
    bool root = false;
    // Begin offsets of the enclosing timed containers (body, div).
    std::vector<uint64_t> offsets{0};
    // The <p> being read.
    bool inP = false;
    int pDepth = 0;
    uint64_t pBegin = 0;
    std::optional<uint64_t> pEnd;
    bool pTimed = false;
    std::vector<Piece> pieces;
    std::vector<Timing> spans;
    std::vector<int> ownerStack;  // innermost timed span at each depth inside the <p>
    QString* metaText = nullptr;
    bool inAgent = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        switch (token) {
        case QXmlStreamReader::DTD: fail(xml, QStringLiteral("объявления типа документа не принимаются"));
        case QXmlStreamReader::StartElement: {
            if (++depth > kMaxXmlDepth)
                fail(xml, QStringLiteral("элементы вложены глубже %1 уровней").arg(kMaxXmlDepth));
            const QStringView ns = xml.namespaceUri();
            const QStringView name = xml.name();
            if (!root) {
                if (name != u"tt" || (ns != kTtmlNs && ns != kTtafNs))
                    fail(xml, QStringLiteral("это не документ TTML (корень не <tt> из пространства имён TTML)"));
                root = true;
                offsets.push_back(0);
                break;
            }
            const bool meta = ns == kMetaNs || ns == kMetaNsOld;
            if (meta && !inP) {
                if (name == u"title" && doc.meta.title.isEmpty())
                    metaText = &doc.meta.title;
                else if (name == u"agent")
                    inAgent = true;
                else if (name == u"name" && inAgent && doc.meta.artist.isEmpty())
                    metaText = &doc.meta.artist;
                offsets.push_back(offsets.back());
                break;
            }
            const bool ttml = ns == kTtmlNs || ns == kTtafNs;
            if (inP) {
                // Metadata inside a line is not sung text, nor anything in it.
                if (meta || (ttml && name == u"metadata") || ownerStack.back() == kNotText) {
                    ownerStack.push_back(kNotText);
                } else if (ttml && name == u"span") {
                    const Timing t = timingOf(xml);
                    if (t.begin || t.end) {
                        Timing timed = t;
                        timed.parent = ownerStack.back() >= 0 ? ownerStack.back() : -1;
                        spans.push_back(timed);
                        ownerStack.push_back(int(spans.size()) - 1);
                    } else {
                        ownerStack.push_back(ownerStack.back());
                    }
                } else {
                    if (ttml && name == u"br") pieces.push_back(Piece{QStringLiteral(" "), -1});
                    ownerStack.push_back(ownerStack.back());
                }
                break;
            }
            const Timing t = timingOf(xml);
            if (ttml && name == u"p") {
                inP = true;
                pDepth = depth;
                pBegin = offsets.back() + t.begin.value_or(0);
                pTimed = t.begin.has_value();
                pEnd = t.end ? std::optional<uint64_t>(offsets.back() + *t.end) : std::nullopt;
                pieces.clear();
                spans.clear();
                ownerStack.assign(1, -1);
                offsets.push_back(pBegin);
            } else {
                offsets.push_back(offsets.back() + t.begin.value_or(0));
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            --depth;
            if (inP && depth >= pDepth) {
                if (ownerStack.size() > 1) ownerStack.pop_back();
                break;
            }
            if (inP && depth + 1 == pDepth) {
                inP = false;
                doc.lines.push_back(buildLine(xml, pBegin, pEnd, pTimed, pieces, spans));
                limits.addLine(doc.lines.back());
            }
            if (xml.name() == u"agent") inAgent = false;
            metaText = nullptr;
            offsets.pop_back();
            break;
        }
        case QXmlStreamReader::Characters:
            if (inP) {
                if (ownerStack.back() == kNotText) break;
                if (pieces.size() >= size_t(kMaxLyricSyllables))
                    fail(xml, QStringLiteral("слишком много кусков текста"));
                pieces.push_back(Piece{xml.text().toString(), ownerStack.back()});
            } else if (metaText) {
                *metaText += xml.text().trimmed();
            }
            break;
        default: break;
        }
    }
    if (xml.hasError()) fail(xml, xml.errorString());
    if (!root) throw UserError(QStringLiteral("Это не документ TTML"));
    if (doc.lines.empty()) throw UserError(QStringLiteral("В документе TTML нет строк <p>"));
    detail::sortLines(doc);
    return doc;
}

}  // namespace lyricformats
