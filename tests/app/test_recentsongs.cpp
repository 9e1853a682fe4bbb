#include "recentsongs.h"

#include <gtest/gtest.h>

namespace {

QStringList songs(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i) out << QStringLiteral("/songs/%1.mp3").arg(i);
    return out;
}

}  // namespace

TEST(RecentSongs, NewestFirstEachOnceAtMostTen) {
    struct Case {
        const char* name;
        QStringList list;
        QString opened;
        QStringList expected;
    };
    const Case cases[] = {
        {"first song", {}, "/songs/1.mp3", {"/songs/1.mp3"}},
        {"a new one goes in front", songs(1, 3), "/songs/9.mp3", QStringList{"/songs/9.mp3"} + songs(1, 3)},
        {"one in the list moves to the front",
         songs(1, 4),
         "/songs/3.mp3",
         {"/songs/3.mp3", "/songs/1.mp3", "/songs/2.mp3", "/songs/4.mp3"}},
        {"another spelling of the same path", songs(1, 2), "/songs/x/../2.mp3", {"/songs/2.mp3", "/songs/1.mp3"}},
        {"the eleventh drops the oldest", songs(1, 10), "/songs/11.mp3", QStringList{"/songs/11.mp3"} + songs(1, 9)},
        {"no path: unchanged", songs(1, 2), "", songs(1, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recentsongs::added(c.list, c.opened), c.expected);
    }
    EXPECT_EQ(recentsongs::removed(songs(1, 3), "/songs/2.mp3"), (QStringList{"/songs/1.mp3", "/songs/3.mp3"}));
    EXPECT_EQ(recentsongs::removed(songs(1, 3), "/songs/7.mp3"), songs(1, 3));
}

TEST(RecentSongs, CaptionsShowTheFileNameWithItsAmpersands) {
    EXPECT_EQ(recentsongs::caption(1, "/a/Песня.mp3"), "&1 Песня.mp3");
    EXPECT_EQ(recentsongs::caption(2, "/a/Rock & Roll.mp3"), "&2 Rock && Roll.mp3");
    EXPECT_EQ(recentsongs::caption(10, "/a/b.pro+"), "10 b.pro+");
}
