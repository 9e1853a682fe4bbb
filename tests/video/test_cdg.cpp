// CD+G graphics, read back with FFmpeg's "cdg" demuxer and "cdgraphics"
// decoder: every syllable lights on its packet, lines are drawn before they
// are sung, the stream is as long as the song, the letters are the font's,
// and a song too fast for the bandwidth lights syllables early, never late.
#include "cdgreader.h"
#include "clirun.h"
#include "cdgwriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Distinct colours (0x00BBGGRR), exact in 4 bits a channel.
VideoSettings cdgSettings() {
    VideoSettings v;
    v.fontName = QStringLiteral("DejaVu Sans");
    v.bold = true;
    v.colorText = 0xFFFFFF;         // white
    v.colorBorder = 0x880000;       // dark blue
    v.colorPaintText = 0x00FF00;    // green
    v.colorPaintBorder = 0x004400;  // dark green
    v.lead = 200;
    return v;
}

// ARGB forms of the four settings colours as the decoder returns them: 0x880000 in 0x00BBGGRR is
// blue 0x88, so it reads back as 0xFF000088. Opaque black (0xFF000000) is treated as empty
// everywhere below.
constexpr QRgb kText = 0xFFFFFFFF, kBorder = 0xFF000088, kSung = 0xFF00FF00, kSungBorder = 0xFF004400;

// Lines as tapping makes them, with pauses between syllables and lines, one long pause.
CdgSong generatedSong() {
    // Builds 24 syllables on seven lines of 4, 4, 4, 3, 3, 3 and 3 parts. Each syllable lasts 260
    // ms and the next starts 330 ms after it, and a line adds 400 ms, so the first line starts at
    // 3000, 3330, 3660 and 3990 and the second at 4720. The extra 6000 ms after the fourth line is
    // the pause that the tests treat as a page start.
    CdgSong s;
    s.video = cdgSettings();
    s.title = QStringLiteral("Песня о тайге");
    s.artist = QStringLiteral("Хор");
    s.lengthMs = 30000;
    const char* lines[] = {"Мы по|ём в|ме|сте", "Ле|са ши|ро|кие", "Ре|ки глу|бо|кие", "Све|тит сол|нце",
                           "Ве|тер по|ёт",      "Мы и|дём до|мой", "Сно|ва и сно|ва"};
    uint32_t t = 3000;
    int li = 0;
    for (const char* line : lines) {
        const QStringList parts = QString::fromUtf8(line).split(u'|');
        for (int i = 0; i < parts.size(); ++i) {
            QString text = parts[i];
            text.replace(u' ', QStringLiteral(" "));
            // A leading slash marks the first syllable of each line as a line start, like the
            // markers in the layout tests.
            if (i == 0) text.prepend(u'/');
            if (i + 1 < parts.size() && parts[i + 1].startsWith(u' ')) text += u' ';
            s.lyric.push_back(TMyLyric{text, t, t + 260, 0});
            t += 330;
        }
        t += 400;
        if (++li == 4) t += 6000;  // a new page after a long pause
    }
    return s;
}

// Lines of eight syllables, eight a second, without pauses.
CdgSong fastSong(int seconds) {
    // Syllables start every 125 ms and last 120 ms, cycling through eight texts with a slash on
    // every eighth, so each line has eight. The loop stops once a start comes within 200 ms of the
    // end: for 30 s the starts run from 2000 to 29750, which is 223 syllables.
    CdgSong s;
    s.video = cdgSettings();
    s.title = QStringLiteral("Скороговорка");
    s.lengthMs = seconds * 1000;
    const char* syl[] = {"ка", "ра", "ку ", "ли ", "ма", "ла ", "бы", "стро "};
    uint32_t t = 2000;
    for (int i = 0; t + 200 < uint32_t(seconds * 1000); ++i, t += 125) {
        QString text = QString::fromUtf8(syl[i % 8]);
        if (i % 8 == 0) text.prepend(u'/');
        s.lyric.push_back(TMyLyric{text, t, t + 120, 0});
    }
    return s;
}

