#pragma once
// A playback engine on the manual-clock output, with helpers to read which
// source frame is being heard from the captured output.
#include "audiofixtures.h"
#include "audiooutput.h"
#include "playbackengine.h"

#include <QFileInfo>

#include <memory>

// Loads a sound file into the engine as the song's owner does: its bytes and
// the kind its name suggests.
inline bool loadSongFile(PlaybackEngine& engine, const QString& path) {
    return engine.LoadSong(fixtures::readFile(path), audioKindForExtension(QFileInfo(path).suffix()));
}
inline bool loadPlusFile(PlaybackEngine& engine, const QString& path) {
    return engine.LoadPlus(fixtures::readFile(path), audioKindForExtension(QFileInfo(path).suffix()));
}

struct EngineRig {
    static constexpr int kLatency = 1024;
    PlaybackEngine engine;
    ManualClockOutput* out = nullptr;

    explicit EngineRig(int latency = kLatency, int block = 256) {
        auto o = std::make_unique<ManualClockOutput>(latency, block);
        out = o.get();
        out->setCapture(true);
        engine.PlayerInit(std::move(o));
        engine.SetLevel(100);
    }
    // Left sample of the frame being heard now (index rendered - latency).
    float heardLeft() const {
        const int64_t i = out->renderedFrames() - kLatency;
        return i >= 0 ? out->captured()[size_t(2 * i)] : 0.0f;
    }
    float heardRight() const {
        const int64_t i = out->renderedFrames() - kLatency;
        return i >= 0 ? out->captured()[size_t(2 * i + 1)] : 0.0f;
    }
    // Source frame of the heard sample of a ramp fixture, in ms.
    double heardRampMs() const { return double(fixtures::rampFrame(heardLeft())) * 1000.0 / 44100.0; }
    // Left samples rendered from device frame `from` on.
    float renderedLeft(int64_t frame) const { return out->captured()[size_t(2 * frame)]; }
};
