// The main window drives the preview: "Видео", lyric changes, play position,
// font parameters at start and from the settings, stop at close; "Сохранить
// CD+G…" through its file dialog, the files read back by FFmpeg and zipfile.
#include "MainWindow.h"
#include "cdgreader.h"
#include "cdgwriter.h"
#include "mp3lyrics.h"
#include "songfixtures.h"
#include "windowfind.h"
#include "windowprompts.h"
#include "editorsession.h"
#include "TVideoF.h"
#include "VideoPreviewLink.h"
#include "fakeclock.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Opens the main window in a temporary directory, with its errors discarded, for tests that drive
// the video preview.
class VideoWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        w = std::make_unique<MainWindow>(MainWindowOptions{dir.path(), dir.filePath("user")});
        promptsOf(*w).onError = [](const QString&) {};
        // The preview goes to the window's left, 50 px apart, as the placement check further down
        // expects.
        w->move(420, 50);  // room for the preview on its left
        w->show();
    }
    QTemporaryDir dir;
    FakeClock clock;  // declared before the window, which reads it
    std::unique_ptr<MainWindow> w;
};

}  // namespace

// The hidden preview must already hold the window's font name, fly mode, bold flag and text
// colour, and show 4 lines.
TEST_F(VideoWiringTest, StartUpSendsTheVideoSettings) {
    ASSERT_NE(named<TVideoF>(&*w, "VideoF"), nullptr);
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->isVisible());
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontName, w->settings().VideoFontName);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().flyMode, w->settings().VideoFlyText != 0);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontParam.bold, w->settings().VideoBoldText != 0);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontParam.textColor, w->settings().VideoColorText);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().linesOnScreen, 4);
}

TEST_F(VideoWiringTest, VideoCommandLyricChangesAndSettings) {
    // N27 toggles the preview: this trigger shows it, the later one hides it.
    named(&*w, "N27")->trigger();
    ASSERT_TRUE(named<TVideoF>(&*w, "VideoF")->isVisible());
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->frameGeometry().left(),
              w->frameGeometry().left() - named<TVideoF>(&*w, "VideoF")->frameGeometry().width() - 50);

    // Six lines begin at 1000 to 6000 ms and each ends 900 ms after its beginning.
    LyricTimeline six;
    for (uint32_t i = 0; i < 6; ++i)
        six.appendLyric(QStringLiteral("/строка %1").arg(i), 1000 + i * 1000, 1900 + i * 1000);
    w->session().loadTimeline(six);  // the change reaches the video window
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().lyricStrings.size(), 6u);

    w->settings().VideoFontName = QStringLiteral("DejaVu Sans");
    w->settings().VideoFlyText = 1;
    w->settings().VideoColorPaintText = 0x00FF00;
    w->findChild<VideoPreviewLink*>()->sendSettings();  // the settings dialog's "Применить"
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontName, u"DejaVu Sans"_qs);
    EXPECT_TRUE(named<TVideoF>(&*w, "VideoF")->layout().flyMode);
    EXPECT_EQ(named<TVideoF>(&*w, "VideoF")->layout().fontParam.paintTextColor, 0x00FF00);

    // The frame follows the main window's play position.
    w->session().setClockSource(&clock);
    clock.position = 1200;
    w->TimerTimer();
    named<TVideoF>(&*w, "VideoF")->VideoTimerTimer();
    const QImage early = named<TVideoF>(&*w, "VideoF")->frame();
    clock.position = 1600;
    w->TimerTimer();
    named<TVideoF>(&*w, "VideoF")->VideoTimerTimer();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->frame() == early);

    w->session().clearTimeline();
    EXPECT_TRUE(named<TVideoF>(&*w, "VideoF")->layout().dispSyllables.empty());

    named(&*w, "N27")->trigger();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->isVisible());
}

// The preview is put into play with its timer running, so closing the window has something to
// stop.
TEST_F(VideoWiringTest, ClosingTheMainWindowStopsThePreview) {
    named<TVideoF>(&*w, "VideoF")->SetPlaySong(true);
    named(&*w, "N27")->trigger();
    ASSERT_TRUE(named<TVideoF>(&*w, "VideoF")->timerActive());
    w->close();
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->playFlag());
    EXPECT_FALSE(named<TVideoF>(&*w, "VideoF")->timerActive());
}