// Pixel tallies for one syllable's box: sung colours, unsung colours, and anything else that is
// not black.
struct Count {
    int sung = 0, unsung = 0, other = 0;
};

// Scans the 24 rows from p.top and the columns from x0 up to, but not including, x1. A text colour
// and its border colour count toward the same state, and black pixels are not counted at all.
Count colours(const QImage& f, const CdgWriter::SyllablePlace& p) {
    Count c;
    for (int y = p.top; y < p.top + 24; ++y)
        for (int x = p.x0; x < p.x1; ++x) {
            const QRgb v = f.pixel(x, y);
            if (v == kSung || v == kSungBorder)
                ++c.sung;
            else if (v == kText || v == kBorder)
                ++c.unsung;
            else if (v != 0xFF000000)
                ++c.other;
        }
    return c;
}

// Writes the song to song.cdg in the temporary directory. A failed write is only an EXPECT
// failure, so the path is returned either way.
QString written(const QTemporaryDir& dir, const CdgSong& song, CdgReport* report) {
    const QString path = dir.filePath(QStringLiteral("song.cdg"));
    QString error;
    EXPECT_TRUE(writeCdgFile(path, CdgWriter::write(song, report), &error)) << error.toStdString();
    return path;
}

// Packets around every syllable's time, and before and after each line.
std::set<int64_t> packetsAround(const std::vector<CdgWriter::SyllablePlace>& places) {
    // Packets two and one before, and one and two after, each syllable's packet. The tests pass
    // such sets to cdgtest::decode and then read d.frames at these packets.
    std::set<int64_t> want;
    for (const auto& p : places)
        for (int d : {-2, -1, 1, 2}) want.insert(p.packet + d);
    return want;
}

}  // namespace

