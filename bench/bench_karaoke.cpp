// Singing-game and player formats: the singer's pitch per syllable on
// generated songs (the generator's notes are the truth), write and read times
// of a 10 000-syllable song in UltraStar, MIDI and SYLT, and F5 on a 100 MB
// MP3 with both tags against cp + sync of the same file.
#include "benchutil.h"
#include "fileio.h"
#include "id3lyrics.h"
#include "lyricfile.h"
#include "lyricformats.h"
#include "lyrictimeline.h"
#include "songlyrictags.h"
#include "sungmelody.h"
#include "syllablepitch.h"
#include "vocalfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include <unistd.h>

using namespace lyricformats;

namespace {

void pitchAccuracy() {
    struct Run {
        const char* name;
        int lowest, highest;
        bool mp3;
    };
    const Run runs[] = {{"low_voice", -17, 2, false}, {"high_voice", -5, 14, false}, {"high_voice_mp3", -5, 14, true}};
    for (const Run& r : runs) {
        size_t exact = 0, within = 0, total = 0, none = 0;
        for (uint32_t seed = 11; seed < 14; ++seed) {
            vocalfix::MelodyOptions o;
            o.seed = seed;
            o.seconds = 30;
            o.lowest = r.lowest;
            o.highest = r.highest;
            const vocalfix::Melody m = vocalfix::makeMelody(o);
            std::vector<vocal::PitchSpan> spans;
            for (const auto& n : m.notes) spans.push_back({n.beginMs, n.endMs});
            std::vector<std::optional<int>> found;
            bool ok;
            if (r.mp3) {
                const QByteArray minus = vocalfix::lameEncode(vocalfix::wavBytes(m.minus, m.rate), {"-V2"});
                const QByteArray plus = vocalfix::lameEncode(vocalfix::wavBytes(m.plus, m.rate), {"-V2"});
                ok = !minus.isEmpty() && !plus.isEmpty() && vocal::sungPitches(minus, plus, spans, found);
            } else {
                ok = vocal::sungPitches(vocal::Mono{m.minus, m.rate}, vocal::Mono{m.plus, m.rate}, spans, found);
            }
            if (!ok) {
                std::printf("pitch_%s: failed\n", r.name);
                return;
            }
            for (size_t i = 0; i < found.size(); ++i) {
                ++total;
                if (!found[i]) {
                    ++none;
                    continue;
                }
                exact += *found[i] == m.notes[i].semitone;
                within += std::abs(*found[i] - m.notes[i].semitone) <= 1;
            }
        }
        bench::print(std::string("pitch_") + r.name + "_syllables", double(total), "");
        bench::print(std::string("pitch_") + r.name + "_exact_share", double(exact) / double(total), "");
        bench::print(std::string("pitch_") + r.name + "_within_semitone_share", double(within) / double(total), "");
        bench::print(std::string("pitch_") + r.name + "_freestyle_share", double(none) / double(total), "");
    }
}

LyricTimeline bigSong(int syllables) {
    LyricTimeline tl;
    static const char* const parts[] = {"ка", "ра", "о", "ке ", "по", "ём ", "вме", "сте "};
    uint32_t t = 1000;
    for (int i = 0; i < syllables; ++i) {
        QString text = QString::fromUtf8(parts[i % 8]);
        if (i % 8 == 0) text.prepend(u'/');
        tl.appendLyric(text, t, t);
        t += 180 + uint32_t(i % 5) * 37;
    }
    tl.calcEndTimes(false);
    return tl;
}

// A format-1 MIDI karaoke file of the timeline: 480 ticks a quarter, 120 bpm.
QByteArray midiOf(const LyricTimeline& tl) {
    auto vlq = [](QByteArray& out, uint32_t v) {
        char buf[5];
        int n = 0;
        buf[n++] = char(v & 0x7F);
        while (v >>= 7) buf[n++] = char(0x80 | (v & 0x7F));
        while (n) out += buf[--n];
    };
    QByteArray track;
    uint32_t lastTick = 0;
    for (int i = 0; i < tl.countLyric(); ++i) {
        const uint32_t tick = tl[i].timeBeg * 480 / 500;
        vlq(track, tick - lastTick);
        lastTick = tick;
        QByteArray text = tl[i].lyric.toUtf8();
        if (text.startsWith('/') && i % 40 == 0) text[0] = '\\';
        track += "\xFF\x01";
        vlq(track, uint32_t(text.size()));
        track += text;
    }
    track += QByteArray("\x00\xFF\x2F\x00", 4);
    QByteArray out("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14);
    out += "MTrk";
    for (int k = 3; k >= 0; --k) out += char((track.size() >> (8 * k)) & 0xFF);
    return out + track;
}

void formatTimes() {
    const LyricTimeline tl = bigSong(10000);
    const LyricDocument doc = documentFromTimeline(tl);
    QByteArray us;
    bench::print("ultrastar_write_10000", bench::medianMs(5, {}, [&] { us = writeUltraStar(doc); }), "ms");
    bench::print("ultrastar_read_10000", bench::medianMs(5, {}, [&] { readUltraStar(us); }), "ms");
    const QByteArray mid = midiOf(tl);
    bench::print("midi_read_10000", bench::medianMs(5, {}, [&] { readMidiKaraoke(mid); }), "ms");
    QByteArray tag;
    bench::print("sylt_write_10000", bench::medianMs(5, {}, [&] { tag = id3lyrics::renderLyricsTag({}, tl); }), "ms");
    bench::print("sylt_read_10000", bench::medianMs(5, {}, [&] { id3lyrics::readSyncedLyrics(tag); }), "ms");
    bench::print("sylt_tag_bytes_10000", double(tag.size()), "bytes");
}

// Neither run inherits the other's work: the last save's old file is let go,
// everything written is on the disk, and the disk has a moment.
void settle() {
    fileio::waitForReleases();
    ::sync();
    ::usleep(300000);
}

// F5 on a 100 MB MP3 (a short lame encode repeated to that size, its ID3v2
// tag in front) with a 2000-syllable song, against cp + sync of the same file
// (bench_saves compares the same with more runs and two kinds of cp).
void f5Time() {
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_karaoke_XXXXXX"));
    const QString wav = dir.filePath(QStringLiteral("t.wav")), small = dir.filePath(QStringLiteral("t.mp3"));
    std::vector<float> tone(size_t(44100 * 20));
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.3 * std::sin(2 * M_PI * 440 * double(i) / 44100));
    QFile w(wav);
    if (!w.open(QIODevice::WriteOnly) || w.write(vocalfix::wavBytes(tone, 44100)) < 0) return;
    w.close();
    if (QProcess::execute(QStringLiteral("lame"),
                          {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("320"),
                           QStringLiteral("--tt"), QStringLiteral("Bench"), wav, small}) != 0) {
        std::printf("f5_100mb: lame failed\n");
        return;
    }
    QFile s(small);
    s.open(QIODevice::ReadOnly);
    const QByteArray one = s.readAll();
    const qint64 tagLen = id3lyrics::tagSize(one.left(10));
    const QByteArray frames = one.mid(tagLen);
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QFile big(song);
    big.open(QIODevice::WriteOnly);
    big.write(one.left(tagLen));
    while (big.size() < 100ll * 1024 * 1024) big.write(frames);
    big.close();
    const QString copy = dir.filePath(QStringLiteral("copy.mp3"));
    const LyricTimeline tl = bigSong(2000);
    // Alternate the two so that both meet the same state of the page cache.
    std::vector<double> f5, cp;
    for (int i = 0; i < 5; ++i) {
        LyricTimeline shifted = tl;
        shifted[0].timeBeg += uint32_t(i);  // every save changes the tag
        settle();
        auto t0 = bench::Clock::now();
        const auto r = songtags::writeSongLyrics(song, buildLyricText(shifted, false, QString()), &shifted);
        f5.push_back(bench::msSince(t0));
        if (r.status != mp3lyrics::WriteResult::Written) {
            std::printf("f5_100mb: %s\n", r.error.toStdString().c_str());
            return;
        }
        QFile::remove(copy);
        settle();
        t0 = bench::Clock::now();
        QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("cp '%1' '%2' && sync").arg(song, copy)});
        cp.push_back(bench::msSince(t0));
    }
    bench::print("f5_both_tags_100mb", bench::percentile(f5, 50), "ms");
    bench::print("cp_sync_100mb", bench::percentile(cp, 50), "ms");
    bench::print("f5_over_cp_sync", bench::percentile(f5, 50) / bench::percentile(cp, 50), "");
    // The audio frames after the save are the ones written before it.
    QFile back(song);
    back.open(QIODevice::ReadOnly);
    const qint64 newTag = id3lyrics::tagSize(back.read(10));
    back.seek(newTag);
    const QByteArray firstFrames = back.read(frames.size());
    bench::print("f5_audio_bytes_identical", firstFrames == frames ? 1 : 0, "");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == u"pitch") pitchAccuracy();
    if (only.isEmpty() || only == u"formats") formatTimes();
    if (only.isEmpty() || only == u"f5") f5Time();
    return 0;
}
