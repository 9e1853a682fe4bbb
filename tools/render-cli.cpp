#include "render-cli.h"

#include "fileio.h"
#include "karaokerenderer.h"
#include "lyricimport.h"
#include "settings.h"
#include "songaudio.h"
#include "songio-cli.h"
#include "textlines.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

const char* const kRenderUsage =
    "  quindo-cli render SONG OUT.mp4 [--size 1280x720] [--fps 30] [--audio minus|plus|mix]\n"
    "                    [--settings quindoEdit.ini]\n"
    "      Renders the karaoke video of SONG (an MP3 or WAV with its lyrics inside\n"
    "      or beside it, or a .pro+) as the preview shows it: H.264 and AAC in an\n"
    "      MP4. --size WxH (even numbers; 1280x720 or 1920x1080 are usual), --fps\n"
    "      frames per second (25 or 30 are usual), --audio the sound: the minus,\n"
    "      the plus (from the .pro+ or SONG+.mp3 beside SONG) or both mixed.\n"
    "      Font and colours come from the settings file when given, else the\n"
    "      editor's defaults. OUT.mp4 is replaced only when the video is complete.\n";

namespace {

std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted = true; }

int error(const QString& message, int status = 1) {
    QString line = QStringLiteral("quindo-cli: ") + message;
    if (status == 2) line += QStringLiteral(" (see quindo-cli --help)");
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    return status;
}

QString clock(double seconds) {
    const int s = int(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

int cmdRender(const QStringList& args) {
    if (args.size() < 2 || args[0].startsWith(QLatin1String("--")) || args[1].startsWith(QLatin1String("--")))
        return error(QStringLiteral("render needs SONG and OUT.mp4"), 2);
    const QString song = args[0], out = args[1];
    RenderJob job;
    QString settingsPath;
    for (qsizetype i = 2; i < args.size(); i += 2) {
        const QString& opt = args[i];
        if (i + 1 >= args.size()) return error(opt + QStringLiteral(" needs a value"), 2);
        const QString& value = args[i + 1];
        if (opt == QLatin1String("--size")) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(\\d{2,4})[xX](\\d{2,4})$")).match(value);
            if (!m.hasMatch()) return error(QStringLiteral("--size takes WIDTHxHEIGHT, e.g. 1280x720"), 2);
            job.width = m.captured(1).toInt();
            job.height = m.captured(2).toInt();
            if (job.width % 2 || job.height % 2 || job.width < 16 || job.height < 16 || job.width > 7680 ||
                job.height > 4320)
                return error(QStringLiteral("--size needs even numbers from 16x16 to 7680x4320"), 2);
        } else if (opt == QLatin1String("--fps")) {
            bool ok = false;
            job.fps = value.toInt(&ok);
            if (!ok || job.fps < 1 || job.fps > 120) return error(QStringLiteral("--fps takes 1 to 120"), 2);
        } else if (opt == QLatin1String("--audio")) {
            if (value == QLatin1String("minus")) job.audio = SoundtrackChoice::Minus;
            else if (value == QLatin1String("plus")) job.audio = SoundtrackChoice::Plus;
            else if (value == QLatin1String("mix")) job.audio = SoundtrackChoice::Mix;
            else return error(QStringLiteral("--audio takes minus, plus or mix"), 2);
        } else if (opt == QLatin1String("--settings")) {
            settingsPath = value;
        } else {
            return error(QStringLiteral("unknown option ") + opt, 2);
        }
    }

    Settings settings;
    if (!settingsPath.isEmpty() && !settings.load(settingsPath))
        return error(QStringLiteral("cannot read the settings file ") + settingsPath);
    job.video.fontName = settings.VideoFontName;
    job.video.bold = settings.VideoBoldText != 0;
    job.video.fly = settings.VideoFlyText != 0;
    job.video.colorText = settings.VideoColorText;
    job.video.colorPaintText = settings.VideoColorPaintText;
    job.video.colorBorder = settings.VideoColorBorder;
    job.video.colorPaintBorder = settings.VideoColorPaintBorder;

    // The song's sound and lyrics, found as the editor finds them.
    const SongAudio audio = readSongAudio(song);
    if (audio.status == SongAudio::ContainerError) return error(QString(audio.message).replace(u'\r', u' '));
    if (!audio.ok()) {
        const QString why = fileio::whyNotReadable(song);
        if (why.startsWith(QStringLiteral("Это не обычный файл"))) return error(why);
        if (!QFileInfo::exists(song)) return error(QStringLiteral("Файл не найден! ") + song);
        return error(QStringLiteral("Файл не читается: %1. %2").arg(why.isEmpty() ? QStringLiteral("ошибка чтения") : why, song));
    }
    job.minus = audio.minus;
    job.plus = audio.plus;
    LyricTimeline lyric;
    StringListLines m;
    if (audio.isContainer) {
        if (!audio.containerText.isEmpty()) loadCompanionLyrics(lyric, m, QStringLiteral("epro"), audio.containerText);
    } else {
        loadCompanionLyrics(lyric, m, song, lyricsInsideSong(song));
    }
    if (lyric.isEmpty()) return error(QStringLiteral("no timed lyrics for ") + song);
    job.lyric = lyric.arrLyric;

    KaraokeRenderer renderer;
    bool ok = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        ok = renderer.render(job, out);
        finished = true;
    });
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    const bool terminal = isatty(fileno(stderr));
    const auto start = std::chrono::steady_clock::now();
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (interrupted) renderer.cancel();
        if (!terminal) continue;
        const int64_t done = renderer.framesDone(), total = renderer.framesTotal();
        if (total <= 0) continue;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const QString left = done > 0 ? clock(elapsed * double(total - done) / double(done)) : QStringLiteral("?");
        const QString line = QStringLiteral("\rrendering %1%  frame %2 of %3  left %4   ")
                                 .arg(done * 100 / total)
                                 .arg(done)
                                 .arg(total)
                                 .arg(left);
        std::fputs(line.toUtf8().constData(), stderr);
        std::fflush(stderr);
    }
    worker.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (terminal) std::fputs("\n", stderr);
    if (!ok) return error(renderer.wasCancelled() ? QStringLiteral("Запись видео отменена, ничего не записано")
                                                  : QStringLiteral("Видео не сохранено: ") + renderer.errorString());
    return 0;
}

}  // namespace

std::unique_ptr<QCoreApplication> makeCliApplication(int& argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "render") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

int runRenderCommand(const QString& cmd, const QStringList& args, bool& handled) {
    handled = cmd == QLatin1String("render");
    return handled ? cmdRender(args) : 0;
}