TEST(Cdg, EverySyllableLightsOnItsPacketAndLinesAreDrawnBeforeTheyAreSung) {
    QTemporaryDir dir;
    const CdgSong song = generatedSong();
    CdgReport report;
    const QString path = written(dir, song, &report);
    const auto places = CdgWriter::places(song);
    // Seven lines of 4, 4, 4, 3, 3, 3 and 3 syllables from generatedSong.
    ASSERT_EQ(places.size(), 24u);
    std::set<int64_t> want = packetsAround(places);
    // At 300 packets a second, packet 250 is about 0.83 s in, before the first syllable at 3000
    // ms.
    want.insert(250);  // the title page
    // A line is read ahead: whole when the line before it starts, a page's first line 1.5 s before it is sung.
    constexpr int64_t kPageAhead = 450;
    for (const auto& p : places) want.insert(p.packet - kPageAhead);
    const DecodedCdg d = cdgtest::decode(path, want);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    // The decoder reports the 300 × 216 CD+G screen.
    EXPECT_EQ(d.width, 300);
    EXPECT_EQ(d.height, 216);
    // The slow fixture fits the bandwidth, so the writer reports no syllable lit early or late.
    EXPECT_EQ(report.early, 0);
    EXPECT_EQ(report.late, 0);
    EXPECT_EQ(report.syllables, 24);

    for (const auto& p : places) {
        SCOPED_TRACE(p.text.toStdString() + " at packet " + std::to_string(p.packet));
        ASSERT_TRUE(d.frames.count(p.packet - 2) && d.frames.count(p.packet + 2));
        const Count before = colours(d.frames.at(p.packet - 2), p), after = colours(d.frames.at(p.packet + 2), p);
        // Two packets before its own packet, the box holds only unsung colours; two packets after,
        // only sung ones, with the same count. So lighting recolours the drawn pixels and adds
        // none.
        EXPECT_GT(before.unsung, 20);
        EXPECT_EQ(before.sung, 0);
        EXPECT_GT(after.sung, 20);
        EXPECT_EQ(after.unsung, 0);
        EXPECT_EQ(before.other + after.other, 0);
        EXPECT_EQ(before.unsung, after.sung) << "the same pixels, recoloured";
    }

    // A line is whole (its pixels those it has when sung) by its first syllable, and
    // already when the line before it on the page starts; the first of a page well before.
    constexpr int kPageStarts[] = {0, 4};  // the fixture's long pause comes after four lines
    std::vector<size_t> lineStart;
    for (size_t i = 0; i < places.size(); ++i)
        if (i == 0 || places[i].top != places[i - 1].top || places[i].x0 < places[i - 1].x1) lineStart.push_back(i);
    // The seven fixture lines must be found, or the indices in kPageStarts would point at the
    // wrong lines.
    ASSERT_EQ(lineStart.size(), 7u);
    for (size_t l = 0; l < lineStart.size(); ++l) {
        const size_t i = lineStart[l], j = l + 1 < lineStart.size() ? lineStart[l + 1] : places.size();
        const bool pageStart =
            std::find(std::begin(kPageStarts), std::end(kPageStarts), int(l)) != std::end(kPageStarts);
        // A page's first line must be complete 450 packets ahead. Any other line must be complete
        // one packet before the previous line's first syllable lights. For l == 0 the page-start
        // branch is taken, so lineStart[l - 1] is never read there.
        const int64_t readBy = pageStart ? places[i].packet - kPageAhead : places[lineStart[l - 1]].packet - 1;
        // One packet after the line's last syllable the whole line is sung, and that frame is the
        // reference for the line's shape.
        const QImage& last = d.frames.at(places[j - 1].packet + 1);
        // At both earlier packets, the non-black pixels across the row (x from 6 to 293) must
        // match the reference exactly: colours may differ, ink may not. More than 100 pixels must
        // be drawn, so an empty row cannot pass.
        for (const int64_t at : {places[i].packet - 1, readBy}) {
            const QImage& first = d.frames.at(at);
            int drawn = 0, differ = 0;
            for (int y = places[i].top; y < places[i].top + 24; ++y)
                for (int x = 6; x < 294; ++x) {
                    const bool a = first.pixel(x, y) != 0xFF000000, b = last.pixel(x, y) != 0xFF000000;
                    drawn += b;
                    differ += a != b;
                }
            EXPECT_GT(drawn, 100) << "line from " << places[i].text.toStdString();
            EXPECT_EQ(differ, 0) << "line from " << places[i].text.toStdString() << " at packet " << at;
        }
    }

    // The title page stands before the first line.
    int title = 0;
    // Rows 60 to 83 of the title frame must hold over 100 pixels in the text colour.
    for (int y = 60; y < 84; ++y)
        for (int x = 6; x < 294; ++x) title += d.frames.at(250).pixel(x, y) == kText;
    EXPECT_GT(title, 100);
}

TEST(Cdg, StreamHas300PacketsASecondForTheSongsLength) {
    QTemporaryDir dir;
    for (int64_t ms : {30000, 1001, 0}) {
        CdgSong song = generatedSong();
        song.lengthMs = ms;
        const QString path = written(dir, song, nullptr);
        // The stream holds ms × 300 / 1000 packets, rounded to nearest and at least 8, at 24 bytes
        // each. 30000 ms gives 9000 packets (216000 bytes); 1001 ms gives (300300 + 500) / 1000 =
        // 300; 0 ms is raised to 8.
        const int64_t packets = std::max<int64_t>(8, (ms * 300 + 500) / 1000);
        EXPECT_EQ(QFile(path).size(), packets * 24) << ms;
        const DecodedCdg d = cdgtest::decode(path, {});
        EXPECT_EQ(d.packets, packets) << ms;
        // Duration is compared only for positive lengths, since at 0 ms the stream is the 8-packet
        // minimum.
        if (ms > 0) EXPECT_NEAR(d.duration, ms / 1000.0, 0.01) << ms;
    }
}

