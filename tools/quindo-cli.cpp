// quindo-cli: batch inspection and conversion of lyric files and song
// containers over the editor's own readers and writers.
#include "eprofile.h"
#include "fileio.h"
#include "lyricexchange.h"
#include "lyricfile.h"
#include "lyricformats.h"
#include "lyricimport.h"
#include "lyrictimeline.h"
#include "mp3lyrics.h"
#include "render-cli.h"
#include "songio-cli.h"
#include "syllablepitch.h"
#include "textlines.h"
#include "vocalanalysis.h"
#include "autotime.h"
#include "vocalsnap.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>

#include <cstdio>
#include <optional>

namespace {

// Exit statuses carried by Failure. main returns them unchanged, while each command returns 0
// directly on success.
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// Help text that main prints for --help or -h. The %s and %r markers are not printf conversions:
// main swaps them byte for byte with the song-file and render usage blocks. The replace hits every
// occurrence, so neither marker may appear anywhere else in this text.
const char* const kUsage =
    "Использование:\n"
    "  quindo-cli lyrics FILE\n"
    "      Печатает размеченный текст лирики (UTF-8), который редактор загрузил бы\n"
    "      для FILE: у .pro+ это текст песни; .elyr, .lyr, .lyr+, .lyric и .lrc\n"
    "      читаются своими читателями; любой другой файл считается песней: сначала\n"
    "      лирика внутри неё, иначе файлы лирики рядом (.elyr, .lyr, .lyr+, .lrc,\n"
    "      .lyric). .ass, .ssa, .ttml, .xml, .vtt и .srt читаются читателями этих\n"
    "      форматов, .kar и .mid (MIDI-караоке) и песни UltraStar .txt — своими\n"
    "      (формат узнаётся по содержимому). MP3 без своей лирики, но с кадром SYLT\n"
    "      даёт её. Без лирики ничего не печатает.\n"
    "  quindo-cli convert IN OUT [--format lrc|elrc|ass|ttml|vtt|srt|ultrastar]\n"
    "                 [--words] [--sweep] [--plus PLUS [--minus MINUS]]\n"
    "      Переводит размеченную лирику IN (песня, контейнер .pro+, любой файл\n"
    "      лирики, который читает lyrics; .lrc со временами слов и тегами) в OUT,\n"
    "      в формате --format или по расширению OUT (.lrc — простой LRC; elrc —\n"
    "      Enhanced LRC со временами слогов). --words размечает целые слова вместо\n"
    "      слогов; --sweep пишет ASS \\kf (плавная заливка). ultrastar пишет песню\n"
    "      UltraStar (.txt): с --plus высота каждой ноты — высота певца в PLUS\n"
    "      против MINUS (IN, когда IN — песня); без него все ноты свободные. Что\n"
    "      сделано, пишется в stderr. OUT заменяется атомарно.\n"
    "  quindo-cli blocks FILE.pro+\n"
    "      Перечисляет блоки контейнера (номер, тип, длина, смещение) и его\n"
    "      хвост со словами для поиска.\n"
    "  quindo-cli words FILE.pro+\n"
    "      Печатает слова для поиска из контейнера.\n"
    "  quindo-cli pack OUT.pro+ --minus A.mp3 [--plus B.mp3] [--lyrics FILE]\n"
    "                 [--image P.jpg] [--font NAME] [--force]\n"
    "      Записывает контейнер, как команда сохранения редактора: картинка, текст\n"
    "      песни, минус, плюс, затем слова для поиска. --lyrics принимает любой\n"
    "      файл лирики, который читает lyrics; --font записывает NAME в заголовок\n"
    "      текста. Существующий OUT заменяется, только если это контейнер песни;\n"
    "      OUT не на .pro+ записывается только с --force.\n"
    "%s"
    "%r"
    "  quindo-cli onsets MINUS --plus PLUS\n"
    "      Совмещает вокальную версию PLUS с минусом MINUS, печатает совмещение\n"
    "      (offset в отсчётах, gain, residual ratio) в stderr и начала звуков\n"
    "      голоса в stdout, по одному в строке, в мс времени минуса. Ошибка, если\n"
    "      записи не совпадают.\n"
    "  quindo-cli snap LYRICS --minus MINUS --plus PLUS [--delay MS] [--window MS]\n"
    "      Печатает размеченный текст LYRICS, в котором каждый слог сдвинут на\n"
    "      DELAY мс раньше (по умолчанию 0), а затем на начало звука голоса в\n"
    "      пределах ±WINDOW мс (по умолчанию 80), когда одно из них там явно лучше\n"
    "      (сначала начала слогов, по силе и расстоянию); порядок слогов не меняется.\n"
    "  quindo-cli autotime LYRICS --minus MINUS --plus PLUS\n"
    "      Печатает размеченный текст LYRICS (любой файл, который читает lyrics;\n"
    "      берутся его слоги и строки, времена не учитываются), где каждый слог\n"
    "      поставлен на начало слога в голосе, строка за строкой по паузам; в\n"
    "      stderr — сколько слогов поставлено уверенно (sure).\n"
    "  quindo-cli --help\n"
    "\n"
    "Код выхода: 0 — успех, 1 — ошибка (одна строка в stderr), 2 — ошибка в\n"
    "аргументах.\n";

// Thrown by fail and usage instead of returning codes, so a helper deep inside a command can end
// it. main catches it, prints one stderr line and returns status.
struct Failure {
    int status;
    QString message;
};

// Runtime failures get status 1; main prints the message without the --help hint.
[[noreturn]] void fail(const QString& message) { throw Failure{kExitError, message}; }

// What an import read but did not take, on stderr (the command still succeeds).
void warn(const QString& warning) {
    // An empty warning prints nothing. Carriage returns in the warning become newlines, so each
    // part lands on its own stderr line.
    if (!warning.isEmpty())
        std::fputs(
            (QStringLiteral("quindo-cli: ") + QString(warning).replace(u'\r', u'\n') + u'\n').toUtf8().constData(),
            stderr);
}
// Argument errors get status 2; main appends a pointer to --help for these only.
[[noreturn]] void usage(const QString& message) { throw Failure{kExitUsage, message}; }

// Message for an option given as the last argument with no value after it.
QString needsValue(const QString& option) { return QStringLiteral("после %1 нужно значение").arg(option); }

void out(const QString& text) {
    // Writes raw UTF-8 to stdout with no newline added and no locale conversion; callers supply
    // their own line ends.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Returns quietly when fileio gives no reason, otherwise chooses the message. The symlink test
// comes before the existence test because QFileInfo::exists follows links and reports a dangling
// link as missing, which would turn fileio's reason into "file not found".
void requireFile(const QString& path) {
    const QString why = fileio::whyNotReadable(path);
    if (why.isEmpty()) return;
    if (!fileio::isRegularFile(path) && QFileInfo(path).isSymLink()) fail(why);
    if (!QFileInfo::exists(path)) fail(QStringLiteral("Файл не найден! ") + path);
    fail(why);
}

// The file can be opened for reading, or the command fails saying why.
void requireReadable(const QString& path) {
    // Beyond requireFile, this actually opens the file. The QFile closes when it leaves scope, and
    // nothing is read.
    requireFile(path);
    QFile f;
    QString why;
    if (!fileio::openRegularFile(f, path, &why)) fail(QStringLiteral("Файл не читается: %1. %2").arg(why, path));
}

QByteArray readAll(const QString& path) {
    requireFile(path);
    QByteArray bytes;
    QString error;
    // The whole file is loaded into memory with TEProFile::kMaxContainerBytes passed as the size
    // limit; any failure reports readWholeFile's reason and the path.
    if (!fileio::readWholeFile(path, bytes, TEProFile::kMaxContainerBytes, &error))
        fail(QStringLiteral("Файл не читается: %1. %2").arg(error, path));
    return bytes;
}

// Decided by extension alone and case-insensitively, so "Song.PRO+" counts while a container under
// another name does not.
bool isContainer(const QString& path) { return path.endsWith(QLatin1String(".pro+"), Qt::CaseInsensitive); }

// Whether an existing path holds a song container (its signature), so that
// pack may replace it.
bool holdsContainer(const QString& path) {
    QFile f;
    // Only the first two bytes are read and compared with the container signature. A missing,
    // unopenable or shorter file gives false.
    if (!fileio::openRegularFile(f, path)) return false;
    const QByteArray head = f.read(2);
    return head == QByteArray("\xAC\xDC", 2);
}

// Loads the lyrics of path into tl the way the editor would.
void loadLyricsOf(const QString& path, LyricTimeline& tl) {
    // Branch order matters: .pro+ is tested first, then the editor's own lyric file names, then
    // the importable exchange formats, and anything else is treated as a song. A name matching two
    // tests takes the earlier branch. A container without song text leaves tl untouched, and m is
    // scratch used only by loadCompanionLyrics.
    requireFile(path);
    StringListLines m;
    if (isContainer(path)) {
        TEProFile container;
        container.loadEproFile(path);
        const QString text = container.GetSongText();
        // The container's text is passed with "epro" in the place where the song branch passes a
        // file path.
        if (!text.isEmpty()) loadCompanionLyrics(tl, m, QStringLiteral("epro"), text);
    } else if (isLyricFileName(path)) {
        loadLyricFile(tl, path);
    } else if (lyricexchange::isImportableLyricFile(path)) {
        QString error, warning;
        // A failed import comes back as an empty optional with error filled. Warnings go to stderr
        // but do not stop the command.
        auto read = lyricexchange::importLyricFile(path, &error, std::nullopt, nullptr, &warning);
        // Carriage returns in the error become spaces so the message stays on one stderr line.
        if (!read) fail(error.replace(u'\r', u' '));
        warn(warning);
        tl = std::move(*read);
    } else {
        // A song that cannot be read is an error, not a song without lyrics.
        requireReadable(path);
        loadCompanionLyrics(tl, m, path, lyricsInsideSong(path));
    }
}

int cmdLyrics(const QStringList& args) {
    // Exactly one argument. There is no emptiness check, so a file without lyrics still exits 0.
    if (args.size() != 1) usage(QStringLiteral("lyrics: нужен один FILE"));
    LyricTimeline tl;
    loadLyricsOf(args[0], tl);
    out(buildLyricText(tl, false, QString()));
    return 0;
}

// CD+G branch of convert. --format, --song and --settings each take a value; the --format value is
// skipped because isCdgConvert already chose this path. Any other -- option is a usage error, and
// exactly two paths are needed.
int cmdConvertCdg(const QStringList& args) {
    QStringList paths;
    QString song, settings;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--format") || a == QLatin1String("--song") || a == QLatin1String("--settings")) {
            if (i + 1 >= args.size()) usage(needsValue(a));
            if (a == QLatin1String("--song")) song = args[i + 1];
            if (a == QLatin1String("--settings")) settings = args[i + 1];
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            usage(QStringLiteral("неизвестный параметр ") + a);
        } else {
            paths << a;
        }
    }
    if (paths.size() != 2) usage(QStringLiteral("convert: нужны IN и OUT"));
    LyricTimeline tl;
    loadLyricsOf(paths[0], tl);
    // Fails before anything is written when IN yields no syllables.
    if (tl.isEmpty()) fail(QStringLiteral("Нет лирики в файле ") + paths[0]);
    // The default title is IN's name without its last extension, e.g. "Song.live.mp3" gives
    // "Song.live".
    return convertToCdg(tl, paths[1], song, settings, QFileInfo(paths[0]).completeBaseName());
}

