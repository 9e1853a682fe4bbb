// The lines -> words -> syllables model, its way from and back to the lyric
// timeline, and the helpers the format readers and writers share.
#include "lyricfile.h"
#include "lyricformats.h"
#include "lyricformatsutil.h"
#include "lyrictimeline.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>

#ifndef QUINDO_VERSION
// The version text buildVersion returns; without a definition from the build it is "0".
#define QUINDO_VERSION "0"
#endif

namespace lyricformats {

// Syllables of a word are joined with no separator and words with one space, so words {"hel","lo"}
// and {"world"} give "hello world"; a line without words gives an empty string.
QString LyricLine::text() const {
    QString out;
    for (size_t w = 0; w < words.size(); ++w) {
        if (w > 0) out += u' ';
        for (const LyricSyllable& s : words[w].syllables) out += s.text;
    }
    return out;
}

// Adds up the syllables of every word; a word without syllables adds nothing.
int LyricLine::syllableCount() const {
    int n = 0;
    for (const LyricWord& w : words) n += int(w.syllables.size());
    return n;
}

int LyricDocument::syllableCount() const {
    int n = 0;
    for (const LyricLine& l : lines) n += l.syllableCount();
    return n;
}

namespace {

// A leading '/' or '\' on a timeline entry marks the start of a new line; documentFromTimeline
// strips it from the text.
bool isMark(QChar c) { return c == u'/' || c == u'\\'; }

}  // namespace

// Walks the entries in timeline order, feeding each one to a LineBuilder as a segment and closing
// the line at every marked entry after the first. An empty timeline gives a document without
// lines; any other gives at least one, since the last line is always pushed.
LyricDocument documentFromTimeline(const LyricTimeline& timeline) {
    LyricDocument doc;
    if (timeline.isEmpty()) return doc;
    // The end times the preview and the end-time pass would give.
    LyricTimeline ends = timeline;
    // Runs on a copy, so the caller's timeline keeps the end times it had; the copy only supplies
    // ends for entries that lack their own.
    ends.calcEndTimes(true);
    const int n = timeline.countLyric();
    detail::LineBuilder builder(timeline[0].timeBeg);
    for (int i = 0; i < n; ++i) {
        const TMyLyric& e = timeline[i];
        QStringView text = e.lyric;
        const bool mark = !text.isEmpty() && isMark(text.front());
        if (mark) text = text.mid(1);
        // The i > 0 test keeps a marked first entry from pushing an empty line before it.
        if (mark && i > 0) {
            doc.lines.push_back(builder.take());
            builder = detail::LineBuilder(e.timeBeg);
        }
        // An end later than the start is kept as written; an end of 0 or one not after the start
        // falls back to the computed one. For example, start 1000 and end 0 takes ends[i].timeEnd.
        uint32_t end = e.timeEnd > e.timeBeg ? e.timeEnd : ends[i].timeEnd;
        // Guards against a computed end before the start, so every segment has end >= begin.
        end = std::max(end, e.timeBeg);
        builder.addSegment(text, e.timeBeg, end);
    }
    doc.lines.push_back(builder.take());
    return doc;
}

namespace {

// "mm:ss.cc text" of a line left out of a timeline.
QString droppedLineNote(const LyricLine& l) {
    // For example, cs = 12345 gives 12345 / 6000 = 2 minutes, 123 % 60 = 3 seconds and 45
    // hundredths, "02:03.45"; minutes are not wrapped at 60 and 2 is only the minimum width.
    const uint64_t cs = detail::centis(l.begin);
    return QStringLiteral("%1:%2.%3 %4")
        .arg(cs / 6000, 2, 10, QLatin1Char('0'))
        .arg(cs / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(cs % 100, 2, 10, QLatin1Char('0'))
        .arg(l.text());
}

// Compares start and word contents only; the line ends may differ.
bool sameLine(const LyricLine& a, const LyricLine& b) { return a.begin == b.begin && a.words == b.words; }

}  // namespace

// Lines are placed in order of start, each as timeline entries: an empty line as one "/" entry, a
// line with text as one entry per syllable with "/" before the first. A line starting at or before
// the last entry taken is skipped and, unless it is empty or repeats a line taken at that time,
// noted in dropped, which may be null.
LyricTimeline timelineFromDocument(const LyricDocument& doc, QStringList* dropped) {
    std::vector<const LyricLine*> order;
    order.reserve(doc.lines.size());
    for (const LyricLine& l : doc.lines) order.push_back(&l);
    // Sorts pointers, leaving doc untouched; stable, so of lines with equal starts the one earlier
    // in the document is placed and the later ones are skipped.
    std::stable_sort(order.begin(), order.end(),
                     [](const LyricLine* a, const LyricLine* b) { return a->begin < b->begin; });
    LyricTimeline tl;
    // The lines taken that start at the latest start so far (for equal lines).
    std::vector<const LyricLine*> atLatest;
    for (const LyricLine* l : order) {
        // Starts must rise from entry to entry: a line that begins at or before
        // the last start taken cannot be placed without moving it.
        // An empty line gives way to a line with text at its time.
        if (!l->isEmpty() && !tl.isEmpty() && tl.arrLyric.back().lyric == u"/" &&
            l->begin == tl.arrLyric.back().timeBeg)
            tl.arrLyric.pop_back();
        // The comparison is against the last entry, which is the last syllable of the line before,
        // not its start. With syllables at 1000 and 1500, a line at 1200 or at 1500 is skipped,
        // but one at 1501 is placed.
        if (!tl.isEmpty() && l->begin <= tl.arrLyric.back().timeBeg) {
            bool duplicate = false;
            // Only lines taken at the latest start are checked, so an exact repeat there is
            // skipped silently instead of being reported.
            for (const LyricLine* t : atLatest) duplicate = duplicate || sameLine(*t, *l);
            if (!duplicate && !l->isEmpty() && dropped) dropped->append(droppedLineNote(*l));
            continue;
        }
        // atLatest keeps just the lines sharing the latest start taken; a later start empties it
        // first.
        if (!atLatest.empty() && atLatest.front()->begin != l->begin) atLatest.clear();
        atLatest.push_back(l);
        if (l->isEmpty()) {
            tl.appendLyric(QStringLiteral("/"), l->begin, std::max(l->begin, l->end));
            continue;
        }
        bool first = true;
        detail::forEachSyllable(*l, [&](const LyricSyllable& s, bool spaceAfter) {
            QString text = s.text;
            // This "/" is the mark documentFromTimeline reads back as a line start.
            if (first) text.prepend(u'/');
            if (spaceAfter) text += u' ';
            first = false;
            tl.appendLyric(text, s.begin, std::max(s.begin, s.end));
        });
    }
    // An end at or after the next start would push that start later in the
    // end-time pass; the start is what the file says, so the end gives way.
    for (int i = 0; i + 1 < tl.countLyric(); ++i) {
        TMyLyric& e = tl[i];
        const uint32_t next = tl[i + 1].timeBeg;
        // For example, an entry 1000–2000 followed by a start at 1800 gets end 1799; zero-length
        // entries (end == begin) are left as they are, and a next start not above this one gives
        // end = begin.
        if (e.timeEnd >= next && e.timeEnd > e.timeBeg) e.timeEnd = next > e.timeBeg ? next - 1 : e.timeBeg;
    }
    tl.calcEndTimes(false);
    return tl;
}

// Gives one end per line, aligned with doc.lines. An empty line keeps its own end; a line with
// text ends when the next line is shown or kCueHoldMs after its last syllable's start, whichever
// is earlier, but never before its own end. shownFrom[i], where present, replaces line i's start
// as the moment it appears.
std::vector<uint32_t> cueEnds(const LyricDocument& doc, const std::vector<uint32_t>* shownFrom) {
    const size_t n = doc.lines.size();
    auto shown = [&](size_t i) { return shownFrom && i < shownFrom->size() ? (*shownFrom)[i] : doc.lines[i].begin; };
    std::vector<uint32_t> out(n);
    // The next line that appears after this one starts (lines come in order of begin).
    size_t next = 0;
    for (size_t i = 0; i < n; ++i) {
        const LyricLine& l = doc.lines[i];
        // The own end is at least begin + 1, so each cue has length; a start of 0xFFFFFFFF is kept
        // as is because + 1 would wrap to 0.
        const uint32_t own = l.begin == 0xFFFFFFFFu ? l.begin : std::max(l.end, l.begin + 1);
        if (l.isEmpty()) {
            out[i] = own;
            continue;
        }
        // next only moves forward, since starts rise; it skips every line shown at or before this
        // line's start.
        next = std::max(next, i + 1);
        while (next < n && shown(next) <= l.begin) ++next;
        // Computed in 64 bits so that adding the hold to a start near the top of uint32 cannot
        // wrap.
        const uint64_t hold = uint64_t(std::max(l.words.back().syllables.back().begin, l.begin)) + kCueHoldMs;
        // For example, a last syllable at 3000 and a next line shown at 3500 give min(3500, 3000 +
        // kCueHoldMs); after the last text line only the hold counts.
        uint64_t end = next < n ? std::min<uint64_t>(shown(next), hold) : hold;
        end = std::min<uint64_t>(end, 0xFFFFFFFFull);
        // Taking the larger keeps a line whose own end runs past the next line's appearance at its
        // own end.
        out[i] = std::max(own, uint32_t(end));
    }
    return out;
}

// Merges each word into one syllable running from its first syllable's begin to its last one's
// end, with the texts joined: "hel" 100–300 and "lo" 300–600 become "hello" 100–600. Words without
// syllables are dropped. Only meta and lines are carried over, so warnings start empty.
LyricDocument wordsOnly(const LyricDocument& doc) {
    LyricDocument out;
    out.meta = doc.meta;
    out.lines.reserve(doc.lines.size());
    for (const LyricLine& l : doc.lines) {
        LyricLine line;
        line.begin = l.begin;
        line.end = l.end;
        for (const LyricWord& w : l.words) {
            if (w.syllables.empty()) continue;
            LyricSyllable s;
            s.begin = w.syllables.front().begin;
            s.end = w.syllables.back().end;
            for (const LyricSyllable& p : w.syllables) s.text += p.text;
            line.words.push_back(LyricWord{{s}});
        }
        out.lines.push_back(std::move(line));
    }
    return out;
}

// Matches ignore case; the names are the ones formatName returns, so formatFromName(formatName(f))
// gives back f for each format.
std::optional<LyricFormat> formatFromName(const QString& name) {
    const QString n = name.toLower();
    if (n == u"lrc") return LyricFormat::Lrc;
    if (n == u"elrc") return LyricFormat::Elrc;
    if (n == u"ass") return LyricFormat::Ass;
    if (n == u"ttml") return LyricFormat::Ttml;
    if (n == u"vtt") return LyricFormat::Vtt;
    if (n == u"srt") return LyricFormat::Srt;
    if (n == u"ultrastar") return LyricFormat::UltraStar;
    if (n == u"midi") return LyricFormat::Midi;
    return std::nullopt;
}

// Goes by the extension alone: .txt gives nullopt, since UltraStar is told by content, and Elrc
// never comes out, because .lrc counts as Lrc.
std::optional<LyricFormat> formatFromFileName(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == u"lrc") return LyricFormat::Lrc;
    if (ext == u"ass" || ext == u"ssa") return LyricFormat::Ass;
    if (ext == u"ttml" || ext == u"xml") return LyricFormat::Ttml;
    if (ext == u"vtt") return LyricFormat::Vtt;
    if (ext == u"srt") return LyricFormat::Srt;
    if (ext == u"kar" || ext == u"mid" || ext == u"midi") return LyricFormat::Midi;
    return std::nullopt;
}

// "MThd" is tested at the very start, before the UTF-8 byte order mark is skipped. Otherwise,
// after the mark and leading white space, the text must begin with '#' followed by one of the
// UltraStar header keys, compared in upper case so "#bpm:" matches. Anything else, LRC included,
// gives nullopt.
std::optional<LyricFormat> formatFromContent(QByteArrayView head) {
    if (head.startsWith("MThd")) return LyricFormat::Midi;
    if (head.startsWith("\xEF\xBB\xBF")) head = head.sliced(3);
    qsizetype i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n')) ++i;
    if (i >= head.size() || head[i] != '#') return std::nullopt;
    static const char* const kKeys[] = {
        "TITLE:",    "ARTIST:", "BPM:",     "GAP:",     "MP3:",   "AUDIO:", "VERSION:", "ENCODING:",
        "LANGUAGE:", "GENRE:",  "EDITION:", "CREATOR:", "COVER:", "VIDEO:", "YEAR:",    "RELATIVE:"};
    // Takes at most 10 bytes after '#', fewer near the end of head; the longest key has 9
    // characters. A '#' as the last byte leaves an empty key that matches nothing.
    const QByteArray key = head.sliced(i + 1, std::min<qsizetype>(10, head.size() - i - 1)).toByteArray().toUpper();
    for (const char* k : kKeys)
        if (key.startsWith(k)) return LyricFormat::UltraStar;
    return std::nullopt;
}

// MIDI is the only format without a writer; writeLyrics gives empty bytes for it.
bool formatIsWritable(LyricFormat format) { return format != LyricFormat::Midi; }
QString formatName(LyricFormat format) {
    switch (format) {
    case LyricFormat::Lrc: return QStringLiteral("lrc");
    case LyricFormat::Elrc: return QStringLiteral("elrc");
    case LyricFormat::Ass: return QStringLiteral("ass");
    case LyricFormat::Ttml: return QStringLiteral("ttml");
    case LyricFormat::Vtt: return QStringLiteral("vtt");
    case LyricFormat::Srt: return QStringLiteral("srt");
    case LyricFormat::UltraStar: return QStringLiteral("ultrastar");
    case LyricFormat::Midi: return QStringLiteral("midi");
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

// Elrc shares ".lrc" with Lrc and UltraStar writes ".txt"; the rest use their names, so Srt gives
// ".srt".
QString formatExtension(LyricFormat format) {
    if (format == LyricFormat::Elrc) return QStringLiteral(".lrc");
    if (format == LyricFormat::UltraStar) return QStringLiteral(".txt");
    if (format == LyricFormat::Midi) return QStringLiteral(".kar");
    return u'.' + formatName(format);
}

// The time step in ms each format keeps: 10 for LRC, Enhanced LRC, ASS and UltraStar, 1 for the
// rest.
int formatPrecisionMs(LyricFormat format) {
    return format == LyricFormat::Lrc || format == LyricFormat::Elrc || format == LyricFormat::Ass ||
                   format == LyricFormat::UltraStar
               ? 10
               : 1;
}

// LRC and SRT carry times for whole lines only.
bool formatHasSyllableTimes(LyricFormat format) { return format != LyricFormat::Lrc && format != LyricFormat::Srt; }

QByteArray writeLyrics(const LyricDocument& doc, LyricFormat format, const LyricWriteOptions& options) {
    switch (format) {
    case LyricFormat::Lrc: return writeLrc(doc, options);
    case LyricFormat::Elrc: return writeElrc(doc, options);
    case LyricFormat::Ass: return writeAss(doc, options);
    case LyricFormat::Ttml: return writeTtml(doc, options);
    case LyricFormat::Vtt: return writeVtt(doc, options);
    case LyricFormat::Srt: return writeSrt(doc, options);
    case LyricFormat::UltraStar: return writeUltraStar(doc, options);
    case LyricFormat::Midi: return QByteArray();
    }
    return QByteArray();
}

// Both LRC variants go to the same reader, which is why the import filters list only one of them.
LyricDocument readLyrics(QByteArrayView bytes, LyricFormat format) {
    switch (format) {
    case LyricFormat::Lrc:
    case LyricFormat::Elrc: return readLrc(bytes);
    case LyricFormat::Ass: return readAss(bytes);
    case LyricFormat::Ttml: return readTtml(bytes);
    case LyricFormat::Vtt: return readVtt(bytes);
    case LyricFormat::Srt: return readSrt(bytes);
    case LyricFormat::UltraStar: return readUltraStar(bytes);
    case LyricFormat::Midi: return readMidiKaraoke(bytes);
    }
    return LyricDocument();
}

// Counts letters by script over all syllable text and returns the tag of the script with the most
// letters. Ties go to the script earlier in Script, because only a strictly higher count wins. For
// example, 10 kana and 30 Han become 40 kana, giving "ja". Text with no counted letters gives
// "ru".
QString languageOfText(const LyricDocument& doc) {
    enum Script {
        Cyrillic,
        Latin,
        Kana,
        Han,
        Hangul,
        Greek,
        Hebrew,
        Arabic,
        Thai,
        Devanagari,
        Georgian,
        Armenian,
        Count
    };
    // Indexed by Script, so the order of tags must follow the enum.
    static const char* const tags[Count] = {"ru", "en", "ja", "zh", "ko", "el", "he", "ar", "th", "hi", "ka", "hy"};
    int letters[Count] = {};
    bool ukrainian = false;
    for (const LyricLine& l : doc.lines)
        for (const LyricWord& w : l.words)
            for (const LyricSyllable& s : w.syllables)
                for (QChar c : s.text) {
                    // Works on UTF-16 code units, so characters outside the Basic Multilingual
                    // Plane fall in no range and are not counted.
                    const char16_t u = c.unicode();
                    if (u >= 0x0400 && u <= 0x04FF) {
                        ++letters[Cyrillic];
                        // і ї є ґ (and capitals) are not Russian letters
                        if (u == 0x0456 || u == 0x0457 || u == 0x0454 || u == 0x0491 || u == 0x0406 || u == 0x0407 ||
                            u == 0x0404 || u == 0x0490)
                            ukrainian = true;
                    } else if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                               (u >= 0x00C0 && u <= 0x024F && u != 0x00D7 && u != 0x00F7)) {
                        ++letters[Latin];
                    } else if ((u >= 0x3041 && u <= 0x30FF && u != 0x30FB) || (u >= 0x31F0 && u <= 0x31FF) ||
                               (u >= 0xFF66 && u <= 0xFF9D)) {
                        ++letters[Kana];
                    } else if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) ||
                               (u >= 0xF900 && u <= 0xFAFF)) {
                        ++letters[Han];
                    } else if ((u >= 0xAC00 && u <= 0xD7A3) || (u >= 0x1100 && u <= 0x11FF) ||
                               (u >= 0x3130 && u <= 0x318F)) {
                        ++letters[Hangul];
                    } else if (u >= 0x0370 && u <= 0x03FF) {
                        ++letters[Greek];
                    } else if (u >= 0x0590 && u <= 0x05FF) {
                        ++letters[Hebrew];
                    } else if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0x0750 && u <= 0x077F)) {
                        ++letters[Arabic];
                    } else if (u >= 0x0E00 && u <= 0x0E7F) {
                        ++letters[Thai];
                    } else if (u >= 0x0900 && u <= 0x097F) {
                        ++letters[Devanagari];
                    } else if (u >= 0x10A0 && u <= 0x10FF) {
                        ++letters[Georgian];
                    } else if (u >= 0x0530 && u <= 0x058F) {
                        ++letters[Armenian];
                    }
                }
    // Japanese writes kanji between kana: Han letters with any kana are Japanese.
    if (letters[Kana] > 0) {
        letters[Kana] += letters[Han];
        letters[Han] = 0;
    }
    int best = -1;
    for (int i = 0; i < Count; ++i)
        if (letters[i] > 0 && (best < 0 || letters[i] > letters[best])) best = i;
    if (best < 0) return QStringLiteral("ru");
    // Any one of the listed letters turns Cyrillic into "uk", however few there are.
    if (best == Cyrillic && ukrainian) return QStringLiteral("uk");
    return QLatin1String(tags[best]);
}