TEST(Cdg, CyrillicLineIsTheFontsOwnLetters) {
    QTemporaryDir dir;
    CdgSong song;
    song.video = cdgSettings();
    song.lengthMs = 6000;
    // Only kSung pixels are matched against the reference below, so the sung border colour is left
    // out of the comparison.
    song.lyric = {{u"/Щедрый "_qs, 2000, 2400, 0}, {u"жёлтый "_qs, 2500, 2900, 0}, {u"ЁЖИК"_qs, 3000, 3400, 0}};
    const QString path = written(dir, song, nullptr);
    // Packet 1200 is 4 s in, after the last syllable ends at 3400 ms, so the whole line is in the
    // sung colour.
    const DecodedCdg d = cdgtest::decode(path, {1200});
    ASSERT_EQ(d.frames.count(1200), 1u);
    const QImage& f = d.frames.at(1200);

    // The font's own rendering of the line, without antialiasing.
    QImage ref(300, 40, QImage::Format_RGB32);
    ref.fill(Qt::black);
    {
        QPainter p(&ref);
        // The reference is drawn in white on black with the font that CdgWriter::font gives for
        // the same settings.
        p.setFont(CdgWriter::font(song.video));
        p.setPen(Qt::white);
        p.drawText(10, 30, QStringLiteral("Щедрый жёлтый ЁЖИК"));
    }
    // Bounding rectangle of every pixel the predicate accepts; it is an empty QRect when none do.
    auto box = [](const QImage& img, auto ink) {
        QRect r;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (ink(img.pixel(x, y))) r |= QRect(x, y, 1, 1);
        return r;
    };
    auto sung = [](QRgb v) { return v == kSung; };
    auto white = [](QRgb v) { return qGray(v) >= 128; };
    // The two boxes are aligned by their top-left corners, so only the line's shape and size
    // matter, not where it sits on the screen.
    const QRect got = box(f, sung), want = box(ref, white);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.size(), want.size());
    int both = 0, either = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const bool a = sung(f.pixel(got.left() + x, got.top() + y));
            const bool b = white(ref.pixel(want.left() + x, want.top() + y));
            both += a && b;
            either += a || b;
        }
    // Shared inked pixels over all inked pixels must exceed 0.97, which leaves room for a few edge
    // pixels to differ.
    EXPECT_GT(double(both) / either, 0.97) << both << " of " << either;
}

// Over the bandwidth a syllable may light early only by the tiles its own
// lighting takes (a few packets), never by the time of other work moved ahead.
TEST(Cdg, AFastSongLightsSomeSyllablesEarlyAndNoneLate) {
    QTemporaryDir dir;
    const CdgSong song = fastSong(30);
    CdgReport report;
    const QString path = written(dir, song, &report);
    const auto places = CdgWriter::places(song);
    std::set<int64_t> want = packetsAround(places);
    constexpr int kFarAhead = 30;  // 100 ms
    for (const auto& p : places) want.insert(p.packet - kFarAhead);
    const DecodedCdg d = cdgtest::decode(path, want);
    // Every syllable must be fully sung one packet after its own packet. One already sung two
    // packets before counts as early, and none may be sung 30 packets ahead.
    int early = 0;
    for (const auto& p : places) {
        SCOPED_TRACE(p.text.toStdString() + " at packet " + std::to_string(p.packet));
        const Count at = colours(d.frames.at(p.packet + 1), p);
        EXPECT_GT(at.sung, 10);
        EXPECT_EQ(at.unsung, 0) << "lit late";
        early += colours(d.frames.at(p.packet - 2), p).sung > 0;
        EXPECT_EQ(colours(d.frames.at(p.packet - kFarAhead), p).sung, 0) << "lit 100 ms early";
    }
    EXPECT_EQ(report.late, 0);
    EXPECT_GT(report.early, 0) << "eight syllables a second do not fit the bandwidth";
    // The writer's own early count must agree with what the decoded frames show.
    EXPECT_EQ(report.early, early);
    EXPECT_GT(report.maxEarlyMs, 0);
    EXPECT_EQ(report.syllables, int(places.size()));
}

