// Writing and reading each lyric format for a generated 10 000-syllable song.
// Prints one figure a line as "name: value unit": the median write time
// (timeline to bytes) and read time (bytes to timeline), the file size, and
// whether what was read back equals the generated song (its texts and start
// times, known from the generator, within the format's precision; lines only
// for LRC and SRT). Where ffmpeg is installed its subtitle decoders read the
// ASS, WebVTT and SRT files as a second, independent reader, and give the
// median cue length of the SRT export against the median spacing of the lines.
// Where the npm readers of tests/interop can be installed, the TTML and LRC
// exports of the song and of real-style files are read by them: the syllables
// imsc shows at their time and the lines the lyric readers find as generated.
#include "benchutil.h"
#include "lyricformats.h"
#include "lyrictimeline.h"
#include "npmreaders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <tuple>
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
            if (got[int(i)].lyric != syl[i].text ||
                std::abs(int64_t(got[int(i)].timeBeg) - int64_t(syl[i].begin)) > tol)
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
        const QStringList hms =
            r.section(QLatin1String(" --> "), 0, 0).split(QRegularExpression(QStringLiteral("[:,]")));
        if (hms.size() != 4) return false;
        const uint32_t start =
            uint32_t(((hms[0].toUInt() * 60 + hms[1].toUInt()) * 60 + hms[2].toUInt()) * 1000 + hms[3].toUInt());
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

// Cue starts and ends of an SRT file written by ffmpeg from in; empty on failure.
std::vector<std::pair<uint32_t, uint32_t>> ffmpegCues(const QString& ffmpeg, const QString& in) {
    const QString out = in + QStringLiteral(".cues.srt");
    QProcess p;
    p.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), in,
                     QStringLiteral("-f"), QStringLiteral("srt"), out});
    std::vector<std::pair<uint32_t, uint32_t>> cues;
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return cues;
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) return cues;
    auto ms = [](const QString& t) {
        const QStringList hms = t.trimmed().split(QRegularExpression(QStringLiteral("[:,]")));
        return hms.size() != 4 ? 0u
                               : uint32_t(((hms[0].toUInt() * 60 + hms[1].toUInt()) * 60 + hms[2].toUInt()) * 1000 +
                                          hms[3].toUInt());
    };
    for (const QString& r : QString::fromUtf8(file.readAll()).split(u'\n'))
        if (r.contains(QLatin1String(" --> ")))
            cues.emplace_back(ms(r.section(QLatin1String(" --> "), 0, 0)), ms(r.section(QLatin1String(" --> "), 1, 1)));
    return cues;
}

double median(std::vector<double> v) { return bench::percentile(std::move(v), 50); }

// The syllables and lines of a timeline, from its marks.
struct Truth {
    std::vector<std::pair<QString, uint32_t>> syllables;  // text (trimmed, no mark), start
    std::vector<std::pair<QString, uint32_t>> lines;      // lines with text: words joined, start
    std::vector<uint32_t> allStarts;                      // every line, empty ones too
};

Truth truthOf(const LyricTimeline& tl) {
    Truth t;
    bool open = false;
    for (const TMyLyric& e : tl.arrLyric) {
        QString s = e.lyric;
        const bool mark = s.startsWith(u'/') || s.startsWith(u'\\');
        if (mark) s.remove(0, 1);
        if (mark || t.allStarts.empty()) {
            t.allStarts.push_back(e.timeBeg);
            open = false;
        }
        if (s.trimmed().isEmpty()) continue;
        if (!open) t.lines.emplace_back(QString(), e.timeBeg);
        open = true;
        t.lines.back().first += s;
        t.syllables.emplace_back(s.trimmed(), e.timeBeg);
    }
    for (auto& l : t.lines) l.first = l.first.trimmed();
    return t;
}

