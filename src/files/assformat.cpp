// ASS (Advanced SubStation Alpha v4.00+) karaoke: one Dialogue per line with
// a {\k<centiseconds>} before each syllable.
#include "lyricformats.h"
#include "lyricformatsutil.h"

#include <QMultiHash>
#include <QStringList>

namespace lyricformats {

namespace {

using detail::centis;

// Unpadded hours, then two digits each for minutes, seconds and hundredths: 366123 cs gives
// 366123/360000 = 1, 366123/6000 % 60 = 1, 366123/100 % 60 = 1 and 23, so "1:01:01.23".
void appendAssTime(QString& out, uint64_t cs) {
    detail::appendNumber(out, cs / 360000);
    out += u':';
    detail::appendNumber(out, cs / 6000 % 60, 2);
    out += u':';
    detail::appendNumber(out, cs / 100 % 60, 2);
    out += u'.';
    detail::appendNumber(out, cs % 100, 2);
}

// &HAABBGGRR from a Windows colour value (0x00BBGGRR): the same byte order.
QString assColour(uint32_t colorref, uint32_t alpha = 0) {
    // The alpha fills the top byte above the 24 colour bits, padded to eight hex digits and
    // upper-cased: colour 0x0000FF with alpha 0x80 gives "&H800000FF".
    return QStringLiteral("&H%1").arg((alpha << 24) | (colorref & 0xFFFFFF), 8, 16, QLatin1Char('0')).toUpper();
}

// Braces would open override blocks: \{ and \} are shown as braces. A
// backslash before n, N or h is a line break or hard space.
QString assText(const QString& text) {
    QString out;
    out.reserve(text.size());
    // For a backslash before n, N or h only the backslash becomes 0x29F5 and the letter is copied
    // on the next pass; LF and CR become spaces because a Dialogue stays on one line.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'{')
            out += QLatin1String("\\{");
        else if (c == u'}')
            out += QLatin1String("\\}");
        else if (c == u'\\' && i + 1 < text.size() &&
                 (text[i + 1] == u'n' || text[i + 1] == u'N' || text[i + 1] == u'h'))
            out += QChar(0x29F5);
        else if (c == u'\n' || c == u'\r')
            out += u' ';
        else
            out += c;
    }
    return out;
}

// Header values such as the title and the font name go into comma-separated one-line fields.
QString noCommas(const QString& s) {
    QString out = s;
    return out.replace(u',', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
}

// Lower-case, like the keys readAss compares, and in the order writeAss writes its Events Format
// line.
const QStringList& defaultEventFormat() {
    static const QStringList f = {QStringLiteral("layer"),   QStringLiteral("start"),   QStringLiteral("end"),
                                  QStringLiteral("style"),   QStringLiteral("name"),    QStringLiteral("marginl"),
                                  QStringLiteral("marginr"), QStringLiteral("marginv"), QStringLiteral("effect"),
                                  QStringLiteral("text")};
    return f;
}

// "h:mm:ss.cc" (one to three fraction digits, hours of any length up to 6 digits).
std::optional<uint32_t> parseAssTime(QStringView t) {
    t = t.trimmed();
    uint64_t parts[3] = {0, 0, 0};
    int idx = 0, digits = 0;
    qsizetype pos = 0;
    // Splits the part before the dot at colons into three numbers; a colon with no digit before it
    // or a third colon fails, and each number may have at most six digits.
    for (; pos < t.size() && t[pos] != u'.'; ++pos) {
        const QChar c = t[pos];
        if (c == u':') {
            if (digits == 0 || idx == 2) return std::nullopt;
            ++idx;
            digits = 0;
        } else if (c.unicode() >= u'0' && c.unicode() <= u'9') {
            if (++digits > 6) return std::nullopt;
            parts[idx] = parts[idx] * 10 + (c.unicode() - u'0');
        } else {
            return std::nullopt;
        }
    }
    // Exactly two colons and digits after the last one are needed; minutes or seconds above 59
    // fail.
    if (idx != 2 || digits == 0 || parts[1] >= 60 || parts[2] >= 60) return std::nullopt;
    uint64_t frac = 0;
    if (pos < t.size()) {
        const QStringView f = t.sliced(pos + 1);
        if (f.isEmpty() || f.size() > 3) return std::nullopt;
        for (QChar c : f) {
            if (c.unicode() < u'0' || c.unicode() > u'9') return std::nullopt;
            frac = frac * 10 + (c.unicode() - u'0');
        }
        // The fraction is scaled by its length to milliseconds: ".5" gives 500, ".05" gives 50,
        // ".005" gives 5.
        if (f.size() == 1)
            frac *= 100;
        else if (f.size() == 2)
            frac *= 10;
    }
    // For "1:02:03.4": ((1*60 + 2)*60 + 3)*1000 + 400 = 3723400 ms; results above the 32-bit range
    // are refused.
    const uint64_t ms = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + frac;
    if (ms > 0xFFFFFFFFull) return std::nullopt;
    return uint32_t(ms);
}

// The karaoke text of one Dialogue into a line.
LyricLine parseDialogueText(QStringView text, uint32_t start, uint32_t end, int lineNo) {
    // cursor runs in milliseconds from the Dialogue start, moved on by each karaoke duration;
    // segBegin and segEnd are the times the text collected in segText will get.
    detail::LineBuilder b(start);
    uint64_t cursor = start;
    bool timed = false;  // a \k tag was seen
    uint64_t segBegin = start, segEnd = start;
    QString segText;
    // Whitespace-only text becomes a word break, other text a segment with the current times
    // passed through detail::checkedMs, and empty text emits nothing.
    auto flush = [&] {
        if (segText.trimmed().isEmpty()) {
            if (!segText.isEmpty()) b.wordBreak();
        } else {
            b.addSegment(segText, detail::checkedMs(segBegin, "ASS", lineNo), detail::checkedMs(segEnd, "ASS", lineNo));
        }
        segText.clear();
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == u'{') {
            const qsizetype close = text.indexOf(u'}', i);
            const qsizetype blockEnd = close < 0 ? n : close;
            // Override tags: \k \K \kf \ko followed by centiseconds; the rest is passed over.
            for (qsizetype j = i + 1; j < blockEnd; ++j) {
                if (text[j] != u'\\') continue;
                qsizetype k = j + 1;
                while (k < blockEnd && text[k].isLetter()) ++k;
                // The name is the run of letters after the backslash, so \kf45 gives kf and 45; a
                // brace with no closing brace makes the rest of the text the block.
                const QStringView name = text.sliced(j + 1, k - j - 1);
                if (name != u"k" && name != u"K" && name != u"kf" && name != u"ko") continue;
                uint64_t cs = 0;
                int digits = 0;
                while (k < blockEnd && text[k].unicode() >= u'0' && text[k].unicode() <= u'9') {
                    // More than nine digits raise a UserError.
                    if (++digits > 9)
                        throw UserError(QStringLiteral("ASS, строка %1: слишком длинное время караоке").arg(lineNo));
                    cs = cs * 10 + (text[k].unicode() - u'0');
                    ++k;
                }
                // Text gathered so far keeps the previous tag's times, so it is flushed before
                // they move; text before the first tag leaves as a segment from start to start.
                flush();
                timed = true;
                segBegin = cursor;
                // {\k25} with the cursor at 1000 gives the next text 1000 to 1250 and leaves the
                // cursor at 1250.
                cursor += cs * 10;
                segEnd = cursor;
                j = k - 1;
            }
            i = close < 0 ? n : close + 1;
            continue;
        }
        if (c == u'\\' && i + 1 < n && (text[i + 1] == u'N' || text[i + 1] == u'n' || text[i + 1] == u'h')) {
            segText += u' ';
            i += 2;
            continue;
        }
        if (c == u'\\' && i + 1 < n && (text[i + 1] == u'{' || text[i + 1] == u'}')) {
            segText += text[i + 1];
            i += 2;
            continue;
        }
        segText += c;
        ++i;
    }
    // Without any \k tag the whole text spans start to end; with tags the last segment ends where
    // its duration ends.
    if (!timed) segEnd = end;
    flush();
    return b.take(end);
}

}  // namespace