// A fast passage over the bandwidth after a pause: the work of the syllables
// just after the pause fits in the pause, so those light on their packet; only
// syllables deep in the passage, where nothing else fits, may light early.
TEST(Cdg, SyllablesWhoseWorkFitsBeforeThemAreNotEarly) {
    QTemporaryDir dir;
    // fastSong(24) supplies the fast passage; it is moved later and a slow line is put before it.
    CdgSong song = fastSong(24);
    // A slow line first, then three seconds of nothing, then eight syllables a second.
    std::vector<TMyLyric> slow;
    const char* words[] = {"/Ти", "хо ", "в ле", "су "};
    // The slow syllables start at 1500, 1900, 2300 and 2700 ms and last 350 ms, so the slow line
    // ends at 3050 ms.
    for (int i = 0; i < 4; ++i)
        slow.push_back(TMyLyric{QString::fromUtf8(words[i]), uint32_t(1500 + 400 * i), uint32_t(1850 + 400 * i), 0});
    for (TMyLyric& l : song.lyric) {
        // Shifting by 4500 ms moves the first fast syllable from 2000 to 6500 ms, leaving about
        // 3.45 s free after the slow line.
        l.timeBeg += 4500;
        l.timeEnd += 4500;
    }
    // Keeps only shifted syllables that end at least 200 ms before the 24000 ms length.
    song.lyric.erase(std::remove_if(song.lyric.begin(), song.lyric.end(),
                                    [&](const TMyLyric& l) { return l.timeEnd + 200 > uint32_t(song.lengthMs); }),
                     song.lyric.end());
    song.lyric.insert(song.lyric.begin(), slow.begin(), slow.end());
    CdgReport report;
    const QString path = written(dir, song, &report);
    const auto places = CdgWriter::places(song);
    const DecodedCdg d = cdgtest::decode(path, packetsAround(places));
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    // (6500 − 200) × 300 / 1000 = 1890; the test treats places with a packet below this as the
    // slow line.
    const int64_t fastFrom = (6500 - 200) * 300 / 1000;
    std::vector<bool> early(places.size(), false);
    for (size_t i = 0; i < places.size(); ++i) {
        const auto& p = places[i];
        SCOPED_TRACE(p.text.toStdString() + " at packet " + std::to_string(p.packet));
        const Count at = colours(d.frames.at(p.packet + 1), p);
        EXPECT_GT(at.sung, 10);
        EXPECT_EQ(at.unsung, 0) << "lit late";
        early[i] = colours(d.frames.at(p.packet - 2), p).sung > 0;
    }
    int fastSeen = 0, earlyCount = 0;
    for (size_t i = 0; i < places.size(); ++i) {
        earlyCount += early[i];
        if (places[i].packet < fastFrom) {
            EXPECT_FALSE(early[i]) << "slow syllable " << i << " lit early";
        } else if (fastSeen++ < 8) {
            EXPECT_FALSE(early[i]) << "the first fast line's syllable " << i
                                   << " lit early: its work fits in the pause";
        }
    }
    EXPECT_EQ(report.late, 0);
    EXPECT_EQ(report.early, earlyCount);
    EXPECT_GT(report.early, 0) << "the passage is over the bandwidth: some syllables in it light early";
}