namespace detail {

namespace {

// Besides the ASCII white space, the no-break space also counts as a separator.
bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0xA0); }

}  // namespace

// latest_ takes the largest time seen, even from all-space pieces, so take() ends the line after
// it. White space before the text closes the open word, text is added as a syllable of the open
// word or of a new one, and white space after closes the word. For example, "hel", "lo " and
// "world" give the words hello (two syllables) and world. An all-space piece closes the word; an
// empty piece changes nothing.
void LineBuilder::addSegment(QStringView text, uint32_t begin, uint32_t end) {
    latest_ = std::max({latest_, begin, end});
    qsizetype a = 0, b = text.size();
    while (a < b && isSpace(text[a])) ++a;
    while (b > a && isSpace(text[b - 1])) --b;
    if (a > 0) wordOpen_ = false;
    if (a < b) {
        // Runs of white space inside a piece become one space.
        QString core;
        core.reserve(b - a);
        bool space = false;
        for (qsizetype i = a; i < b; ++i) {
            if (isSpace(text[i])) {
                space = true;
                continue;
            }
            if (space) core += u' ';
            space = false;
            core += text[i];
        }
        // Each word is created here together with its first syllable, so a word never stays empty,
        // which take() relies on.
        if (!wordOpen_) line_.words.emplace_back();
        line_.words.back().syllables.push_back(LyricSyllable{core, begin, std::max(begin, end)});
        wordOpen_ = true;
    }
    if (b < text.size()) wordOpen_ = false;
}

