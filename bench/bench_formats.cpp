// Writing and reading each lyric format for a generated 10 000-syllable song.
// Prints one figure a line as "name: value unit": the median write time
// (timeline to bytes) and read time (bytes to timeline), the file size, and
// whether what was read back equals the generated song (its texts and start
// times, known from the generator, within the format's precision; lines only
// for LRC and SRT). Where ffmpeg is installed its subtitle decoders read the
// ASS, WebVTT and SRT files as a second, independent reader.
#include "benchutil.h"
#include "lyricformats.h"
#include "lyrictimeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <vector>

using namespace lyricformats;

namespace {

constexpr int kSyllables = 10000;
constexpr int kPerLine = 8;

struct GenSyllable {
    QString text;  // as on the timeline: "/" first on a line, " " at a word end
    uint32_t begin;
};
struct GenLine {
    QString text;
    uint32_t begin;
};

// 1250 lines of 8 syllables in 3 words; a syllable every 237 ms, 1.5 s between
// lines, Cyrillic and Latin text; runs past one hour.
std::vector<GenSyllable> generate(std::vector<GenLine>& lines) {
    static const char* const pieces[] = {"ка", "ра", "о", "ке", "по", "ём", "la", "lo", "вме", "сте", "дом", "ah"};
    std::vector<GenSyllable> out;
    uint32_t t = 0;
    for (int i = 0; i < kSyllables; ++i) {
        const int inLine = i % kPerLine;
        if (inLine == 0) {
            if (i > 0) t += 1500;
            lines.push_back(GenLine{QString(), t});
        }
        QString text = QString::fromUtf8(pieces[(i * 7 + i / 3) % 12]);
        lines.back().text += text;
        const bool wordEnd = (inLine == 2 || inLine == 5);
        if (wordEnd) {
            text += u' ';
            lines.back().text += u' ';
        }
        if (inLine == 0) text.prepend(u'/');
        out.push_back(GenSyllable{text, t});
        t += 237 + uint32_t(i % 5);
    }
    return out;
}

bool sameAsGenerated(const LyricTimeline& got, const std::vector<GenSyllable>& syl, const std::vector<GenLine>& lines,
                     LyricFormat f) {
    const int64_t tol = formatPrecisionMs(f) == 10 ? 5 : 0;
    if (formatHasSyllableTimes(f)) {
        if (got.countLyric() != int(syl.size())) return false;
        for (size_t i = 0; i < syl.size(); ++i)
            if (got[int(i)].lyric != syl[i].text || std::abs(int64_t(got[int(i)].timeBeg) - int64_t(syl[i].begin)) > tol)
                return false;
        return true;
    }
    if (got.countLyric() != int(lines.size())) return false;
    for (size_t i = 0; i < lines.size(); ++i)
        if (got[int(i)].lyric != u'/' + lines[i].text.trimmed() ||
            std::abs(int64_t(got[int(i)].timeBeg) - int64_t(lines[i].begin)) > tol)
            return false;
    return true;
}

// ffmpeg turns our file into SRT; its cue starts must be the generated line
// starts (ASS: the lead-in earlier, so only the count and the text are compared).
bool ffmpegAgrees(const QString& ffmpeg, const QString& in, const std::vector<GenLine>& lines, LyricFormat f) {
    const QString out = in + QStringLiteral(".ff.srt");
    QProcess p;
    p.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), in,
                     QStringLiteral("-f"), QStringLiteral("srt"), out});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return false;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Cues: a number line, a time line, text lines, a blank line.
    const QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n');
    size_t cue = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString r = rows[i].trimmed();
        if (!r.contains(QLatin1String("-->"))) continue;
        if (cue >= lines.size()) return false;
        const QStringList hms = r.section(QLatin1String(" --> "), 0, 0).split(QRegularExpression(QStringLiteral("[:,]")));
        if (hms.size() != 4) return false;
        const uint32_t start = uint32_t(((hms[0].toUInt() * 60 + hms[1].toUInt()) * 60 + hms[2].toUInt()) * 1000 + hms[3].toUInt());
        QString text;
        for (qsizetype j = i + 1; j < rows.size() && !rows[j].trimmed().isEmpty(); ++j) text += rows[j].trimmed();
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>|\\{[^}]*\\}")));
        QString want = lines[cue].text.trimmed();
        if (text.remove(u' ') != want.remove(u' ')) return false;
        if (f != LyricFormat::Ass && start != lines[cue].begin) return false;
        ++cue;
    }
    return cue == lines.size();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<GenLine> lines;
    const std::vector<GenSyllable> syl = generate(lines);
    LyricTimeline tl;
    for (const GenSyllable& s : syl) tl.appendLyric(s.text, s.begin, s.begin);
    tl.calcEndTimes(false);
    QTemporaryDir dir;
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    bench::print("formats_syllables", double(syl.size()), "count");
    for (LyricFormat f : {LyricFormat::Lrc, LyricFormat::Elrc, LyricFormat::Ass, LyricFormat::Ttml, LyricFormat::Vtt,
                          LyricFormat::Srt}) {
        const std::string name = formatName(f).toStdString();
        QByteArray bytes;
        const double writeMs = bench::medianMs(9, nullptr, [&] { bytes = writeLyrics(documentFromTimeline(tl), f); });
        LyricTimeline back;
        const double readMs = bench::medianMs(9, nullptr, [&] { back = timelineFromDocument(readLyrics(bytes, f)); });
        bench::print("formats_" + name + "_write", writeMs, "ms");
        bench::print("formats_" + name + "_read", readMs, "ms");
        bench::print("formats_" + name + "_size", double(bytes.size()) / 1024.0, "KiB");
        std::printf("formats_%s_roundtrip_equal: %s\n", name.c_str(), sameAsGenerated(back, syl, lines, f) ? "yes" : "no");
        if (!ffmpeg.isEmpty() && (f == LyricFormat::Ass || f == LyricFormat::Vtt || f == LyricFormat::Srt)) {
            const QString path = dir.filePath(QStringLiteral("song") + formatExtension(f));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) file.write(bytes);
            file.close();
            std::printf("formats_%s_ffmpeg_reads_same_lines: %s\n", name.c_str(),
                        ffmpegAgrees(ffmpeg, path, lines, f) ? "yes" : "no");
        }
        std::fflush(stdout);
    }
    return 0;
}
