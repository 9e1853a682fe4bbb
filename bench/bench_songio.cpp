// Figures for the lyrics stored inside a song file and for opening a song.
// Prints one figure a line as "name: value unit". Fixtures are generated.
#include "audiosource.h"
#include "editorsession.h"
#include "editorstate.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "mp3lyrics.h"
#include "playbackengine.h"
#include "songaudio.h"
#include "sessionprompts.h"
#include "textlines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray mpegFrames(qint64 count) {
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x64);
    QByteArray out;
    out.reserve(count * frame.size());
    for (qint64 i = 0; i < count; ++i) out += frame;
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Questions are answered "no"; errors go to stderr.
struct QuietPrompts : SessionPrompts {
    Answer ask(const QString&, bool) override { return Answer::No; }
    void showError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    QString chooseFile(const QString&, const QString&, const QStringList&) override { return {}; }
};

void fillTimeline(LyricTimeline& tl, int n) {
    tl.clearLyric();
    for (int i = 0; i < n; ++i)
        tl.appendLyric(QStringLiteral("%1сло").arg(i % 8 == 0 ? "/" : ""), uint32_t(i * 400), uint32_t(i * 400 + 300));
}

// F5 on a song of the given size. The song is written anew beside itself and
// renamed over it, so the time grows with the song: the median store time is
// set against copying the same file with the system's cp and flushing it with
// sync (another tool doing the same amount of disk work), and the song's audio
// is compared byte for byte after the stores.
void benchF5(const QString& dir, qint64 megabytes, int runs) {
    const QString song = dir + QStringLiteral("/f5_%1.mp3").arg(megabytes);
    const QByteArray audio = mpegFrames(megabytes * 1024 * 1024 / 417);
    writeFile(song, audio);
    StringListLines pane;
    QuietPrompts prompts;
    PlaybackEngine engine;
    engine.PlayerInit(std::make_unique<ManualClockOutput>(0, 512));
    EditorSession session(engine, pane, prompts);
    if (const SessionResult opened = session.openSong(song); !opened || !session.hasSong()) {
        std::fprintf(stderr, "the song did not open: %s\n", qPrintable(opened.message()));
        return;
    }
    std::vector<double> ms;
    for (int run = 0; run <= runs; ++run) {
        LyricTimeline tl;
        fillTimeline(tl, 400 + run);  // a different text every time
        session.loadTimeline(tl);
        QElapsedTimer t;
        t.start();
        const SessionResult r = session.saveLyricsToSong();
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        // Saved only when the file gives the text back.
        if (!r || session.modified() ||
            mp3lyrics::readMp3Lyrics(song) != buildLyricText(session.timeline(), false, QString())) {
            std::fprintf(stderr, "F5 failed: %s\n", qPrintable(r.message()));
            return;
        }
        if (run > 0) ms.push_back(elapsed);  // the first run adds the tag; the others replace it
    }
    std::vector<double> cp;
    const QString copy = dir + QStringLiteral("/copy.mp3");
    for (int run = 0; run < runs; ++run) {
        QFile::remove(copy);
        QElapsedTimer t;
        t.start();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("--reflink=never"), song, copy});
        QProcess::execute(QStringLiteral("sync"), {copy});
        cp.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    QFile::remove(copy);
    QFile f(song);
    bool intact = f.open(QIODevice::ReadOnly) && f.read(audio.size()) == audio;
    std::printf("f5_store_lyrics_%lldmb_mp3: %.2f ms\n", megabytes, median(ms));
    std::printf("cp_and_sync_%lldmb_mp3: %.2f ms\n", megabytes, median(cp));
    std::printf("f5_to_cp_ratio_%lldmb_mp3: %.3f ratio\n", megabytes, median(ms) / median(cp));
    std::printf("f5_audio_intact_%lldmb_mp3: %d bool\n", megabytes, intact ? 1 : 0);
}