// Reads the TTML, LRC and Enhanced LRC exports of tl with the npm readers and
// prints how many syllables imsc shows at their time and how many lines the
// lyric reader and the LRC reader find as the timeline has them.
void interopFigures(const std::string& name, const LyricTimeline& tl, const QString& readers,
                    const QTemporaryDir& dir) {
    const LyricDocument doc = documentFromTimeline(tl);
    const Truth truth = truthOf(tl);
    auto save = [&](const QString& file, const QByteArray& bytes) {
        QFile f(dir.filePath(file));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return f.fileName();
    };
    QJsonArray times;
    for (const auto& s : truth.syllables) times.append((s.second + 0.5) / 1000.0);
    const QJsonObject job{{QStringLiteral("ttml"), save(QStringLiteral("i.ttml"), writeTtml(doc))},
                          {QStringLiteral("lrc"), save(QStringLiteral("i.lrc"), writeLrc(doc))},
                          {QStringLiteral("times"), times}};
    QString why;
    const auto t0 = bench::Clock::now();
    // imsc builds the state of the whole document at each of the 10 000 times: minutes.
    const std::optional<QJsonObject> got = npmreaders::read(readers, job, &why, 3600 * 1000);
    if (!got) {
        std::printf("interop_%s: failed (%s)\n", name.c_str(), why.toStdString().c_str());
        return;
    }
    const QJsonArray shown = got->value(QStringLiteral("imsc")).toArray();
    int atTime = 0;
    for (size_t i = 0; i < truth.syllables.size() && qsizetype(i) < shown.size(); ++i)
        for (const QJsonValue& v : shown[qsizetype(i)].toArray())
            if (v.toString().trimmed() == truth.syllables[i].first) {
                ++atTime;
                break;
            }
    const QJsonArray amll = got->value(QStringLiteral("amll")).toArray();
    int amllRight = 0;
    for (size_t i = 0; i < truth.lines.size() && qsizetype(i) < amll.size(); ++i) {
        const QJsonObject l = amll[qsizetype(i)].toObject();
        if (l.value(QStringLiteral("text")).toString() == truth.lines[i].first &&
            l.value(QStringLiteral("startTime")).toInteger() == truth.lines[i].second)
            ++amllRight;
    }
    const QJsonArray lrc = got->value(QStringLiteral("lrc")).toArray();
    int lrcRight = 0;
    for (size_t i = 0; i < truth.allStarts.size() && qsizetype(i) < lrc.size(); ++i)
        if (std::abs(lrc[qsizetype(i)].toObject().value(QStringLiteral("startTime")).toInteger() -
                     qint64(truth.allStarts[i])) <= 5)
            ++lrcRight;
    std::printf("interop_%s_imsc_syllables_at_time: %d of %zu\n", name.c_str(), atTime, truth.syllables.size());
    std::printf("interop_%s_lyric_reader_lines: %d of %zu (found %lld)\n", name.c_str(), amllRight, truth.lines.size(),
                qlonglong(amll.size()));
    std::printf("interop_%s_lrc_reader_lines: %d of %zu (found %lld)\n", name.c_str(), lrcRight, truth.allStarts.size(),
                qlonglong(lrc.size()));
    bench::print("interop_" + name + "_readers_time", bench::msSince(t0), "ms");
    std::fflush(stdout);
}

