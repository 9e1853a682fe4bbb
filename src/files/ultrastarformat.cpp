// UltraStar TXT, the song file of singing games: a "#KEY:value" header, then
// one line per note in beats ("type start length pitch text"), "-" between
// display lines and "E" at the end.
#include "cp1251.h"
#include "lyricfile.h"
#include "lyricformats.h"
#include "lyricformatsutil.h"

#include <QList>
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace lyricformats {

namespace {

// The writer's tempo: 1500 "BPM" are 6000 beats a minute, a beat of 10 ms.
constexpr int kWriteBpm = 1500;
constexpr uint32_t kBeatMs = 60000 / (kWriteBpm * 4);

uint32_t beatOf(uint32_t ms, uint32_t gap) { return (ms - std::min(ms, gap) + kBeatMs / 2) / kBeatMs; }

void appendHeader(QString& out, const char* key, const QString& value) {
    if (value.isEmpty()) return;
    out += u'#';
    out += QLatin1String(key);
    out += u':';
    // A header value is one line.
    for (QChar c : value) out += (c == u'\r' || c == u'\n') ? QChar(u' ') : c;
    out += u'\n';
}

// Code page 1252 (Western): the bytes 0x80-0x9F of Windows, Latin-1 for the rest.
QString decodeCp1252(QByteArrayView bytes) {
    static const char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        out[i] = QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b));
    }
    return out;
}

