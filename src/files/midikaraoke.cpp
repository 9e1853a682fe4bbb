// MIDI karaoke files: a Standard MIDI File reader of its own (chunks, delta
// times, running status, meta events) that keeps only the tempo map and the
// text of the syllables.
#include "cp1251.h"
#include "lyricfile.h"
#include "lyricformats.h"
#include "lyricformatsutil.h"

#include <algorithm>
#include <map>

namespace lyricformats {

namespace {

struct TextEvent {
    // An absolute tick, summed from the track's delta times.
    uint64_t tick = 0;
    QByteArray bytes;
};

struct Track {
    std::vector<TextEvent> texts;   // meta FF 01
    std::vector<TextEvent> lyrics;  // meta FF 05
};

struct Tempo {
    uint64_t tick = 0;
    // 500000 µs per quarter note is the MIDI default tempo (120 beats a minute), used until a
    // tempo event says otherwise.
    uint32_t usPerQuarter = 500000;
};

// Every parse error throws, which ends the whole read; nothing partial is returned.
[[noreturn]] void fail(const QString& what) { throw UserError(QStringLiteral("MIDI: ") + what); }

// Cursor over the bytes of one chunk. Running past its end throws instead of returning a short
// result.
class Reader {
public:
    Reader(const uchar* p, size_t n) : p_(p), n_(n) {}
    bool atEnd() const { return pos_ >= n_; }
    size_t pos() const { return pos_; }
    uchar byte() {
        if (pos_ >= n_) fail(QStringLiteral("дорожка кончается посреди события"));
        return p_[pos_++];
    }
    // A variable-length quantity: at most four bytes (28 bits).
    uint32_t vlq() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uchar b = byte();
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return v;
        }
        fail(QStringLiteral("число переменной длины длиннее четырёх байт"));
    }
    QByteArrayView take(size_t len) {
        // Compared as len > n_ - pos_ so that pos_ + len cannot overflow. The returned view points
        // into the file bytes without copying.
        if (len > n_ - pos_) fail(QStringLiteral("событие выходит за конец своей дорожки"));
        const QByteArrayView v(reinterpret_cast<const char*>(p_ + pos_), qsizetype(len));
        pos_ += len;
        return v;
    }

private:
    const uchar* p_;
    size_t n_;
    size_t pos_ = 0;
};

