#pragma once
// FFmpeg's error codes (AVERROR values) as Russian text for the user: FFmpeg's
// own texts (av_strerror) are English.
#include <QString>

// The reason an FFmpeg call gave: a system error (AVERROR(errno)) as the
// system's reason in Russian, FFmpeg's own codes by name; any other code as
// "ошибка кодирования с кодом N".
QString avErrorReason(int code);