// Options may sit anywhere around the two paths. --format wins over OUT's extension. The --plus
// restriction is checked before IN is touched, so argument errors come before any file access.
int cmdConvert(const QStringList& args) {
    if (isCdgConvert(args)) return cmdConvertCdg(args);
    QStringList paths;
    std::optional<lyricformats::LyricFormat> format;
    lyricformats::LyricWriteOptions options;
    QString plusPath, minusPath;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--words")) {
            options.words = true;
        } else if (a == QLatin1String("--sweep")) {
            options.sweep = true;
        } else if (a == QLatin1String("--plus") || a == QLatin1String("--minus")) {
            if (i + 1 >= args.size()) usage(needsValue(a));
            (a == QLatin1String("--plus") ? plusPath : minusPath) = args[++i];
        } else if (a == QLatin1String("--format")) {
            if (i + 1 >= args.size()) usage(needsValue(a));
            format = lyricformats::formatFromName(args[++i]);
            // args[i] is already the value here, because the line above advanced i.
            if (!format) usage(QStringLiteral("неизвестный формат ") + args[i]);
        } else if (a.startsWith(QLatin1String("--"))) {
            usage(QStringLiteral("неизвестный параметр ") + a);
        } else {
            paths << a;
        }
    }
    if (paths.size() != 2) usage(QStringLiteral("convert: нужны IN и OUT"));
    const QString& in = paths[0];
    const QString& outPath = paths[1];
    if (!format) format = lyricformats::formatFromFileName(outPath);
    // OUT names ending in .ssa are refused here whether or not --format was given.
    if (!format || outPath.endsWith(QLatin1String(".ssa"), Qt::CaseInsensitive))
        usage(QStringLiteral("по имени %1 формат не определить: укажите --format").arg(outPath));
    // A format that can be read but not written stops here as an argument error.
    if (!lyricformats::formatIsWritable(*format)) usage(QStringLiteral("MIDI только читается, записать его нельзя"));
    if (!plusPath.isEmpty() && *format != lyricformats::LyricFormat::UltraStar)
        usage(QStringLiteral("--plus — только для --format ultrastar"));
    requireFile(in);
    LyricTimeline tl;
    lyricformats::LyricMetadata meta;
    // LRC files are read completely here (word times, ID tags), not as a companion file.
    if (lyricexchange::isImportableLyricFile(in)) {
        QString error, warning;
        // Here meta is filled by the import itself, so tags read from IN reach the writer.
        auto read = lyricexchange::importLyricFile(in, &error, std::nullopt, &meta, &warning);
        if (!read) fail(error.replace(u'\r', u' '));
        warn(warning);
        tl = std::move(*read);
    } else {
        loadLyricsOf(in, tl);
        // Only songs supply metadata on this path; containers and the editor's lyric files leave
        // meta default-constructed.
        if (!isContainer(in) && !isLyricFileName(in)) meta = lyricexchange::songMetadata(in, 0);
    }
    if (tl.isEmpty()) fail(QStringLiteral("Нет лирики в файле ") + in);
    if (*format == lyricformats::LyricFormat::UltraStar) {
        // IN counts as a song only when none of the lyric-file tests matched, the same case that
        // reaches the song branch of loadLyricsOf.
        const bool inIsSong = !lyricexchange::isImportableLyricFile(in) && !isLyricFileName(in) && !isContainer(in);
        // Without --minus, a song IN is its own minus. audioFileName is the bare file name
        // UltraStar will refer to, and it is empty when there is no minus.
        if (minusPath.isEmpty() && inIsSong) minusPath = in;
        options.audioFileName = QFileInfo(minusPath).fileName();
        if (!plusPath.isEmpty()) {
            if (minusPath.isEmpty()) usage(QStringLiteral("для --plus нужен --minus, когда IN не песня"));
            std::vector<vocal::PitchSpan> spans;
            // Each syllable's begin and end, in timeline order, becomes one pitch span.
            // sungPitches fills options.pitches from the whole minus and plus read by readAll.
            for (const auto& [b, e] : lyricexchange::syllableSpans(tl)) spans.push_back({b, e});
            QString why;
            if (!vocal::sungPitches(readAll(minusPath), readAll(plusPath), spans, options.pitches, &why)) fail(why);
        }
        // This pitch note goes to stderr for every UltraStar export, with or without --plus,
        // together with the syllable count of tl.
        std::fputs(
            (lyricexchange::ultraStarPitchNote(options.pitches, int(lyricexchange::syllableSpans(tl).size())) + u'\n')
                .toUtf8()
                .constData(),
            stderr);
    }
    QString error;
    // The writer gets the timeline, metadata and options gathered above; a failure is reported on
    // one stderr line.
    if (!lyricexchange::exportLyricFile(tl, outPath, *format, meta, options, &error)) fail(error.replace(u'\r', u' '));
    return 0;
}