// Median cue length of the SRT export as ffmpeg reads it, and the median
// spacing of the line starts.
void cueFigures(const std::string& name, const LyricTimeline& tl, const QString& ffmpeg, const QTemporaryDir& dir) {
    const Truth truth = truthOf(tl);
    const QString path = dir.filePath(QString::fromStdString(name) + QStringLiteral(".srt"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(writeSrt(documentFromTimeline(tl)));
    f.close();
    std::vector<double> lengths, spacing;
    for (const auto& [b, e] : ffmpegCues(ffmpeg, path)) lengths.push_back(double(e) - double(b));
    for (size_t i = 0; i + 1 < truth.lines.size(); ++i)
        spacing.push_back(double(truth.lines[i + 1].second) - double(truth.lines[i].second));
    bench::print("cues_" + name + "_median_cue_length", median(lengths) / 1000.0, "s");
    bench::print("cues_" + name + "_median_line_spacing", median(spacing) / 1000.0, "s");
}

// Real-style files: an LRC file as found beside songs (line times only), a
// word-timed Enhanced LRC with a Japanese verse, and an ASS file with a
// second voice over the first and a duplicated outline layer.
const char* const kWildLrc =
    "\xEF\xBB\xBF[ti:Звезда]\r\n[ar:Группа]\r\n[offset:]\r\n[by:LRC maker]\r\n"
    "[00:12.345]Звезда по имени Солнце\r\n[00:15.78][00:41.20]И мы знаем, что так было всегда\r\n"
    "[00:19]Что судьбою больше любим\r\n[00:22.10]Кто живёт по законам другим\r\n[00:25.40]\r\n"
    "[00:62.00]Белый снег, серый лёд\r\n[01:10.5]На растрескавшейся земле\r\n[01:14.20]Покрытой, как одеялом\r\n"
    "[01:17.85]Лоскутным одеялом\r\n[01:21.30]Город в дорожной петле\r\n[01:52.00]А над городом плывут облака\r\n"
    "[01:55.60]Закрывая небесный свет\r\n[01:59.10]А над городом жёлтый дым\r\n[02:02.70]Городу две тысячи лет\r\n";

const char* const kJapaneseElrc =
    "[ti:星]\n[00:05.00]<00:05.00>夜<00:05.40>空<00:05.80>に <00:06.30>光<00:06.70>る<00:07.40>\n"
    "[00:09.00]<00:09.00>星<00:09.50>の "
    "<00:10.00>歌<00:10.60>\n[00:13.20]<00:13.20>カ<00:13.50>ラ<00:13.80>オ<00:14.10>ケ<00:15.00>\n";

const char* const kDuetAss =
    "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 1,0:00:01.00,0:00:05.00,Outline,,0,0,0,,{\\k50}Я {\\k40}по{\\k60}ю {\\k100}те{\\k80}бе\n"
    "Dialogue: 0,0:00:01.00,0:00:05.00,Fill,,0,0,0,,{\\k50}Я {\\k40}по{\\k60}ю {\\k100}те{\\k80}бе\n"
    "Dialogue: 0,0:00:03.50,0:00:07.00,Second,,0,0,0,,{\\k70}А {\\k70}я {\\k90}те{\\k90}бе\n"
    "Dialogue: 0,0:00:08.00,0:00:11.00,Fill,,0,0,0,,{\\k60}Вме{\\k60}сте {\\k80}до {\\k90}утра\n";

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
        std::printf("formats_%s_roundtrip_equal: %s\n", name.c_str(),
                    sameAsGenerated(back, syl, lines, f) ? "yes" : "no");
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

    // Real-style files, through the import into a timeline as the editor does it.
    std::vector<std::pair<std::string, LyricTimeline>> real;
    for (const auto& [n, bytes, f] : {std::tuple{"wild_lrc", QByteArray(kWildLrc), LyricFormat::Lrc},
                                      std::tuple{"japanese_elrc", QByteArray(kJapaneseElrc), LyricFormat::Elrc},
                                      std::tuple{"duet_ass", QByteArray(kDuetAss), LyricFormat::Ass}}) {
        QStringList dropped;
        real.emplace_back(n, timelineFromDocument(readLyrics(bytes, f), &dropped));
        bench::print(std::string("real_") + n + "_lines_left_out", double(dropped.size()), "lines");
    }
    if (!ffmpeg.isEmpty()) {
        cueFigures("song", tl, ffmpeg, dir);
        for (const auto& [n, t] : real) cueFigures(n, t, ffmpeg, dir);
    }
    const QString readers = QStringLiteral(QUINDO_INTEROP_READERS);
    QString why;
    if (!npmreaders::install(QStringLiteral(QUINDO_INTEROP_SOURCE), readers, &why)) {
        std::printf("interop: skipped (%s)\n", why.toStdString().c_str());
        return 0;
    }
    interopFigures("song", tl, readers, dir);
    for (const auto& [n, t] : real) interopFigures(n, t, readers, dir);
    return 0;
}
