// quindo-cli: batch inspection and conversion of lyric files and song
// containers over the editor's own readers and writers.
#include "eprofile.h"
#include "fileio.h"
#include "lyricfile.h"
#include "lyricimport.h"
#include "lyrictimeline.h"
#include "mp3lyrics.h"
#include "songio-cli.h"
#include "textlines.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage:\n"
    "  quindo-cli lyrics FILE\n"
    "      Prints the timed lyric text (UTF-8) the editor would load for FILE:\n"
    "      a .pro+ gives its song text; .elyr, .lyr, .lyr+, .lyric and .lrc are\n"
    "      read by their readers; any other file is taken as a song: the lyrics\n"
    "      stored inside it come first, else the lyric files beside it are looked\n"
    "      up (.elyr, .lyr, .lyr+, .lrc, .lyric).\n"
    "      Prints nothing when there are no lyrics.\n"
    "  quindo-cli blocks FILE.pro+\n"
    "      Lists the container's blocks (index, type, length, offset) and its\n"
    "      search-word trailer.\n"
    "  quindo-cli words FILE.pro+\n"
    "      Prints the container's search words.\n"
    "  quindo-cli pack OUT.pro+ --minus A.mp3 [--plus B.mp3] [--lyrics FILE]\n"
    "                 [--image P.jpg] [--font NAME] [--force]\n"
    "      Writes a container as the editor's save command does: picture, song\n"
    "      text, minus, plus, then the search words. --lyrics takes any lyric\n"
    "      file the lyrics command reads; --font stores NAME in the text header.\n"
    "      An existing OUT is replaced only when it is a song container; an OUT\n"
    "      not ending in .pro+ is written only with --force.\n"
    "%s"
    "  quindo-cli --help\n"
    "\n"
    "Exit status: 0 on success, 1 on an error (one line on stderr), 2 on a usage error.\n";

struct Failure {
    int status;
    QString message;
};

[[noreturn]] void fail(const QString& message) { throw Failure{kExitError, message}; }
[[noreturn]] void usage(const QString& message) { throw Failure{kExitUsage, message}; }