// Prints the header field NumbBlock, then one line per entry of arrBlock: index, type name with
// its number in brackets, data length and data offset. The count line and the per-block lines come
// from two separate fields. A last line gives the trailer length in bytes, or "none".
int cmdBlocks(const QStringList& args) {
    if (args.size() != 1) usage(QStringLiteral("blocks: нужен один FILE.pro+"));
    TEProFile container;
    container.loadEproFile(args[0]);
    const TEProHeader& header = container.EProHeader();
    out(QStringLiteral("blocks: %1\n").arg(header.NumbBlock));
    for (size_t i = 0; i < header.arrBlock.size(); ++i) {
        const TEProBlock& b = header.arrBlock[i];
        out(QStringLiteral("%1 %2(%3) %4 %5\n")
                .arg(i)
                .arg(QLatin1String(tipBlockName(b.TipBlock)))
                .arg(int(b.TipBlock))
                .arg(b.LenDataBlock)
                .arg(b.OffsetDataBlock));
    }
    if (const auto l = container.trailerLength())
        out(QStringLiteral("trailer: %1 bytes\n").arg(*l));
    else
        out(QStringLiteral("trailer: none\n"));
    return 0;
}

int cmdWords(const QStringList& args) {
    if (args.size() != 1) usage(QStringLiteral("words: нужен один FILE.pro+"));
    // The file is checked before reading. Empty search words print nothing and still exit 0.
    requireFile(args[0]);
    const QString words = TEProFile::GetTextForFind(args[0]);
    if (!words.isEmpty()) out(words + u'\n');
    return 0;
}