uint32_t be32(const uchar* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The Reader is taken by value, so each track has its own cursor. Tempo events from every track go
// into one shared list. events counts across all tracks, so kMaxMidiEvents limits the whole file.
Track readTrack(Reader r, std::vector<Tempo>& tempi, int64_t& events) {
    Track t;
    uint64_t tick = 0;
    uchar status = 0;
    while (!r.atEnd()) {
        if (++events > kMaxMidiEvents) fail(QStringLiteral("больше %1 событий").arg(kMaxMidiEvents));
        tick += r.vlq();
        uchar b = r.byte();
        if (b == 0xFF) {
            const uchar type = r.byte();
            const QByteArrayView data = r.take(r.vlq());
            // End of track stops the read even when bytes remain in the chunk.
            if (type == 0x2F) break;  // end of track
            if (type == 0x51 && data.size() == 3) {
                const uint32_t us = uint32_t(uchar(data[0])) << 16 | uint32_t(uchar(data[1])) << 8 | uchar(data[2]);
                // A zero tempo is ignored; the previous tempo stays in force.
                if (us > 0) tempi.push_back(Tempo{tick, us});
            } else if (type == 0x01) {
                t.texts.push_back(TextEvent{tick, data.toByteArray()});
            } else if (type == 0x05) {
                t.lyrics.push_back(TextEvent{tick, data.toByteArray()});
            }
            status = 0;  // meta and system events cancel running status
            continue;
        }
        // SysEx events are skipped by their length and, like meta events, clear the running
        // status.
        if (b == 0xF0 || b == 0xF7) {
            r.take(r.vlq());
            status = 0;
            continue;
        }
        // A status byte replaces the running status. A data byte in that position reuses the last
        // status. Example: 90 3C 40 followed by 3C 00 reads as a second note-on.
        if (b & 0x80) {
            if (b >= 0xF0) fail(QStringLiteral("системное сообщение внутри дорожки"));
            status = b;
            b = r.byte();
        } else if (status == 0) {
            fail(QStringLiteral("байт данных без статуса"));
        }
        // b is the first data byte; program change and channel pressure have one.
        const uchar kind = status & 0xF0;
        // Every other channel message has a second data byte, which is read and dropped.
        if (kind != 0xC0 && kind != 0xD0) r.byte();
    }
    return t;
}

// Milliseconds of each tick through the tempo map.
class TempoMap {
public:
    TempoMap(std::vector<Tempo> tempi, uint16_t division) {
        // The sort is stable, so tempo changes at the same tick stay in file order. The loop below
        // then lets the later one win.
        std::stable_sort(tempi.begin(), tempi.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
        if (division & 0x8000) {
            // SMPTE: frames a second and ticks a frame; no tempo applies.
            const int fps = -int(int8_t(division >> 8));
            const int perFrame = division & 0xFF;
            if (fps <= 0 || perFrame == 0) fail(QStringLiteral("неверное деление времени"));
            smpteTicksPerSecond_ = double(fps == 29 ? 29.97 : fps) * perFrame;
            return;
        }
        if (division == 0) fail(QStringLiteral("неверное деление времени"));
        ppq_ = division;
        // Segments: from each change on, its tempo; the time where it starts.
        segments_.push_back(Segment{0, 500000, 0.0});
        for (const Tempo& t : tempi) {
            Segment& last = segments_.back();
            // Start of the new segment in µs. Example: ppq 480 at the default tempo with a change
            // at tick 960 gives 960*500000/480 = 1000000 µs.
            const double us = last.startUs + double(t.tick - last.tick) * last.usPerQuarter / ppq_;
            // A change at a segment's own tick overwrites its tempo instead of adding a segment of
            // zero length.
            if (t.tick == last.tick)
                last.usPerQuarter = t.usPerQuarter;
            else
                segments_.push_back(Segment{t.tick, t.usPerQuarter, us});
        }
    }
    // upper_bound finds the first segment starting after tick; the one before it holds tick.
    // Segment 0 starts at tick 0, so it - 1 is always valid. Example: with a change to 250000 at
    // tick 960, tick 1440 gives (1000000 + 480*250000/480)/1000 = 1250 ms.
    double ms(uint64_t tick) const {
        if (smpteTicksPerSecond_ > 0) return double(tick) * 1000.0 / smpteTicksPerSecond_;
        auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                                   [](uint64_t t, const Segment& s) { return t < s.tick; });
        const Segment& s = *(it - 1);
        return (s.startUs + double(tick - s.tick) * s.usPerQuarter / ppq_) / 1000.0;
    }

private:
    struct Segment {
        uint64_t tick;
        uint32_t usPerQuarter;
        double startUs;
    };
    std::vector<Segment> segments_;
    double ppq_ = 480;
    double smpteTicksPerSecond_ = 0;
};

// The syllables of a karaoke text event: "@" lines are headers, "\" starts a
// page and "/" a line. Pages become lines too.
int syllableCount(const std::vector<TextEvent>& events, bool karaoke) {
    // In the FF 01 list, "@" events are headers and are not counted as syllables.
    int n = 0;
    for (const TextEvent& e : events)
        if (!(karaoke && e.bytes.startsWith('@'))) ++n;
    return n;
}

}  // namespace

