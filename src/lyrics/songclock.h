#pragma once
// What the timing editor needs of the playback engine: the position being
// heard and seeking. PlaybackEngine implements it; tests use a fake.
#include <cstdint>

class SongClock {
public:
    virtual ~SongClock() = default;
    // Position of the sample being heard, in the recording's own ms.
    virtual int32_t GetSongPosition() = 0;
    // Position of the sample that was heard `agoMs` milliseconds of real time
    // ago (a key press handled late is stamped with its own moment).
    virtual int32_t GetSongPositionAgo(double agoMs) {
        (void)agoMs;
        return GetSongPosition();
    }
    virtual void SetSongPosition(int32_t ms) = 0;
    virtual bool IsSongActive() = 0;  // loaded and playing
    virtual bool IsSongPaused() = 0;
};