int cmdPack(const QStringList& args) {
    // OUT comes first, then name–value pairs, except --force, which is a single token. The checks
    // run in this order: output path resolution, the existing-file guard, the .pro+ name guard,
    // the --lyrics type, readability of sound and picture, then minus size. Nothing is written
    // until all of them pass.
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--"))) usage(QStringLiteral("pack: первым идёт OUT.pro+"));
    const QString target = args[0];
    QString minusPath, plusPath, lyricsPath, imagePath, font;
    bool saveFont = false;
    bool force = false;
    for (qsizetype i = 1; i < args.size(); i += 2) {
        const QString& opt = args[i];
        if (opt == QLatin1String("--force")) {
            force = true;
            // --force occupies one slot, so i steps back before the loop adds 2. For "OUT --force
            // --minus a.mp3", i goes from 1 to 2, landing on --minus.
            --i;
            continue;
        }
        if (i + 1 >= args.size()) usage(needsValue(opt));
        const QString& value = args[i + 1];
        if (opt == QLatin1String("--minus"))
            minusPath = value;
        else if (opt == QLatin1String("--plus"))
            plusPath = value;
        else if (opt == QLatin1String("--lyrics"))
            lyricsPath = value;
        else if (opt == QLatin1String("--image"))
            imagePath = value;
        else if (opt == QLatin1String("--font")) {
            font = value;
            saveFont = true;
        } else {
            usage(QStringLiteral("неизвестный параметр ") + opt);
        }
    }
    if (minusPath.isEmpty()) usage(QStringLiteral("pack: нужен --minus"));
    // Never replace a file that is not a container: a mistyped output (the
    // minus itself, another song) would be lost.
    const QFileInfo out(target);
    QString real, why;
    if (!fileio::resolveOutput(target, real, &why)) fail(why);
    // isSymLink catches a dangling link, which exists() reports as absent. Such a link cannot be
    // opened, so holdsContainer returns false and pack stops.
    if ((out.exists() || out.isSymLink()) && !holdsContainer(target))
        usage(QStringLiteral("%1 уже есть и это не контейнер песни; файл оставлен как есть").arg(target));
    if (!isContainer(target) && !force)
        usage(
            QStringLiteral("имя %1 не оканчивается на .pro+; чтобы всё же записать его, добавьте --force").arg(target));
    // Only the editor's lyric file names or a .pro+ pass this test.
    if (!lyricsPath.isEmpty() && !isLyricFileName(lyricsPath) && !isContainer(lyricsPath))
        usage(QStringLiteral("--lyrics: нужен файл .elyr, .lyr, .lyr+, .lyric, .lrc или .pro+"));

    // The sound and the picture are copied from their files, never read whole.
    for (const QString& p : {minusPath, plusPath, imagePath})
        if (!p.isEmpty()) requireReadable(p);
    // The editor saves nothing for a minus this short.
    if (QFileInfo(minusPath).size() < 10) fail(QStringLiteral("Минус короче 10 байт: ") + minusPath);
    LyricTimeline tl;
    // Without --lyrics the timeline stays empty and is saved that way.
    if (!lyricsPath.isEmpty()) loadLyricsOf(lyricsPath, tl);
    saveSongContainerFromFiles(target, tl, minusPath, plusPath, imagePath, saveFont, font);
    return 0;
}

