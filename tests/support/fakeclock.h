#pragma once
// A song clock the test sets by hand, recording every seek.
#include "songclock.h"

#include <vector>

struct FakeClock : SongClock {
    int32_t position = 0;
    bool active = false;
    bool paused = false;
    std::vector<int32_t> seeks;
    int32_t GetSongPosition() override { return position; }
    void SetSongPosition(int32_t ms) override {
        seeks.push_back(ms);
        position = ms;
    }
    bool IsSongActive() override { return active; }
    bool IsSongPaused() override { return paused; }
};

// A clock of a song that plays.
struct PlayingClock : FakeClock {
    PlayingClock() { active = true; }
};
