/*
 * Runs the render command and the CD+G side of convert, and builds the tool's application object.
 * cmdRender turns options into a RenderJob and reads the song's sound and lyrics. It then either
 * fills a CdgSong for writeCdgOutput or runs KaraokeRenderer on a worker thread. Meanwhile the
 * main thread polls progress and turns SIGINT or SIGTERM into a cancel. convertToCdg takes an
 * already loaded timeline and shares writeCdgOutput with render. makeCliApplication must run
 * before any command, since for render and CD+G conversion it installs a message filter and
 * creates an offscreen QGuiApplication. Errors here come back as exit statuses from error rather
 * than exceptions.
 */
#include "render-cli.h"

#include "cdgwriter.h"
#include "fileio.h"
#include "karaokerenderer.h"
#include "lyricexchange.h"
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
#include <strings.h>
#include <unistd.h>

// Spliced into the tool's help text at its "%r" marker, so it keeps the same two-space
// indentation.
const char* const kRenderUsage =
    "  quindo-cli render SONG OUT.mp4 [--size 1280x720] [--fps 30] [--audio minus|plus|mix]\n"
    "                    [--lead MS] [--settings quindoEdit.ini] [--force]\n"
    "      Записывает караоке-видео песни SONG (MP3 или WAV с лирикой внутри или\n"
    "      рядом, или .pro+) так, как его показывает просмотр: H.264 и AAC в MP4.\n"
    "      --size ШxВ (чётные числа; обычно 1280x720 или 1920x1080), --fps кадров в\n"
    "      секунду (обычно 25 или 30), --audio звук: минус, плюс (из .pro+ или\n"
    "      SONG+.mp3 рядом с SONG) или оба вместе. Шрифт и цвета берутся из файла\n"
    "      настроек, если он указан, иначе — настройки редактора по умолчанию.\n"
    "      --lead — на сколько мс подсветка опережает звук (от 0 до 2000; 0 —\n"
    "      каждый слог загорается со своим звуком; по умолчанию VideoLeadMs из\n"
    "      настроек, 200). OUT.mp4 заменяется, только когда видео готово целиком;\n"
    "      сам SONG не записывается никогда, а существующий OUT, который не видео\n"
    "      MP4, — только с --force.\n"
    "  quindo-cli render SONG.mp3 OUT.zip|OUT.cdg [--format mp3g|cdg] [--lead MS]\n"
    "                    [--settings quindoEdit.ini] [--force]\n"
    "      Графика CD+G для караоке-машин вместо видео: только OUT.cdg или zip\n"
    "      MP3+G с SONG.mp3 (без изменений) и SONG.cdg. Формат — по расширению OUT,\n"
    "      если не указан. Шрифт, цвета и опережение — как выше.\n"
    "  quindo-cli convert LYRICS OUT.cdg --format cdg [--song SONG.mp3]\n"
    "      Графика CD+G из любого файла лирики или песни; поток длится столько же,\n"
    "      сколько SONG (или лирика и ещё 3 с), на титульной странице — название\n"
    "      из SONG.\n";

namespace {

// Written only by the signal handler and read by cmdRender's polling loop; atomic so the handler's
// write reaches the loop.
std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted = true; }

// Prints one prefixed stderr line and returns status, so callers can write return error(...).
// Status 2 marks an argument error and adds the --help hint.
int error(const QString& message, int status = 1) {
    QString line = QStringLiteral("quindo-cli: ") + message;
    if (status == 2) line += QStringLiteral(" (см. quindo-cli --help)");
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    return status;
}