// --name value pairs after the positional arguments.
QMap<QString, QString> options(const QStringList& args, qsizetype from, const QStringList& known) {
    // Reads strict name–value pairs starting at from; every name must appear in known. A repeated
    // name keeps its last value because QMap::insert replaces. For "L --minus m --delay 50" with
    // from 1, the map holds --minus=m and --delay=50.
    QMap<QString, QString> m;
    for (qsizetype i = from; i < args.size(); i += 2) {
        const QString& opt = args[i];
        if (!known.contains(opt)) usage(QStringLiteral("неизвестный параметр ") + opt);
        if (i + 1 >= args.size()) usage(needsValue(opt));
        m.insert(opt, args[i + 1]);
    }
    return m;
}

int intOption(const QMap<QString, QString>& m, const QString& name, int fallback, int lo, int hi) {
    // An absent option returns fallback without any range check. A present one must parse as an
    // int within [lo, hi] inclusive. With -300..300, "300" passes, while "301" and "1.5" are usage
    // errors.
    if (!m.contains(name)) return fallback;
    bool ok = false;
    const int v = m.value(name).toInt(&ok);
    if (!ok || v < lo || v > hi) usage(QStringLiteral("%1: нужно целое число от %2 до %3").arg(name).arg(lo).arg(hi));
    return v;
}