// "Видео → Сохранить CD+G…" as an author uses it: the file dialog offers both
// kinds, the author picks one and types a name without extension; the .cdg is
// read back by FFmpeg's own decoder, the zip by Python's zipfile, and the song
// stays byte for byte as it was.
TEST_F(VideoWiringTest, SaveCdgThroughItsFileDialogWritesTheGraphicsAndTheMp3gZip) {
    const QString song = dir.filePath(u"Тайга.mp3"_qs);
    // A song of 300 MPEG frames followed by an ID3v1 tag.
    ASSERT_TRUE(fixtures::writeFile(song, fixtures::mpegFrames(300) + fixtures::id3v1("Taiga", "Chorus", 1, 12)));
    const QString lyrics =
        u"quindo.test ver=02 crc=00000000 \r\n3000=/Мы \r\n3400=по\r\n3800=ём \r\n4600=/Ле\r\n5000=са \r\n"_qs;
    ASSERT_EQ(mp3lyrics::writeMp3Lyrics(song, lyrics).status, mp3lyrics::WriteResult::Written);
    // Kept to prove later that neither save changes the song.
    const QByteArray songBytes = fixtures::readFile(song);
    w->session().openSong(song);
    ASSERT_EQ(w->session().state().lyrics.countLyric(), 5);
    // Colours told apart in the decoded frames (by default the sung text takes the border's colour).
    Settings& settings = w->settings();
    settings.VideoFontName = u"DejaVu Sans"_qs;
    settings.VideoColorText = 0xFFFFFF;
    settings.VideoColorBorder = 0x880000;
    settings.VideoColorPaintText = 0x00FF00;
    settings.VideoColorPaintBorder = 0x004400;
    settings.VideoLeadMs = 200;
    // The border setting 0x880000 is expected back as QRgb 0xFF000088, with its red and blue bytes
    // swapped; the other colours read the same either way.
    const QRgb text = 0xFFFFFFFF, border = 0xFF000088, sung = 0xFF00FF00, sungBorder = 0xFF004400;
    // For the first syllable: (3000 - 200) * 300 / 1000 = 840; 3400 gives 960, 3800 1080, 4600
    // 1320 and 5000 1440.
    const std::vector<int64_t> due = {840, 960, 1080, 1320, 1440};  // (time - lead) * 300 / 1000

    struct Save {
        QString filter, typed, written, message;
    };
    const QString cdgFilter = u"CD+G (*.cdg)"_qs, zipFilter = u"MP3+G zip (*.zip)"_qs;
    // Each save gives the filter to pick, the name typed without extension, the file expected with
    // it, and the start of the report.
    const Save saves[] = {{cdgFilter, u"графика"_qs, dir.filePath(u"графика.cdg"_qs), u"CD+G сохранён:\n"_qs},
                          {zipFilter, u"архив"_qs, dir.filePath(u"архив.zip"_qs), u"MP3+G сохранён:\n"_qs}};
    for (const Save& save : saves) {
        SCOPED_TRACE(save.filter.toStdString());
        QStringList offered;
        QString message;
        bool typed = false;
        QTimer poll;
        poll.setInterval(20);
        // The trigger blocks inside the modal dialogs' own event loops, which still fire this
        // timer; the typed flag keeps the file dialog from being filled twice.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !typed) {
                offered = dialog->nameFilters();
                dialog->selectNameFilter(save.filter);
                auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_qs);
                // Without a name field the dialog is rejected so the test does not hang; the check
                // on typed then fails.
                if (!name) return dialog->reject();
                name->selectAll();
                for (const QChar c : save.typed) {  // typed key by key (QTest's own clicks know ASCII only)
                    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                    QApplication::sendEvent(name, &press);
                }
                typed = true;
                QTest::keyClick(name, Qt::Key_Return);
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                message = box->text();
                box->accept();
            }
        });
        poll.start();
        named(&*w, "actSaveCdg")->trigger();
        poll.stop();
        EXPECT_EQ(offered, (QStringList{cdgFilter, zipFilter}));
        ASSERT_TRUE(typed) << "no file dialog with a name field";
        EXPECT_EQ(message.toStdString(), (save.message + save.written).toStdString());
        ASSERT_TRUE(QFileInfo(save.written).isFile());
    }

    // The graphics, as a karaoke machine shows them.
    const QString cdg = saves[0].written;
    // Packet 250 for the title page, plus the packets 2 before and 2 after each syllable's due
    // packet.
    std::set<int64_t> want = {250};
    for (int64_t d : due) want.insert({d - 2, d + 2});
    const DecodedCdg d = cdgtest::decode(cdg, want);
    ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
    // 300 frames of 1152 samples at 44100 Hz is about 7.84 s.
    EXPECT_NEAR(d.duration, 300 * 1152 / 44100.0, 0.1) << "as long as the song";
    // Counts the pixels of a decoded packet whose colour is any of the given ones.
    auto count = [&](int64_t packet, std::initializer_list<QRgb> colours) {
        const QImage& f = d.frames.at(packet);
        int n = 0;
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x)
                n += std::find(colours.begin(), colours.end(), f.pixel(x, y)) != colours.end();
        return n;
    };
    EXPECT_GT(count(250, {text}), 100) << "the title page";
    EXPECT_EQ(count(due.front() - 2, {sung, sungBorder}), 0);
    EXPECT_GT(count(due.front() - 2, {text, border}), 200) << "the first line is drawn before it is sung";
    // At each due packet the sung colours must grow by more than 20 pixels.
    for (int64_t at : due) EXPECT_GT(count(at + 2, {sung, sungBorder}), count(at - 2, {sung, sungBorder}) + 20) << at;
    EXPECT_EQ(count(due.back() + 2, {text, border}), 0) << "every syllable lit";

    // The zip holds the song unchanged and the same graphics under the song's name.
    QProcess py;
    // Lists the zip's entries, sorted, with their sizes and MD5 hashes, to compare with the .cdg
    // written and the song's original bytes.
    py.start(u"python3"_qs,
             {u"-c"_qs,
              u"import sys,zipfile,hashlib\n"
              "z=zipfile.ZipFile(sys.argv[1])\n"
              "for n in sorted(z.namelist()): print(n, len(z.read(n)), hashlib.md5(z.read(n)).hexdigest())"_qs,
              saves[1].written});
    // Waits up to 30 s for the Python process.
    ASSERT_TRUE(py.waitForFinished(30000));
    const QByteArray cdgBytes = fixtures::readFile(cdg);
    auto md5 = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
    };
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{u"Тайга.cdg %1 %2"_qs.arg(cdgBytes.size()).arg(md5(cdgBytes)),
                           u"Тайга.mp3 %1 %2"_qs.arg(songBytes.size()).arg(md5(songBytes))}))
        << py.readAllStandardError().toStdString();
    EXPECT_EQ(fixtures::readFile(song), songBytes) << "the song was changed";
}