// Moves the last syllable's end only to a time after its begin; latest_ rises even when there is
// no syllable.
void LineBuilder::endLast(uint32_t end) {
    latest_ = std::max(latest_, end);
    if (line_.words.empty()) return;
    LyricSyllable& s = line_.words.back().syllables.back();
    if (end > s.begin) s.end = end;
}

// The start comes from the first syllable when there is one; otherwise the line keeps the start it
// already had. The end is the largest of start, latest_ and lineEnd. The builder is then reset,
// ready for the next line.
LyricLine LineBuilder::take(std::optional<uint32_t> lineEnd) {
    if (!line_.words.empty()) line_.begin = line_.words.front().syllables.front().begin;
    line_.end = std::max({line_.begin, latest_, lineEnd.value_or(0)});
    LyricLine out = std::move(line_);
    line_ = LyricLine();
    wordOpen_ = false;
    return out;
}

// Going past either limit, the line count too, throws the same tooManySyllables error.
void ReadLimits::addLine(const LyricLine& line) {
    if (++lines_ > kMaxLyricLines) throw UserError::tooManySyllables();
    // A line without syllables still takes an entry of the timeline.
    syllables_ += std::max(1, int(line.syllableCount()));
    if (syllables_ > kMaxLyricSyllables) throw UserError::tooManySyllables();
}