vocal::VocalTrack analyseOrFail(const QString& minusPath, const QString& plusPath) {
    // Both recordings are read whole and analysed as a pair. The alignment figures go to stderr
    // before the mismatch test, so they are shown even when the pair is rejected.
    const QByteArray minus = readAll(minusPath), plus = readAll(plusPath);
    vocal::VocalTrack track;
    QString error;
    if (!vocal::analyzeVocal(minus, plus, track, &error)) fail(error);
    const auto& a = track.alignment;
    std::fprintf(stderr, "offset: %lld samples\ngain: %.4f\nresidual ratio: %.4f\n", (long long)a.offset, a.gain,
                 a.residualRatio);
    if (track.mismatch) fail(QStringLiteral("Плюс не совпадает с минусом (голос не выделяется)"));
    return track;
}

int cmdOnsets(const QStringList& args) {
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--"))) usage(QStringLiteral("onsets: первым идёт MINUS"));
    const auto opt = options(args, 1, {QStringLiteral("--plus")});
    if (!opt.contains(QStringLiteral("--plus"))) usage(QStringLiteral("onsets: нужен --plus"));
    const vocal::VocalTrack track = analyseOrFail(args[0], opt.value(QStringLiteral("--plus")));
    QString text;
    // One onset per line in ms; an empty onset list prints nothing and still exits 0.
    for (const int64_t ms : track.onsets) text += QString::number(ms) + u'\n';
    out(text);
    return 0;
}

int cmdSnap(const QStringList& args) {
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--"))) usage(QStringLiteral("snap: первым идёт LYRICS"));
    const auto opt = options(
        args, 1,
        {QStringLiteral("--minus"), QStringLiteral("--plus"), QStringLiteral("--delay"), QStringLiteral("--window")});
    if (!opt.contains(QStringLiteral("--minus")) || !opt.contains(QStringLiteral("--plus")))
        usage(QStringLiteral("snap: нужны --minus и --plus"));
    // Delay is limited to -300..300 ms with default 0; the window is limited to 0..1000 ms with
    // the library default.
    const int delay = intOption(opt, QStringLiteral("--delay"), 0, -300, 300);
    const int window = intOption(opt, QStringLiteral("--window"), int(vocalsnap::kDefaultWindowMs), 0, 1000);
    LyricTimeline tl;
    // Lyrics load before the audio analysis, so a bad LYRICS argument fails without paying for it.
    loadLyricsOf(args[0], tl);
    const vocal::VocalTrack track =
        analyseOrFail(opt.value(QStringLiteral("--minus")), opt.value(QStringLiteral("--plus")));
    // A shift by a constant keeps the order; clamping at 0 at most makes times equal.
    for (auto& s : tl.arrLyric) {
        // Times are widened to signed 64-bit before subtracting, so a result below zero clamps to
        // 0 instead of wrapping as unsigned. A positive delay moves syllables earlier: with delay
        // 100, a syllable at 50..300 becomes 0..200.
        s.timeBeg = uint32_t(std::max<int64_t>(0, int64_t(s.timeBeg) - delay));
        s.timeEnd = uint32_t(std::max<int64_t>(0, int64_t(s.timeEnd) - delay));
    }
    // Every syllable from first to last is aligned against the voice marks within ±window ms.
    vocalsnap::alignToOnsets(tl, 0, tl.countLyric() - 1, track.marks, window);
    out(buildLyricText(tl, false, QString()));
    return 0;
}