TEST(Cdg, Mp3gZipHoldsTheUnchangedMp3AndTheGraphicsUnderItsName) {
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("Песня.mp3"));
    QByteArray bytes(200000, '\0');
    // A byte pattern that changes along the file, so any reordering or truncation changes the MD5.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7919) >> 3);
    {
        QFile f(mp3);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QByteArray cdg = CdgWriter::write(generatedSong());
    const QString zip = dir.filePath(QStringLiteral("Песня.zip"));
    QString error;
    ASSERT_TRUE(writeMp3gZip(zip, mp3, cdg, &error)) << error.toStdString();
    // Python's zipfile reads it back.
    QProcess py;
    // Python's zipfile lists each entry in name order with its length and MD5, read independently
    // of the writer.
    py.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys,zipfile,hashlib\n"
                        "z=zipfile.ZipFile(sys.argv[1])\n"
                        "for n in sorted(z.namelist()): print(n, len(z.read(n)), hashlib.md5(z.read(n)).hexdigest())"),
         zip});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    auto md5 = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
    };
    // The archive must hold the MP3's bytes unchanged and the graphics under the MP3's base name
    // with a .cdg suffix.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Песня.cdg %1 %2").arg(cdg.size()).arg(md5(cdg)),
                                  QStringLiteral("Песня.mp3 %1 %2").arg(bytes.size()).arg(md5(bytes))}))
        << py.readAllStandardError().toStdString();
    QFile f(mp3);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The source MP3 is as it was, and the directory holds only it and the zip, so no separate
    // .cdg is left beside them.
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(CdgCli, ConvertAndRenderWriteTheGraphicsAndNeverTheSong) {
    QTemporaryDir dir;
    const QString mp3 = dir.filePath(QStringLiteral("song.mp3"));
    QProcess ff;
    // ffmpeg's lavfi sine source makes a 6 s, 440 Hz tone to serve as the song.
    ff.start(QStringLiteral("ffmpeg"),
             {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=6"), mp3});
    ASSERT_TRUE(ff.waitForFinished(30000));
    ASSERT_TRUE(QFileInfo(mp3).isFile());
    {
        QFile lrc(dir.filePath(QStringLiteral("song.lrc")));
        ASSERT_TRUE(lrc.open(QIODevice::WriteOnly));
        // One LRC line with word times at 2.00, 2.40 and 2.70 s.
        lrc.write(QStringLiteral("[00:02.00]Мы <00:02.40>по<00:02.70>ём\n").toUtf8());
    }
    QFile song(mp3);
    ASSERT_TRUE(song.open(QIODevice::ReadOnly));
    const QByteArray before = song.readAll();
    song.close();

    const QString cdg = dir.filePath(QStringLiteral("out.cdg"));
    // With --song the graphics take the song's length, 6 s here, rather than the lyrics' length.
    const CliRun convert =
        cli({u"convert"_qs, dir.filePath(u"song.lrc"_qs), cdg, u"--format"_qs, u"cdg"_qs, u"--song"_qs, mp3});
    ASSERT_EQ(convert.status, 0) << convert.err.toStdString();
    const DecodedCdg d = cdgtest::decode(cdg, {});
    EXPECT_NEAR(d.duration, 6.0, 0.05) << "as long as the song";

    const QString zip = dir.filePath(QStringLiteral("out.zip"));
    // render writes a zip whose entries, listed in archive order by unzip -Z1, are song.mp3 then
    // song.cdg, named after the song's base name.
    const CliRun render = cli({u"render"_qs, mp3, zip, u"--lead"_qs, u"0"_qs});
    ASSERT_EQ(render.status, 0) << render.err.toStdString();
    QProcess list;
    list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{u"song.mp3"_qs, u"song.cdg"_qs}));

    // Both calls name the song itself as the output, once as mp3g and once as cdg with --force.
    // Each must exit with status 1 and an error saying the output is the song itself, and the
    // song's bytes must stay unchanged.
    for (const QStringList& args : {QStringList{u"render"_qs, mp3, mp3, u"--format"_qs, u"mp3g"_qs},
                                    QStringList{u"render"_qs, mp3, mp3, u"--format"_qs, u"cdg"_qs, u"--force"_qs}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.contains(u"это сама песня"_qs)) << r.err.toStdString();
    }
    ASSERT_TRUE(song.open(QIODevice::ReadOnly));
    EXPECT_EQ(song.readAll(), before);
}