// Throws a UserError naming the format and the byte limit.
void checkSize(QByteArrayView bytes, const char* formatName) {
    if (bytes.size() > kMaxLyricFormatBytes)
        throw UserError(
            QStringLiteral("Файл %1 больше %2 байт").arg(QLatin1String(formatName)).arg(kMaxLyricFormatBytes));
}

// A UTF-16 byte order mark picks little- or big-endian decoding with the mark dropped. A UTF-8
// mark is dropped, and the remaining bytes are decoded as UTF-8 when well formed, else by the
// fallback. The size check comes first, so an oversized file throws before any decoding.
QString decodeText(QByteArrayView bytes, const char* formatName) {
    checkSize(bytes, formatName);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    if (n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF))) {
        QStringDecoder dec(s[0] == 0xFF ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return dec.decode(bytes.sliced(2));
    }
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) bytes = bytes.sliced(3);
    if (isWellFormedUtf8(bytes)) return QString::fromUtf8(bytes);
    return decodeTextFileBytes(bytes);  // code page 1251 (up to a zero byte)
}

// Stable, so lines with equal starts keep their order in the file.
void sortLines(LyricDocument& doc) {
    std::stable_sort(doc.lines.begin(), doc.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.begin < b.begin; });
}

// Digits are collected least significant first and written out reversed, zero-padded to width,
// with padding capped at 20 positions. For example, 7 with width 3 gives "007", and 12345 with
// width 2 gives "12345", since the number is never cut; 0 gives "0" because of the do-while.
void appendNumber(QString& out, uint64_t v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n < width && n < 20) buf[n++] = '0';
    while (n > 0) out += QLatin1Char(buf[--n]);
}

// Writes hh:mm:ss, the separator, then milliseconds; hours are not wrapped. For example, 3723004
// gives 01:02:03 then 004.
void appendClockMs(QString& out, uint32_t ms, QChar sep) {
    appendNumber(out, ms / 3600000, 2);
    out += u':';
    appendNumber(out, ms / 60000 % 60, 2);
    out += u':';
    appendNumber(out, ms / 1000 % 60, 2);
    out += sep;
    appendNumber(out, ms % 1000, 3);
}

QString clockMs(uint32_t ms, QChar sep) {
    QString out;
    appendClockMs(out, ms, sep);
    return out;
}

// Values above the uint32 range (about 49.7 days in ms) throw a UserError naming what and lineNo.
uint32_t checkedMs(uint64_t ms, const char* what, qint64 lineNo) {
    if (ms > 0xFFFFFFFFull)
        throw UserError(
            QStringLiteral("%1, строка %2: время вне допустимого диапазона").arg(QLatin1String(what)).arg(lineNo));
    return uint32_t(ms);
}

QString buildVersion() { return QStringLiteral(QUINDO_VERSION); }

}  // namespace detail

}  // namespace lyricformats