QString clock(double seconds) {
    // Rounds to whole seconds and prints minutes:seconds with two-digit seconds; 125.6 becomes
    // 126, shown as "2:06". Minutes never roll over into hours.
    const int s = int(seconds + 0.5);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Length (ms) of a song's sound, 0 when it cannot be decoded.
int64_t soundLengthMs(const QByteArray& minus) {
    SoundtrackReader sound;
    // The minus is opened alone with an empty plus. A sample rate of 0 or less counts as a failed
    // decode, which keeps the division below away from zero. 441000 frames at 44100 Hz give 10000
    // ms.
    if (!sound.open(minus, QByteArray(), SoundtrackChoice::Minus) || sound.sampleRate() <= 0) return 0;
    return sound.lengthFrames() * 1000 / sound.sampleRate();
}

// Writes the CD+G of `song` to `out`, or an MP3+G zip with `mp3` when given.
int writeCdgOutput(const CdgSong& song, const QString& out, const QString& mp3) {
    CdgReport report;
    const QByteArray cdg = CdgWriter::write(song, &report);
    QString why;
    // An empty mp3 writes the bare .cdg; otherwise the mp3 and the stream go into an MP3+G zip.
    const bool ok = mp3.isEmpty() ? writeCdgFile(out, cdg, &why) : writeMp3gZip(out, mp3, cdg, &why);
    if (!ok) return error(why.replace(u'\r', u' '));
    // The occupancy percentage uses integer division, e.g. 300 non-empty of 1200 packets gives 25;
    // zero packets gives 0. Counts of early and late highlights are appended only when present.
    QString note = QStringLiteral("слогов: %1, занято пакетов: %2%")
                       .arg(report.syllables)
                       .arg(report.packets > 0 ? report.nonEmpty * 100 / report.packets : 0);
    if (report.early > 0)
        note += QStringLiteral("; раньше времени подсвечено %1 (до %2 мс): песня слишком быстрая для этого формата")
                    .arg(report.early)
                    .arg(report.maxEarlyMs);
    if (report.late > 0) note += QStringLiteral("; позже времени подсвечено %1").arg(report.late);
    std::fputs((QStringLiteral("quindo-cli: ") + note + u'\n').toUtf8().constData(), stderr);
    return 0;
}

int cmdRender(const QStringList& args) {
    // SONG and OUT are the first two arguments and neither may start with --. The format defaults
    // from OUT's extension: .zip gives mp3g, .cdg gives cdg, anything else mp4. lead stays -1
    // unless given, which keeps the settings' value.
    if (args.size() < 2 || args[0].startsWith(QLatin1String("--")) || args[1].startsWith(QLatin1String("--")))
        return error(QStringLiteral("render: нужны SONG и OUT.mp4"), 2);
    const QString song = args[0], out = args[1];
    RenderJob job;
    QString settingsPath;
    bool force = false;
    int lead = -1;
    QString format = out.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)   ? QStringLiteral("mp3g")
                     : out.endsWith(QLatin1String(".cdg"), Qt::CaseInsensitive) ? QStringLiteral("cdg")
                                                                                : QStringLiteral("mp4");
    for (qsizetype i = 2; i < args.size(); i += 2) {
        const QString& opt = args[i];
        if (opt == QLatin1String("--force")) {
            force = true;
            // --force is a single token, so i steps back before the loop adds 2.
            --i;
            continue;
        }
        if (i + 1 >= args.size()) return error(QStringLiteral("после %1 нужно значение").arg(opt), 2);
        const QString& value = args[i + 1];
        if (opt == QLatin1String("--size")) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(\\d{2,4})[xX](\\d{2,4})$")).match(value);
            if (!m.hasMatch()) return error(QStringLiteral("--size: нужно ШИРИНАxВЫСОТА, например 1280x720"), 2);
            job.width = m.captured(1).toInt();
            job.height = m.captured(2).toInt();
            if (job.width % 2 || job.height % 2 || job.width < 16 || job.height < 16 || job.width > 7680 ||
                job.height > 4320)
                return error(QStringLiteral("--size: нужны чётные числа от 16x16 до 7680x4320"), 2);
        } else if (opt == QLatin1String("--fps")) {
            bool ok = false;
            job.fps = value.toInt(&ok);
            if (!ok || job.fps < 1 || job.fps > 120) return error(QStringLiteral("--fps: нужно число от 1 до 120"), 2);
        } else if (opt == QLatin1String("--audio")) {
            if (value == QLatin1String("minus"))
                job.audio = SoundtrackChoice::Minus;
            else if (value == QLatin1String("plus"))
                job.audio = SoundtrackChoice::Plus;
            else if (value == QLatin1String("mix"))
                job.audio = SoundtrackChoice::Mix;
            else
                return error(QStringLiteral("--audio: нужно minus, plus или mix"), 2);
        } else if (opt == QLatin1String("--lead")) {
            bool ok = false;
            lead = value.toInt(&ok);
            if (!ok || lead < Settings::kMinVideoLead || lead > Settings::kMaxVideoLead)
                return error(QStringLiteral("--lead: нужно от 0 до %1 мс").arg(Settings::kMaxVideoLead), 2);
        } else if (opt == QLatin1String("--settings")) {
            settingsPath = value;
        } else if (opt == QLatin1String("--format")) {
            if (value != QLatin1String("mp4") && value != QLatin1String("cdg") && value != QLatin1String("mp3g"))
                return error(QStringLiteral("--format: нужно mp4, cdg или mp3g"), 2);
            format = value;
        } else {
            return error(QStringLiteral("неизвестный параметр ") + opt, 2);
        }
    }

    // For MP4, refusedOutput decides and sees --force. For CD+G outputs, only writing over the
    // song itself is refused, and --force is not consulted.
    const QString refused = format == QLatin1String("mp4")         ? KaraokeRenderer::refusedOutput(song, out, force)
                            : KaraokeRenderer::sameFile(song, out) ? KaraokeRenderer::songItselfMessage(out)
                                                                   : QString();
    if (!refused.isEmpty()) return error(refused);
    if (format == QLatin1String("mp3g") && !song.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
        return error(QStringLiteral("Для MP3+G нужна песня MP3: ") + song);

    Settings settings;
    // Without --settings, a default-constructed Settings supplies font, colours and lead.
    if (!settingsPath.isEmpty() && !settings.load(settingsPath))
        return error(QStringLiteral("Файл настроек не читается: ") + settingsPath);
    job.video = videoSettingsOf(settings);
    if (lead >= 0) job.video.lead = lead;

    // The song's sound and lyrics, found as the editor finds them.
    const SongAudio audio = readSongAudio(song);
    // A container that fails to parse gives its own message. Any other failure is explained
    // through fileio, with a generic reason when fileio gives none.
    if (audio.status == SongAudio::ContainerError) return error(QString(audio.message).replace(u'\r', u' '));
    if (!audio.ok()) {
        const QString why = fileio::whyNotReadable(song);
        if (why.startsWith(QStringLiteral("Это не обычный файл"))) return error(why);
        if (!QFileInfo::exists(song)) return error(QStringLiteral("Файл не найден! ") + song);
        return error(QStringLiteral("Файл не читается: %1. %2")
                         .arg(why.isEmpty() ? QStringLiteral("ошибка чтения") : why, song));
    }
    job.minus = audio.minus;
    job.plus = audio.plus;
    LyricTimeline lyric;
    StringListLines m;
    // Lyrics come from the container's text, or from the song's embedded lyrics. An empty timeline
    // stops both video and CD+G output.
    if (audio.isContainer) {
        if (!audio.containerText.isEmpty()) loadCompanionLyrics(lyric, m, QStringLiteral("epro"), audio.containerText);
    } else {
        loadCompanionLyrics(lyric, m, song, lyricsInsideSong(song));
    }
    if (lyric.isEmpty()) return error(QStringLiteral("Нет размеченной лирики для ") + song);
    job.lyric = lyric.arrLyric;

    if (format != QLatin1String("mp4")) {
        CdgSong cdg;
        cdg.lyric = job.lyric;
        cdg.video = job.video;
        const lyricformats::LyricMetadata meta = lyricexchange::songMetadata(song, 0);
        cdg.title = meta.title;
        cdg.artist = meta.artist;
        // Length comes from decoding the minus; an undecodable sound fails instead of producing a
        // zero-length stream.
        cdg.lengthMs = soundLengthMs(job.minus);
        if (cdg.lengthMs <= 0) return error(QStringLiteral("Не удалось декодировать звук: ") + song);
        // mp3g passes the song path so the unchanged MP3 goes into the zip; cdg passes an empty
        // path.
        return writeCdgOutput(cdg, out, format == QLatin1String("mp3g") ? song : QString());
    }

    KaraokeRenderer renderer;
    bool ok = false;
    std::atomic<bool> finished{false};
    // ok and finished are captured by reference. ok is read only after join, and finished ends the
    // polling loop.
    std::thread worker([&] {
        ok = renderer.render(job, out);
        finished = true;
    });
    // The handlers are installed only while rendering and reset to default after join, so an
    // interrupt at other times behaves normally.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    const bool terminal = isatty(fileno(stderr));
    const auto start = std::chrono::steady_clock::now();
    // Every 200 ms an interrupt is passed on as cancel. When stderr is a terminal, the progress
    // line is also redrawn in place with \r. Time left is elapsed × remaining ÷ done: 10 s for 250
    // of 1000 frames gives 30 s, shown as "0:30", or "?" before the first frame.
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (interrupted) renderer.cancel();
        if (!terminal) continue;
        const int64_t done = renderer.framesDone(), total = renderer.framesTotal();
        if (total <= 0) continue;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const QString left = done > 0 ? clock(elapsed * double(total - done) / double(done)) : QStringLiteral("?");
        const QString line = QStringLiteral("\rзапись видео %1%  кадр %2 из %3  осталось %4   ")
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
    // Moves past the progress line so the next stderr text starts on a fresh line.
    if (terminal) std::fputs("\n", stderr);
    // A cancel reports that nothing was written; any other failure reports the renderer's own
    // error string.
    if (!ok)
        return error(renderer.wasCancelled() ? QStringLiteral("Запись видео отменена, ничего не записано")
                                             : QStringLiteral("Видео не сохранено: ") + renderer.errorString());
    return 0;
}

}  // namespace