// The text of an UltraStar file. UTF-8 (with or without a mark) when
// well-formed; else the code page its #ENCODING names; else code page 1251
// when the letters above ASCII dominate (Cyrillic words are made of them), code
// page 1252 when they are scattered among Latin letters (accents).
QString decodeUltraStar(QByteArrayView bytes) {
    detail::checkSize(bytes, "UltraStar");
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    if (bytes.size() >= 2 && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")))
        return detail::decodeText(bytes, "UltraStar");
    if (isWellFormedUtf8(bytes)) return QString::fromUtf8(bytes);
    const qsizetype enc = bytes.toByteArray().toUpper().indexOf("#ENCODING:");
    if (enc >= 0) {
        qsizetype end = enc + 10;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r') ++end;
        const QByteArray name = bytes.sliced(enc + 10, end - enc - 10).toByteArray().trimmed().toUpper();
        if (name == "CP1252" || name == "WINDOWS-1252" || name == "LATIN1" || name == "ISO-8859-1")
            return decodeCp1252(bytes);
        if (name == "CP1251" || name == "WINDOWS-1251") return cp1251::decode(bytes);
    }
    qsizetype high = 0, latin = 0;
    for (char c : bytes) {
        const uchar b = uchar(c);
        if (b >= 0xC0)
            ++high;
        else if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
            ++latin;
    }
    return high * 2 >= latin ? cp1251::decode(bytes) : decodeCp1252(bytes);
}

// A number of the header: digits with an optional decimal point or comma.
std::optional<double> headerNumber(QStringView v) {
    QString t = v.trimmed().toString();
    t.replace(u',', u'.');
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

// Reads an integer (an optional minus sign, at most 9 digits) at pos, after
// any spaces or tabs.
std::optional<int64_t> nextInt(QStringView s, qsizetype& pos) {
    while (pos < s.size() && (s[pos] == u' ' || s[pos] == u'\t')) ++pos;
    bool negative = false;
    if (pos < s.size() && s[pos] == u'-') {
        negative = true;
        ++pos;
    }
    int digits = 0;
    int64_t v = 0;
    while (pos < s.size() && s[pos].unicode() >= u'0' && s[pos].unicode() <= u'9') {
        if (++digits > 9) return std::nullopt;
        v = v * 10 + (s[pos].unicode() - u'0');
        ++pos;
    }
    if (digits == 0) return std::nullopt;
    return negative ? -v : v;
}

}  // namespace

QByteArray writeUltraStar(const LyricDocument& doc, const LyricWriteOptions& options) {
    uint32_t gap = 0;
    bool found = false;
    for (const LyricLine& l : doc.lines)
        if (!l.isEmpty() && (!found || l.begin < gap)) {
            gap = l.begin;
            found = true;
        }

    QString out;
    out += QLatin1String("#VERSION:1.1.0\n");
    appendHeader(out, "TITLE", doc.meta.title.isEmpty() ? QStringLiteral("Без названия") : doc.meta.title);
    appendHeader(out, "ARTIST", doc.meta.artist.isEmpty() ? QStringLiteral("Неизвестен") : doc.meta.artist);
    appendHeader(out, "MP3", options.audioFileName);
    appendHeader(out, "AUDIO", options.audioFileName);
    const QString language = languageOfText(doc);
    if (language == u"ru")
        appendHeader(out, "LANGUAGE", QStringLiteral("Russian"));
    else if (language == u"uk")
        appendHeader(out, "LANGUAGE", QStringLiteral("Ukrainian"));
    else if (language == u"en")
        appendHeader(out, "LANGUAGE", QStringLiteral("English"));
    out += QLatin1String("#BPM:");
    detail::appendNumber(out, kWriteBpm);
    out += QLatin1String("\n#GAP:");
    detail::appendNumber(out, gap);
    out += u'\n';

    // Lines in order of time; a line's notes never reach into the next line.
    std::vector<const LyricLine*> lines;
    for (const LyricLine& l : doc.lines)
        if (!l.isEmpty()) lines.push_back(&l);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine* a, const LyricLine* b) { return a->begin < b->begin; });

    // The pitches are given in document order; find each syllable's by address.
    std::vector<const LyricSyllable*> docOrder;
    for (const LyricLine& l : doc.lines)
        for (const LyricWord& w : l.words)
            for (const LyricSyllable& s : w.syllables) docOrder.push_back(&s);
    std::unordered_map<const LyricSyllable*, size_t> indexOf;
    if (!options.pitches.empty())
        for (size_t k = 0; k < docOrder.size(); ++k) indexOf.emplace(docOrder[k], k);
    auto pitchOf = [&](const LyricSyllable* s) -> std::optional<int> {
        const auto it = indexOf.find(s);
        return it != indexOf.end() && it->second < options.pitches.size() ? options.pitches[it->second] : std::nullopt;
    };

    int lastPitch = 0;
    for (size_t li = 0; li < lines.size(); ++li) {
        const LyricLine& line = *lines[li];
        std::vector<std::pair<const LyricSyllable*, bool>> syl;  // syllable, starts a word
        for (size_t w = 0; w < line.words.size(); ++w)
            for (size_t s = 0; s < line.words[w].syllables.size(); ++s)
                syl.emplace_back(&line.words[w].syllables[s], s == 0 && w > 0);
        const uint32_t nextLine = li + 1 < lines.size() ? beatOf(lines[li + 1]->begin, gap) : 0xFFFFFFFFu;
        uint32_t lineEndBeat = 0;
        for (size_t k = 0; k < syl.size(); ++k) {
            const LyricSyllable& s = *syl[k].first;
            const uint32_t start = beatOf(s.begin, gap);
            uint32_t end;
            if (k + 1 < syl.size()) {
                end = beatOf(syl[k + 1].first->begin, gap);
            } else {
                end = beatOf(std::max({s.end, line.end, s.begin}), gap);
                end = std::min(end, nextLine);
                if (end <= start && nextLine > start) end = start + 1;
            }
            const uint32_t length = end > start ? end - start : 0;
            lineEndBeat = std::max(lineEndBeat, start + length);
            std::optional<int> pitch = pitchOf(&s);
            if (pitch) lastPitch = *pitch;
            out += pitch ? u':' : u'F';
            out += u' ';
            detail::appendNumber(out, start);
            out += u' ';
            detail::appendNumber(out, length);
            out += u' ';
            out += QString::number(pitch ? *pitch : lastPitch);
            out += u' ';
            if (syl[k].second) out += u' ';
            for (QChar c : s.text) out += (c == u'\r' || c == u'\n') ? QChar(u' ') : c;
            out += u'\n';
        }
        if (li + 1 < lines.size()) {
            out += QLatin1String("- ");
            detail::appendNumber(out, std::min(lineEndBeat, nextLine));
            out += u'\n';
        }
    }
    out += QLatin1String("E\n");
    return out.toUtf8();
}

