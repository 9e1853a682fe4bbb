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

// A tempo change in percent as the author reads it: "−30 %", "0 %", "+30 %"
// (a true minus sign, a space before the percent sign).
inline QString tempoText(int percent) {
    const QString number = QString::number(percent < 0 ? -int64_t(percent) : int64_t(percent));
    const QString sign = percent < 0 ? QStringLiteral("\u2212") : percent > 0 ? QStringLiteral("+") : QString();
    return sign + number + QStringLiteral(" %");
}