namespace {

// The handler Qt had before quietRuntimeNote replaced it. When it is null, messages are printed
// directly instead.
QtMessageHandler previousHandler = nullptr;

// Qt's note that it chose a runtime folder of its own says nothing to a user
// of a command-line tool; everything else goes where it went.
void quietRuntimeNote(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Only warnings starting with this exact text are dropped; every other message is forwarded or
    // printed in the local encoding.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fputs((message + u'\n').toLocal8Bit().constData(), stderr);
}

}  // namespace

std::unique_ptr<QCoreApplication> makeCliApplication(int& argc, char** argv) {
    // Scans argv from index 2, past the program and command, for the pair "--format cdg" or any
    // argument longer than four characters ending in .cdg in any case. render always qualifies,
    // and convert qualifies only with that CD+G sign; both get a QGuiApplication on the offscreen
    // platform unless QT_QPA_PLATFORM is already set. Any other command gets a QCoreApplication.
    bool cdg = false;
    for (int i = 2; i + 1 < argc; ++i)
        cdg = cdg || (std::strcmp(argv[i], "--format") == 0 && std::strcmp(argv[i + 1], "cdg") == 0);
    for (int i = 2; i < argc; ++i) {
        const size_t len = std::strlen(argv[i]);
        cdg = cdg || (len > 4 && strcasecmp(argv[i] + len - 4, ".cdg") == 0);
    }
    if (argc > 1 && (std::strcmp(argv[1], "render") == 0 || (std::strcmp(argv[1], "convert") == 0 && cdg))) {
        previousHandler = qInstallMessageHandler(quietRuntimeNote);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

bool isCdgConvert(const QStringList& args) {
    // args excludes the command. When --format is present, its following value alone decides, and
    // the result is false when --format is last. Otherwise any non-option argument ending in .cdg
    // selects CD+G. The argv scan in makeCliApplication is looser and counts .cdg names even
    // alongside another --format.
    const qsizetype f = args.indexOf(QStringLiteral("--format"));
    if (f >= 0) return f + 1 < args.size() && args[f + 1] == QLatin1String("cdg");
    for (const QString& a : args)
        if (!a.startsWith(QLatin1String("--")) && a.endsWith(QLatin1String(".cdg"), Qt::CaseInsensitive)) return true;
    return false;
}

int convertToCdg(const LyricTimeline& lyric, const QString& out, const QString& songPath, const QString& settingsPath,
                 QString title) {
    // With a song, OUT naming the song is refused, the length is the decoded minus, and the song's
    // metadata title and artist replace the caller's title. Without a song, the length is the
    // latest begin or end time plus 3000 ms: a last end of 61000 gives 64000, and an empty lyric
    // gives 3000.
    Settings settings;
    if (!settingsPath.isEmpty() && !settings.load(settingsPath))
        return error(QStringLiteral("Файл настроек не читается: ") + settingsPath);
    CdgSong cdg;
    cdg.lyric = lyric.arrLyric;
    cdg.video = videoSettingsOf(settings);
    cdg.title = title;
    if (!songPath.isEmpty()) {
        if (KaraokeRenderer::sameFile(songPath, out)) return error(KaraokeRenderer::songItselfMessage(out));
        const SongAudio audio = readSongAudio(songPath);
        if (!audio.ok()) return error(QStringLiteral("Файл не читается: ") + songPath);
        cdg.lengthMs = soundLengthMs(audio.minus);
        if (cdg.lengthMs <= 0) return error(QStringLiteral("Не удалось декодировать звук: ") + songPath);
        const lyricformats::LyricMetadata meta = lyricexchange::songMetadata(songPath, 0);
        cdg.title = meta.title;
        cdg.artist = meta.artist;
    } else {
        int64_t last = 0;
        for (const TMyLyric& e : cdg.lyric) last = std::max<int64_t>(last, std::max(e.timeBeg, e.timeEnd));
        cdg.lengthMs = last + 3000;
    }
    return writeCdgOutput(cdg, out, QString());
}

int runRenderCommand(const QString& cmd, const QStringList& args, bool& handled) {
    // handled is set on every call and is true only for render; the 0 returned otherwise means
    // nothing.
    handled = cmd == QLatin1String("render");
    return handled ? cmdRender(args) : 0;
}