LyricDocument readMidiKaraoke(QByteArrayView bytes) {
    detail::checkSize(bytes, "MIDI");
    const auto* p = reinterpret_cast<const uchar*>(bytes.data());
    const size_t n = size_t(bytes.size());
    // 14 bytes is the 8-byte chunk head plus the 6 header bytes read here.
    if (n < 14 || !bytes.startsWith("MThd")) fail(QStringLiteral("это не файл MIDI"));
    const uint32_t headerLen = be32(p + 4);
    if (headerLen < 6 || headerLen > n - 8) fail(QStringLiteral("неверный блок заголовка"));
    // The division is the last of the three header words, at bytes 12 and 13.
    const uint16_t division = uint16_t(p[12] << 8 | p[13]);

    std::vector<Tempo> tempi;
    std::vector<Track> tracks;
    int64_t events = 0;
    size_t pos = 8 + headerLen;
    // Chunks that are not MTrk are skipped by length. Fewer than 8 bytes at the end are ignored.
    while (pos + 8 <= n) {
        const uint32_t len = be32(p + pos + 4);
        if (len > n - pos - 8) fail(QStringLiteral("блок выходит за конец файла"));
        if (std::equal(p + pos, p + pos + 4, "MTrk"))
            tracks.push_back(readTrack(Reader(p + pos + 8, len), tempi, events));
        pos += 8 + size_t(len);
    }
    if (tracks.empty()) fail(QStringLiteral("нет дорожек"));
    const TempoMap map(std::move(tempi), division);

    // The track and kind that hold the most syllables.
    const std::vector<TextEvent>* best = nullptr;
    bool karaoke = false;
    int bestCount = 0;
    for (const Track& t : tracks) {
        const int k = syllableCount(t.texts, true), l = syllableCount(t.lyrics, false);
        // The comparison is strict, so a tie keeps the earlier track, and within a track keeps the
        // FF 01 list over FF 05.
        if (k > bestCount) best = &t.texts, karaoke = true, bestCount = k;
        if (l > bestCount) best = &t.lyrics, karaoke = false, bestCount = l;
    }
    if (!best) fail(QStringLiteral("в файле нет текста песни"));

    // One code page for the whole text: UTF-8 when all of it is well-formed.
    QByteArray all;
    for (const Track& t : tracks)
        for (const auto* list : {&t.texts, &t.lyrics})
            for (const TextEvent& e : *list) all += e.bytes;
    // Every text and lyric event is checked together, so all of them, the title included, are
    // decoded the same way.
    const bool utf8 = isWellFormedUtf8(all);
    auto decode = [&](const QByteArray& b) { return utf8 ? QString::fromUtf8(b) : cp1251::decode(b); };

    LyricDocument doc;
    detail::ReadLimits limits;
    std::optional<detail::LineBuilder> builder;
    // A line is added only when it has syllables; the builder is reset in every case.
    auto finish = [&]() {
        if (builder && builder->hasSyllables()) {
            LyricLine l = builder->take();
            limits.addLine(l);
            doc.lines.push_back(std::move(l));
        }
        builder.reset();
    };
    // The title is the first "@T" text event in any track, minus those two letters.
    for (const Track& t : tracks)
        for (const TextEvent& e : t.texts)
            if (e.bytes.startsWith("@T") && doc.meta.title.isEmpty()) doc.meta.title = decode(e.bytes.mid(2)).trimmed();

    // True at the start, so the first syllable opens a line.
    bool breakNext = true;
    for (const TextEvent& e : *best) {
        if (karaoke && e.bytes.startsWith('@')) continue;
        const double ms = map.ms(e.tick);
        if (ms > 4294967295.0) fail(QStringLiteral("событие позже 32-битного диапазона времени"));
        // Rounded to the nearest millisecond.
        const uint32_t at = uint32_t(ms + 0.5);
        QString text = decode(e.bytes);
        text.remove(QChar(0));
        bool newLine = breakNext;
        breakNext = false;
        // In FF 01 text a leading "\" or "/" breaks before the syllable. In FF 05 lyrics leading
        // CR/LF breaks before it and trailing CR/LF after it. Example: "la\r" adds "la", and the
        // next event opens a new line.
        if (karaoke) {
            if (text.startsWith(u'\\') || text.startsWith(u'/')) {
                newLine = true;
                text.remove(0, 1);
            }
        } else {
            while (!text.isEmpty() && (text.front() == u'\r' || text.front() == u'\n')) {
                newLine = true;
                text.remove(0, 1);
            }
            while (!text.isEmpty() && (text.back() == u'\r' || text.back() == u'\n')) {
                breakNext = true;
                text.chop(1);
            }
        }
        // Only a builder that holds syllables is closed, so repeated breaks give no empty lines.
        if (newLine && builder && builder->hasSyllables()) finish();
        if (!builder) builder.emplace(at);
        // An event left empty after its marks are removed adds no syllable, but its break still
        // counts.
        if (text.isEmpty()) continue;
        // Start and end are both the event time; each syllable gets no duration here.
        builder->addSegment(text, at, at);
    }
    finish();
    if (doc.lines.empty()) fail(QStringLiteral("в файле нет текста песни"));
    detail::sortLines(doc);
    return doc;
}

}  // namespace lyricformats
