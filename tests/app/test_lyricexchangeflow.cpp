// What the export of lyric files takes from the settings: the ASS style of the
// karaoke preview (the export itself is tested with the session).
#include "lyricexchangeflow.h"
#include "lyricformats.h"
#include "lyrictimeline.h"
#include "settings.h"

#include <gtest/gtest.h>

using namespace lyricformats;

namespace {

TEST(LyricExchangeFlow, AssStyleIsThePreviewsFontAndColours) {
    Settings s;
    s.VideoFontName = QStringLiteral("DejaVu Sans");
    s.VideoBoldText = 0;
    s.VideoColorText = 0x00FF00;       // green still to sing
    s.VideoColorPaintText = 0x0000FF;  // red when sung
    s.VideoColorBorder = 0x123456;
    LyricTimeline t;
    t.appendLyric(QStringLiteral("/old "), 500, 500);
    t.appendLyric(QStringLiteral("line"), 900, 900);
    t.calcEndTimes(false);
    LyricWriteOptions options;
    options.style = lyricexchange::assStyleOf(s);
    const QByteArray ass = writeAss(documentFromTimeline(t), options);
    EXPECT_TRUE(ass.contains("Style: Karaoke,DejaVu Sans,48,&H000000FF,&H0000FF00,&H00123456,")) << ass.constData();
    EXPECT_TRUE(ass.contains(",0,0,0,0,100,100,"));  // not bold
    s.VideoBoldText = 1;
    s.VideoFontName.clear();  // the writer's own font stays
    options.style = lyricexchange::assStyleOf(s);
    EXPECT_EQ(options.style.fontName, AssStyle().fontName);
    EXPECT_TRUE(writeAss(documentFromTimeline(t), options).contains(",-1,0,0,0,100,100,"));  // bold
}

}  // namespace
