#pragma once
// A time in ms as "MM:SS" (minutes modulo 60, hours dropped); below 200 ms "00:00".
#include <QString>
#include <cstdint>

inline QString timeToText(int64_t ms) {
    if (ms < 200) return QStringLiteral("00:00");
    const int64_t minutes = (ms / 60000) % 60;
    const int64_t seconds = (ms / 1000) % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}
