#pragma once
// CD+G graphics for karaoke machines (the .cdg beside an MP3, or both in an
// MP3+G zip). The lyric is laid out as the preview lays it out, wrapped to the
// 288-pixel safe area, drawn with the video font without antialiasing into
// 6 x 12 tiles on a 16-colour palette made from the video colours, and turned
// into a stream of 300 packets a second:
// - each screen line is drawn ahead of its first syllable, over the line that
//   had its row before (rows are reused in turn; a long pause clears the screen);
// - a syllable is lit by a palette load at its time (less the highlight lead):
//   its pixels were moved beforehand, unseen, to one of three palette slots
//   that look unsung until that load, and are moved to the sung colours after
//   it, freeing the slot; when there is no room for that, its tiles are
//   XOR-ed to the sung colours just before its time instead;
// - the stream is planned from the song's end backwards, each piece of work
//   as late as its deadline and the work after it allow, so work that does
//   not fit where it belongs moves earlier, never later; a syllable is lit
//   early only where the room before it is taken, and the report tells how
//   many did and by how much.
// A title page with the title and artist stands until the first line is drawn.
#include "paintlyric.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct CdgSong {
    std::vector<TMyLyric> lyric;
    VideoSettings video;
    QString title;
    QString artist;
    int64_t lengthMs = 0;  // the song's length: the stream lasts as long
};

struct CdgReport {
    int syllables = 0;     // syllables lit
    int early = 0;         // lit before their time (less the lead), more than a packet early
    int maxEarlyMs = 0;    // the earliest of those, ms before its time
    int late = 0;          // lit after their time: the planner never plans this
    int64_t packets = 0;   // packets in the stream
    int64_t nonEmpty = 0;  // packets with an instruction
};

class CdgWriter {
public:
    static constexpr int kPacketsPerSecond = 300;
    static constexpr int kPacketSize = 24;
    static constexpr int kWidth = 300, kHeight = 216, kTileW = 6, kTileH = 12;

    // The whole stream. An empty lyric gives the title page for the length of the song.
    static QByteArray write(const CdgSong& song, CdgReport* report = nullptr);

    // Where a syllable's pixels are on the screen (for checks): its index among the
    // lit syllables, the packet it is lit at, its screen line's top pixel row and its
    // pixel columns [x0, x1).
    struct SyllablePlace {
        int64_t packet = 0;  // when it is due: its time less the lead
        int top = 0;
        int x0 = 0, x1 = 0;
        QString text;
    };
    static std::vector<SyllablePlace> places(const CdgSong& song);

    // The palette colour (0x00BBGGRR) a video colour becomes: 4 bits a channel.
    static int32_t quantised(int32_t colorRef);
    // The font the lines are drawn with.
    static QFont font(const VideoSettings& video);
};

// Writes `cdg` as `path` atomically. False with error (a Russian message).
bool writeCdgFile(const QString& path, const QByteArray& cdg, QString* error);
// Writes an MP3+G zip at `zipPath` holding `mp3Path` (its bytes unchanged, under
// its own name) and `cdg` under the same base name with .cdg, atomically.
bool writeMp3gZip(const QString& zipPath, const QString& mp3Path, const QByteArray& cdg, QString* error);