LyricDocument readUltraStar(QByteArrayView bytes) {
    const QString text = decodeUltraStar(bytes);
    const QList<QStringView> rows = QStringView(text).split(u'\n');

    LyricDocument doc;
    std::optional<double> bpm;
    double gapMs = 0;
    bool relative = false;
    bool header = true;
    bool otherSinger = false;  // inside the part of a singer after the first
    bool sawSecondSinger = false;
    int singerBlocks = 0;
    int64_t base = 0;  // relative files: the beat the current line counts from
    detail::ReadLimits limits;
    std::optional<detail::LineBuilder> builder;

    auto msOfBeat = [&](int64_t beat, qint64 lineNo) {
        const double ms = gapMs + double(beat) * 60000.0 / (*bpm * 4.0);
        if (!(ms >= 0) || ms > 4294967295.0)
            throw UserError(QStringLiteral("UltraStar, строка %1: время вне допустимого диапазона").arg(lineNo));
        return uint32_t(std::llround(ms));
    };
    auto finishLine = [&]() {
        if (!builder) return;
        if (builder->hasSyllables()) {
            LyricLine l = builder->take();
            limits.addLine(l);
            doc.lines.push_back(std::move(l));
        }
        builder.reset();
    };

    for (qsizetype i = 0; i < rows.size(); ++i) {
        const qint64 lineNo = i + 1;
        QStringView row = rows[i];
        if (row.endsWith(u'\r')) row.chop(1);
        if (row.trimmed().isEmpty()) continue;
        if (header && row.startsWith(u'#')) {
            const qsizetype colon = row.indexOf(u':');
            if (colon < 0) continue;
            const QString key = row.mid(1, colon - 1).trimmed().toString().toUpper();
            const QStringView value = row.mid(colon + 1).trimmed();
            if (key == u"TITLE")
                doc.meta.title = value.toString();
            else if (key == u"ARTIST")
                doc.meta.artist = value.toString();
            else if (key == u"BPM") {
                bpm = headerNumber(value);
                if (!bpm || *bpm <= 0 || *bpm > 100000)
                    throw UserError(QStringLiteral("UltraStar, строка %1: неверный #BPM").arg(lineNo));
            } else if (key == u"GAP") {
                const auto g = headerNumber(value);
                if (!g || std::fabs(*g) > 4294967295.0)
                    throw UserError(QStringLiteral("UltraStar, строка %1: неверный #GAP").arg(lineNo));
                gapMs = *g;
            } else if (key == u"RELATIVE") {
                relative = value.compare(u"yes", Qt::CaseInsensitive) == 0;
            }
            continue;
        }
        if (header) {
            header = false;
            if (!bpm) throw UserError(QStringLiteral("UltraStar: в заголовке нет #BPM"));
        }
        const QChar type = row.front();
        if (type == u'E') break;
        if (type == u'P') {
            const QStringView who = row.mid(1).trimmed();
            ++singerBlocks;
            finishLine();
            base = 0;
            otherSinger = !(who == u"1" || (singerBlocks == 1 && who != u"2"));
            if (otherSinger) sawSecondSinger = true;
            continue;
        }
        if (otherSinger) continue;
        if (type == u'-') {
            qsizetype pos = 1;
            const auto a = nextInt(row, pos);
            if (!a) throw UserError(QStringLiteral("UltraStar, строка %1: неверный перенос строки").arg(lineNo));
            const auto b = nextInt(row, pos);
            finishLine();
            if (relative) base += b ? *b : *a;
            continue;
        }
        if (type != u':' && type != u'*' && type != u'F' && type != u'R' && type != u'G')
            throw UserError(QStringLiteral("UltraStar, строка %1: непонятная строка").arg(lineNo));
        qsizetype pos = 1;
        const auto start = nextInt(row, pos);
        const auto length = nextInt(row, pos);
        const auto pitch = nextInt(row, pos);
        if (!start || !length || !pitch || *length < 0 || (pos < row.size() && row[pos] != u' ' && row[pos] != u'\t'))
            throw UserError(QStringLiteral("UltraStar, строка %1: неверная нота").arg(lineNo));
        // One separator, then the text (a space of its own starts a word).
        QStringView syllable = pos < row.size() ? row.mid(pos + 1) : QStringView();
        const uint32_t begin = msOfBeat(base + *start, lineNo);
        const uint32_t end = msOfBeat(base + *start + *length, lineNo);
        if (!builder) builder.emplace(begin);
        if (syllable.trimmed() == u"~" && builder->hasSyllables()) {
            builder->endLast(end);  // the syllable goes on to another note
            continue;
        }
        if (syllable.startsWith(u'~')) syllable = syllable.mid(1);
        builder->addSegment(syllable, begin, end);
    }
    finishLine();
    if (header && !bpm) throw UserError(QStringLiteral("UltraStar: в заголовке нет #BPM"));
    if (doc.lines.empty()) throw UserError(QStringLiteral("UltraStar: нет нот"));
    if (sawSecondSinger) doc.warnings << QStringLiteral("Дуэт: взята партия только первого исполнителя (P1)");
    detail::sortLines(doc);
    return doc;
}

}  // namespace lyricformats
