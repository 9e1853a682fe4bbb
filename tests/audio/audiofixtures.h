#pragma once
// Audio files made at test time: nothing is downloaded or checked in.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace fixtures {

// Sample value of channel `ch` at frame `i`.
using Signal = std::function<float(int64_t i, int ch)>;

// The left channel carries the frame index (i / 2^24, exact in float), the
// right one its negative: every rendered sample tells which frame it came from.
float rampValue(int64_t i);
int64_t rampFrame(float value);
Signal rampSignal();
// A tone with harmonics and a slow sweep, so MP3 frames differ from each other.
Signal musicSignal(double amplitude = 0.5);

// Writes with libsndfile; `format` is an SF_FORMAT_* combination.
bool writeSound(const QString& path, int format, int rate, int channels, int64_t frames, const Signal& s);
bool writeFloatWav(const QString& path, int64_t frames, const Signal& s, int rate = 44100, int channels = 2);
// Encodes a WAV with the lame command-line encoder (e.g. {"-V2"}).
bool encodeMp3(const QString& wav, const QString& mp3, const QStringList& lameArgs);
// A small ProTracker module: one looped square-wave sample, one pattern.
QByteArray makeModule();

// Whole decode of a file's bytes with the given decoder kind, interleaved.
std::vector<float> decodeAll(const QByteArray& data, int* channels = nullptr, int* rate = nullptr);

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace fixtures