// A 5-minute MP3: encoded by lame from a generated tone when lame is
// installed, otherwise silent frames.
QString fiveMinuteSong(const QString& dir, QString* kind) {
    const QString mp3 = dir + QStringLiteral("/five.mp3");
    const int rate = 44100;
    const qint64 frames = qint64(rate) * 300;
    if (!QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty()) {
        QByteArray pcm(frames * 4, '\0');
        for (qint64 i = 0; i < frames; ++i) {
            const double t = double(i) / rate;
            const qint16 v = qint16(8000.0 * std::sin(2 * M_PI * (220.0 + 40.0 * std::sin(t * 0.5)) * t));
            for (int ch = 0; ch < 2; ++ch) {
                pcm[i * 4 + ch * 2] = char(v & 0xFF);
                pcm[i * 4 + ch * 2 + 1] = char((v >> 8) & 0xFF);
            }
        }
        const QString raw = dir + QStringLiteral("/five.raw");
        writeFile(raw, pcm);
        QProcess lame;
        lame.start(QStringLiteral("lame"), {"--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                            "--little-endian", "-m", "j", "-b", "128", raw, mp3});
        if (lame.waitForFinished(600000) && lame.exitCode() == 0 && QFile::exists(mp3)) {
            *kind = QStringLiteral("lame");
            return mp3;
        }
    }
    writeFile(mp3, mpegFrames(300 * 1000 / 26));
    *kind = QStringLiteral("silent frames");
    return mp3;
}

QString prepareFiveMinuteSong(const QString& dir) {
    QString kind;
    const QString song = fiveMinuteSong(dir, &kind);
    std::fprintf(stderr, "5-minute song: %s, %lld bytes\n", qPrintable(kind), QFile(song).size());
    // Lyrics inside the song and a .lrc beside it.
    LyricTimeline tl;
    fillTimeline(tl, 600);
    mp3lyrics::writeMp3Lyrics(song, buildLyricText(tl, false, QString()));
    QString lrc;
    for (int i = 0; i < 300; ++i)
        lrc += QStringLiteral("[%1:%2.00]строка %3\n")
                   .arg(i / 60, 2, 10, QChar('0'))
                   .arg(i % 60, 2, 10, QChar('0'))
                   .arg(i);
    writeFile(dir + QStringLiteral("/five.lrc"), lrc.toUtf8());
    return song;
}

// openSong against LoadSong alone, with the engine's peak normalisation (the
// Normalize setting) on or off; suffix names the figures.
void benchOpenSong(const QString& song, bool normalize, int runs, const char* suffix) {
    StringListLines m;
    QuietPrompts prompts;
    PlaybackEngine engine;
    engine.PlayerInit(std::make_unique<ManualClockOutput>(0, 512));
    engine.normalizeSetting = [normalize] { return normalize; };
    EditorSession session(engine, m, prompts);
    std::vector<double> open, load;
    // Alternate the order so that neither measurement always follows the other.
    for (int run = 0; run < runs; ++run) {
        for (int step = 0; step < 2; ++step) {
            // Both start from the same state: no song loaded.
            engine.FreeSong();
            QElapsedTimer t;
            t.start();
            if ((run + step) % 2 == 0) {
                const SongAudio audio = readSongAudio(song);
                if (!audio.ok() || !engine.LoadSong(audio.minus, audioKindForExtension(audio.extension))) {
                    std::fprintf(stderr, "LoadSong failed\n");
                    return;
                }
                load.push_back(double(t.nsecsElapsed()) / 1e6);
            } else {
                const SessionResult r = session.openSong(song);
                open.push_back(double(t.nsecsElapsed()) / 1e6);
                if (!r || session.songPath() != song || session.timeline().countLyric() != 600) {
                    std::fprintf(stderr, "openSong did not open the song with its lyrics\n");
                    return;
                }
            }
        }
    }
    if (normalize) {
        std::vector<double> o = open, l = load;
        std::printf("opensong_5min_mp3%s: %.2f ms\n", suffix, median(o));
        std::printf("loadsong_5min_mp3%s: %.2f ms\n", suffix, median(l));
        std::printf("opensong_to_loadsong_ratio%s: %.3f ratio\n", suffix, median(o) / median(l));
        return;
    }
    // The lyric work of the opening on its own.
    std::vector<double> readInside, companion;
    for (int run = 0; run < 15; ++run) {
        QElapsedTimer t;
        t.start();
        const QString inside = mp3lyrics::readMp3Lyrics(song);
        readInside.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        LyricTimeline lyrics;
        loadCompanionLyrics(lyrics, m, song, inside);
        companion.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("read_lyrics_inside_5min_mp3: %.3f ms\n", median(readInside));
    std::printf("companion_lookup_600_entries: %.3f ms\n", median(companion));
    std::printf("opensong_5min_mp3: %.2f ms\n", median(open));
    std::printf("loadsong_5min_mp3: %.2f ms\n", median(load));
    std::printf("opensong_to_loadsong_ratio: %.3f ratio\n", median(open) / median(load));
    // The fastest runs: least disturbed by other work on the machine.
    const double openMin = *std::min_element(open.begin(), open.end());
    const double loadMin = *std::min_element(load.begin(), load.end());
    std::printf("opensong_5min_mp3_fastest: %.2f ms\n", openMin);
    std::printf("loadsong_5min_mp3_fastest: %.2f ms\n", loadMin);
    std::printf("opensong_to_loadsong_ratio_fastest: %.3f ratio\n", openMin / loadMin);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QUINDO_AUDIO_OUTPUT", "silent");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    benchF5(dir.path(), 100, 5);
    benchF5(dir.path(), 10, 9);
    const QString song = prepareFiveMinuteSong(dir.path());
    benchOpenSong(song, true, 7, "_normalized");
    benchOpenSong(song, false, 31, "");
    return 0;
}
