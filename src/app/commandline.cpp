#include "commandline.h"

#include "fileio.h"
#include "textutil.h"

#include <QDir>
#include <QFileInfo>

#ifndef QUINDO_VERSION
#define QUINDO_VERSION "0.18"
#endif

namespace commandline {

Parsed parse(const QStringList& arguments, const QString& currentDir) {
    Parsed p;
    bool optionsEnd = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!optionsEnd && a == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && (a == QLatin1String("-h") || a == QLatin1String("--help"))) {
            return Parsed{Parsed::Action::Help, {}, {}};
        }
        if (!optionsEnd && (a == QLatin1String("-v") || a == QLatin1String("--version"))) {
            return Parsed{Parsed::Action::Version, {}, {}};
        }
        if (!optionsEnd && a.startsWith(u'-') && a.size() > 1) {
            return Parsed{Parsed::Action::Error, {}, QStringLiteral("неизвестный параметр: %1").arg(a)};
        }
        if (!p.file.isEmpty()) {
            return Parsed{Parsed::Action::Error, {}, QStringLiteral("можно открыть только один файл")};
        }
        if (a.isEmpty()) continue;
        p.file = QDir::cleanPath(QDir(currentDir).absoluteFilePath(a));
    }
    return p;
}

QString helpText() {
    return QStringLiteral(
        "Использование: quindo-editor [ФАЙЛ]\n"
        "Quindo! караоке редактор: текст песни делится на слоги, слоги ставятся на время\n"
        "нажатиями во время воспроизведения, лирика сохраняется в MP3 или в контейнер .pro+.\n"
        "\n"
        "  ФАЙЛ           песня (.mp3, .wav), контейнер песни (.pro+) или файл лирики\n"
        "                 (.elyr, .lyr, .lyr+, .lyric, .lrc, .ass, .ssa, .ttml, .vtt, .srt);\n"
        "                 открывается так же, как при перетаскивании в окно. Если окно\n"
        "                 редактора уже открыто, файл открывается в нём.\n"
        "  -h, --help     показать эту справку и выйти\n"
        "  -v, --version  показать версию и выйти\n");
}

QString versionText() { return QStringLiteral("quindo-editor " QUINDO_VERSION "\n"); }

QString openTarget(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("lyr") || ext == QLatin1String("lyr+") || ext == QLatin1String("lyric")) {
        const QString mp3 = fileio::findFileAnyCase(textutil::changeFileExt(path, QStringLiteral(".mp3")));
        if (!mp3.isEmpty()) return mp3;
    }
    return path;
}

}  // namespace commandline