namespace {

// The document with every time `lead` ms earlier (never below 0): the karaoke
// highlight then runs that far ahead of the sound, as in the video.
LyricDocument movedEarlier(LyricDocument doc, uint32_t lead) {
    // With lead 300, 1000 becomes 700 and 200 becomes 0.
    auto earlier = [lead](uint32_t& t) { t = t > lead ? t - lead : 0; };
    for (LyricLine& line : doc.lines) {
        earlier(line.begin);
        earlier(line.end);
        for (LyricWord& w : line.words)
            for (LyricSyllable& s : w.syllables) {
                earlier(s.begin);
                earlier(s.end);
            }
    }
    return doc;
}

}  // namespace

QByteArray writeAss(const LyricDocument& docIn, const LyricWriteOptions& options) {
    // The shifted copy is written with leadMs 0, so the recursion goes one level only.
    if (options.leadMs > 0) {
        LyricWriteOptions onTime = options;
        onTime.leadMs = 0;
        return writeAss(movedEarlier(docIn, options.leadMs), onTime);
    }
    // When options.words is set, doc refers to this local copy, which outlives every use of doc
    // below.
    const LyricDocument words = options.words ? wordsOnly(docIn) : LyricDocument();
    const LyricDocument& doc = options.words ? words : docIn;
    const AssStyle& st = options.style;
    QString out;
    out += QStringLiteral("[Script Info]\n; written by %1\n").arg(options.program);
    out += QStringLiteral("Title: %1\n")
               .arg(doc.meta.title.isEmpty() ? QStringLiteral("karaoke") : noCommas(doc.meta.title));
    out +=
        QStringLiteral("ScriptType: v4.00+\nPlayResX: %1\nPlayResY: %2\nWrapStyle: 0\nScaledBorderAndShadow: yes\n\n")
            .arg(st.playResX)
            .arg(st.playResY);
    out += QStringLiteral(
        "[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
        "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
        "MarginR, MarginV, Encoding\n");
    // The sung colour goes to PrimaryColour and the text colour to SecondaryColour, the pair
    // karaoke tags switch between; the back colour gets alpha 0x80 and Bold is -1 for true.
    out += QStringLiteral("Style: Karaoke,%1,%2,%3,%4,%5,%6,%7,0,0,0,100,100,0,0,1,2,1,2,20,20,40,1\n\n")
               .arg(noCommas(st.fontName), QString::number(st.fontSize), assColour(st.sungColour),
                    assColour(st.textColour), assColour(st.outlineColour), assColour(st.backColour, 0x80),
                    QString::number(st.bold ? -1 : 0));
    out +=
        QStringLiteral("[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");
    // With sweep, \kf fills each syllable gradually over its duration; \k switches it at once.
    const QLatin1String tagOpen = options.sweep ? QLatin1String("{\\kf") : QLatin1String("{\\k");
    auto tag = [&](QString& text, uint64_t cs) {
        text += tagOpen;
        detail::appendNumber(text, cs);
        text += u'}';
    };
    // Each line appears up to kAssLeadInMs before its first syllable, not
    // before the line before it is sung; it stays until the next one appears.
    std::vector<uint32_t> shown(doc.lines.size());
    uint32_t prevEnd = 0;
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const LyricLine& line = doc.lines[i];
        uint32_t lead = 0;
        // The lead is the least of kAssLeadInMs, the begin itself (so no time goes below 0) and
        // the gap after the latest earlier end: a line at 10500 after ends up to 10000 appears at
        // most 500 ms early, an overlapping or empty line not at all.
        if (!line.isEmpty())
            lead = std::min({kAssLeadInMs, line.begin, line.begin > prevEnd ? line.begin - prevEnd : 0u});
        shown[i] = line.begin - lead;
        prevEnd = std::max(prevEnd, line.end);
    }
    const std::vector<uint32_t> ends = cueEnds(doc, &shown);
    for (size_t li = 0; li < doc.lines.size(); ++li) {
        const LyricLine& line = doc.lines[li];
        const uint64_t startCs = centis(shown[li]);
        uint64_t cursor = startCs;
        QString text;
        std::vector<std::pair<const LyricSyllable*, bool>> syl;
        detail::forEachSyllable(line,
                                [&](const LyricSyllable& s, bool spaceAfter) { syl.emplace_back(&s, spaceAfter); });
        for (size_t i = 0; i < syl.size(); ++i) {
            const LyricSyllable& s = *syl[i].first;
            // A syllable never starts before the cursor, so overlaps never run time backwards; a
            // later start first emits the pause, so a Dialogue shown at 100 cs whose first
            // syllable is at 130 opens with {\k30}.
            const uint64_t b = std::max(centis(s.begin), cursor);
            uint64_t e = centis(s.end);
            // The end is cut at the next syllable's begin and never falls before b: 120 to 150 cs
            // followed by a syllable at 140 gives {\k20}.
            if (i + 1 < syl.size()) e = std::min(e, centis(syl[i + 1].first->begin));
            e = std::max(e, b);
            // The lead-in and pauses between syllables are empty \k gaps.
            if (b > cursor) tag(text, b - cursor);
            tag(text, e - b);
            text += assText(s.text);
            if (syl[i].second) text += u' ';
            cursor = e;
        }
        // The end covers the last syllable and cueEnds' time and is at least one centisecond after
        // the start, so no Dialogue has zero length.
        const uint64_t endCs = std::max({cursor, centis(ends[li]), startCs + 1});
        out += QLatin1String("Dialogue: 0,");
        appendAssTime(out, startCs);
        out += u',';
        appendAssTime(out, endCs);
        out += QLatin1String(",Karaoke,,0,0,0,,");
        out += text;
        out += u'\n';
    }
    return out.toUtf8();
}