int cmdAutotime(const QStringList& args) {
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--")))
        usage(QStringLiteral("autotime: первым идёт LYRICS"));
    const auto opt = options(args, 1, {QStringLiteral("--minus"), QStringLiteral("--plus")});
    if (!opt.contains(QStringLiteral("--minus")) || !opt.contains(QStringLiteral("--plus")))
        usage(QStringLiteral("autotime: нужны --minus и --plus"));
    LyricTimeline tl;
    loadLyricsOf(args[0], tl);
    const vocal::VocalTrack track =
        analyseOrFail(opt.value(QStringLiteral("--minus")), opt.value(QStringLiteral("--plus")));
    // apply gets tl, the voice marks, the envelope and the envelope step in ms. tl is printed
    // afterwards, and the returned plan only feeds the sure count on stderr.
    const autotime::Plan p = autotime::apply(tl, track.marks, track.envelope, track.stepMs);
    std::fprintf(stderr, "sure: %d of %d syllables\n", p.sureCount(), tl.countLyric());
    out(buildLyricText(tl, false, QString()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before QCoreApplication::arguments is called.
    // makeCliApplication picks the GUI variant for render and CD+G conversion.
    const auto app = makeCliApplication(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    // --help or -h anywhere, even after a command, prints the help and exits 0 before any command
    // runs.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(QByteArray(kUsage).replace("%s", kSongFileUsage).replace("%r", kRenderUsage).constData(), stdout);
        return 0;
    }
    try {
        if (args.isEmpty()) usage(QStringLiteral("не указана команда"));
        const QString cmd = args.takeFirst();
        if (cmd == QLatin1String("lyrics")) return cmdLyrics(args);
        if (cmd == QLatin1String("blocks")) return cmdBlocks(args);
        if (cmd == QLatin1String("convert")) return cmdConvert(args);
        if (cmd == QLatin1String("words")) return cmdWords(args);
        if (cmd == QLatin1String("pack")) return cmdPack(args);
        if (cmd == QLatin1String("onsets")) return cmdOnsets(args);
        if (cmd == QLatin1String("snap")) return cmdSnap(args);
        if (cmd == QLatin1String("autotime")) return cmdAutotime(args);
        // Commands not named above are offered first to the song-file commands, then to render.
        // handled reports whether cmd was taken.
        bool handled = false;
        int status = runSongFileCommand(cmd, args, handled);
        if (handled) return status;
        status = runRenderCommand(cmd, args, handled);
        if (handled) return status;
        // usage throws, so control never falls out of the try block.
        usage(QStringLiteral("неизвестная команда ") + cmd);
    } catch (const Failure& f) {
        QString line = QStringLiteral("quindo-cli: ") + f.message;
        // Only status 2, the one from usage, gets the --help hint.
        if (f.status == kExitUsage) line += QStringLiteral(" (см. quindo-cli --help)");
        std::fputs((line + u'\n').toUtf8().constData(), stderr);
        return f.status;
    } catch (const UserError& e) {
        // A carriage return in the message separates the text from the path.
        const QString line = QStringLiteral("quindo-cli: ") + QString(e.message()).replace(u'\r', u' ');
        std::fputs((line + u'\n').toUtf8().constData(), stderr);
        return kExitError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quindo-cli: %s\n", e.what());
        return kExitError;
    }
}
