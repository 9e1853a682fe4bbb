#pragma once
// The 44-byte header of a 16-bit PCM WAV file holding dataBytes of samples.
#include <QByteArray>
#include <cstdint>

inline QByteArray pcm16WavHeader(uint32_t dataBytes, int rate, int channels) {
    QByteArray b;
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    const uint16_t blockAlign = uint16_t(channels * 2);
    b.append("RIFF");
    u32(36 + dataBytes);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate) * blockAlign);
    u16(blockAlign);
    u16(16);
    b.append("data");
    u32(dataBytes);
    return b;
}