LyricDocument readAss(QByteArrayView bytes) {
    const QString text = detail::decodeText(bytes, "ASS");
    LyricDocument doc;
    detail::ReadLimits limits;
    QString section;
    QStringList format = defaultEventFormat();
    bool sawHeader = false;
    // Begin time to the indexes of stored lines with that begin, for spotting layer copies.
    QMultiHash<uint32_t, size_t> byBegin;
    int lineNo = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r') ++end;
        ++lineNo;
        const QStringView line = QStringView(text).sliced(start, end - start).trimmed();
        // CR LF is one break and one line for lineNo; a lone CR or LF also ends a line.
        start = end + (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n' ? 2 : 1);
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.sliced(1, line.size() - 2).toString().toLower();
            sawHeader = true;
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) continue;
        const QString key = line.first(colon).trimmed().toString().toLower();
        const QStringView value = line.sliced(colon + 1).trimmed();
        if (section == u"script info") {
            if (key == u"title") doc.meta.title = value.toString();
            continue;
        }
        if (section != u"events") continue;
        // A Format line replaces the whole layout and must name Start and End, end with Text and
        // have at most 64 fields, so the start and end lookups below always succeed.
        if (key == u"format") {
            format.clear();
            for (QStringView f : value.split(u',')) format << f.trimmed().toString().toLower();
            if (format.size() > 64 || !format.contains(QStringLiteral("start")) ||
                !format.contains(QStringLiteral("end")) || format.back() != u"text")
                throw UserError(
                    QStringLiteral("ASS, строка %1: в формате событий нет Start, End и Text в конце").arg(lineNo));
            continue;
        }
        if (key != u"dialogue") continue;  // Comment and other events
        // Only the last field (Text) may hold commas.
        QList<QStringView> fields;
        qsizetype pos = 0;
        // format.size() - 1 commas cut the fixed fields and the rest, commas included, is Text:
        // with ten fields nine commas are taken and "a,b" in the text stays whole.
        for (int f = 0; f + 1 < format.size(); ++f) {
            const qsizetype comma = value.indexOf(u',', pos);
            if (comma < 0) throw UserError(QStringLiteral("ASS, строка %1: в Dialogue слишком мало полей").arg(lineNo));
            fields << value.sliced(pos, comma - pos);
            pos = comma + 1;
        }
        fields << value.sliced(pos);
        const auto startMs = parseAssTime(fields[format.indexOf(QStringLiteral("start"))]);
        const auto endMs = parseAssTime(fields[format.indexOf(QStringLiteral("end"))]);
        if (!startMs || !endMs)
            throw UserError(QStringLiteral("ASS, строка %1: неверное время Start или End").arg(lineNo));
        LyricLine parsed = parseDialogueText(fields.back(), *startMs, std::max(*startMs, *endMs), lineNo);
        // The same line on another layer (an outline or a shadow of its own) is one line.
        bool seen = false;
        // Only stored lines with the same begin are compared; a copy that parses to an equal line
        // is dropped.
        for (auto it = byBegin.constFind(parsed.begin); it != byBegin.cend() && it.key() == parsed.begin && !seen; ++it)
            seen = doc.lines[*it] == parsed;
        if (seen) continue;
        byBegin.insert(parsed.begin, doc.lines.size());
        doc.lines.push_back(std::move(parsed));
        limits.addLine(doc.lines.back());
    }
    // No section header and no Dialogue means not ASS at all; sections without Dialogue get their
    // own error.
    if (!sawHeader && doc.lines.empty()) throw UserError(QStringLiteral("Это не файл ASS: нет разделов"));
    if (doc.lines.empty()) throw UserError(QStringLiteral("В файле ASS нет строк Dialogue"));
    detail::sortLines(doc);
    return doc;
}

}  // namespace lyricformats