void out(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void requireFile(const QString& path) {
    if (!fileio::isRegularFile(path)) fail(QStringLiteral("Файл не найден! ") + path);
}

QByteArray readAll(const QString& path) {
    requireFile(path);
    QByteArray bytes;
    QString error;
    if (!fileio::readWholeFile(path, bytes, TEProFile::kMaxContainerBytes, &error))
        fail(QStringLiteral("cannot read %1: %2").arg(path, error));
    return bytes;
}

bool isContainer(const QString& path) { return path.endsWith(QLatin1String(".pro+"), Qt::CaseInsensitive); }

// Whether an existing path holds a song container (its signature), so that
// pack may replace it.
bool holdsContainer(const QString& path) {
    QFile f;
    if (!fileio::openRegularFile(f, path)) return false;
    const QByteArray head = f.read(2);
    return head == QByteArray("\xAC\xDC", 2);
}

// Loads the lyrics of path into tl the way the editor would.
void loadLyricsOf(const QString& path, LyricTimeline& tl) {
    requireFile(path);
    StringListLines m;
    if (isContainer(path)) {
        TEProFile container;
        container.loadEproFile(path);
        const QString text = container.GetSongText();
        if (!text.isEmpty()) loadCompanionLyrics(tl, m, QStringLiteral("epro"), text);
    } else if (isLyricFileName(path)) {
        loadLyricFile(tl, path);
    } else {
        loadCompanionLyrics(tl, m, path, lyricsInsideSong(path));
    }
}

int cmdLyrics(const QStringList& args) {
    if (args.size() != 1) usage(QStringLiteral("lyrics takes one FILE"));
    LyricTimeline tl;
    loadLyricsOf(args[0], tl);
    out(buildLyricText(tl, false, QString()));
    return 0;
}

int cmdBlocks(const QStringList& args) {
    if (args.size() != 1) usage(QStringLiteral("blocks takes one FILE.pro+"));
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
    if (args.size() != 1) usage(QStringLiteral("words takes one FILE.pro+"));
    requireFile(args[0]);
    const QString words = TEProFile::GetTextForFind(args[0]);
    if (!words.isEmpty()) out(words + u'\n');
    return 0;
}

int cmdPack(const QStringList& args) {
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--"))) usage(QStringLiteral("pack needs OUT.pro+ first"));
    const QString target = args[0];
    QString minusPath, plusPath, lyricsPath, imagePath, font;
    bool saveFont = false;
    bool force = false;
    for (qsizetype i = 1; i < args.size(); i += 2) {
        const QString& opt = args[i];
        if (opt == QLatin1String("--force")) {
            force = true;
            --i;
            continue;
        }
        if (i + 1 >= args.size()) usage(opt + QStringLiteral(" needs a value"));
        const QString& value = args[i + 1];
        if (opt == QLatin1String("--minus")) minusPath = value;
        else if (opt == QLatin1String("--plus")) plusPath = value;
        else if (opt == QLatin1String("--lyrics")) lyricsPath = value;
        else if (opt == QLatin1String("--image")) imagePath = value;
        else if (opt == QLatin1String("--font")) {
            font = value;
            saveFont = true;
        } else {
            usage(QStringLiteral("unknown option ") + opt);
        }
    }
    if (minusPath.isEmpty()) usage(QStringLiteral("pack needs --minus"));
    // Never replace a file that is not a container: a mistyped output (the
    // minus itself, another song) would be lost.
    const QFileInfo out(target);
    if ((out.exists() || out.isSymLink()) && !holdsContainer(target))
        usage(QStringLiteral("%1 exists and is not a song container; it is left as it is").arg(target));
    if (!isContainer(target) && !force)
        usage(QStringLiteral("%1 does not end in .pro+; add --force to write it anyway").arg(target));
    if (!lyricsPath.isEmpty() && !isLyricFileName(lyricsPath) && !isContainer(lyricsPath))
        usage(QStringLiteral("--lyrics takes a .elyr, .lyr, .lyr+, .lyric, .lrc or .pro+ file"));

    const QByteArray minus = readAll(minusPath);
    // The editor saves nothing for a minus this short.
    if (minus.size() < 10) fail(QStringLiteral("minus shorter than 10 bytes: ") + minusPath);
    const QByteArray plus = plusPath.isEmpty() ? QByteArray() : readAll(plusPath);
    const QByteArray image = imagePath.isEmpty() ? QByteArray() : readAll(imagePath);
    LyricTimeline tl;
    if (!lyricsPath.isEmpty()) loadLyricsOf(lyricsPath, tl);
    saveSongContainer(target, tl, minus, plus, image, saveFont, font);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(QByteArray(kUsage).replace("%s", kSongFileUsage).constData(), stdout);
        return 0;
    }
    try {
        if (args.isEmpty()) usage(QStringLiteral("no command given"));
        const QString cmd = args.takeFirst();
        if (cmd == QLatin1String("lyrics")) return cmdLyrics(args);
        if (cmd == QLatin1String("blocks")) return cmdBlocks(args);
        if (cmd == QLatin1String("words")) return cmdWords(args);
        if (cmd == QLatin1String("pack")) return cmdPack(args);
        bool handled = false;
        const int status = runSongFileCommand(cmd, args, handled);
        if (handled) return status;
        usage(QStringLiteral("unknown command ") + cmd);
    } catch (const Failure& f) {
        QString line = QStringLiteral("quindo-cli: ") + f.message;
        if (f.status == kExitUsage) line += QStringLiteral(" (see quindo-cli --help)");
        std::fputs((line + u'\n').toUtf8().constData(), stderr);
        return f.status;
    } catch (const EProError& e) {
        // The message's carriage return separates the text from the path.
        const QString line = QStringLiteral("quindo-cli: ") + QString(e.message()).replace(u'\r', u' ');
        std::fputs((line + u'\n').toUtf8().constData(), stderr);
        return kExitError;
    } catch (const mp3lyrics::EnvelopeError& e) {
        const QString line = QStringLiteral("quindo-cli: ") + QString(e.message()).replace(u'\r', u' ');
        std::fputs((line + u'\n').toUtf8().constData(), stderr);
        return kExitError;
    } catch (const LyricLimitError& e) {
        std::fputs((QStringLiteral("quindo-cli: ") + e.message() + u'\n').toUtf8().constData(), stderr);
        return kExitError;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quindo-cli: %s\n", e.what());
        return kExitError;
    }
}
