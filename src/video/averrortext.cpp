/*
 * Turns an FFmpeg error code into a Russian reason for messages. FFmpeg's named codes and a few
 * errno codes get fixed texts, other small negative codes go to fileio::systemReason as errno
 * values, and any other code is shown with its number.
 */
#include "averrortext.h"

#include "fileio.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

QString avErrorReason(int code) {
    switch (code) {
    case AVERROR_EOF: return QStringLiteral("данные кончились раньше времени");
    case AVERROR_INVALIDDATA: return QStringLiteral("данные повреждены");
    case AVERROR_ENCODER_NOT_FOUND: return QStringLiteral("кодировщик не найден");
    case AVERROR_DECODER_NOT_FOUND: return QStringLiteral("декодер не найден");
    case AVERROR_MUXER_NOT_FOUND: return QStringLiteral("формат файла для записи не найден");
    case AVERROR_DEMUXER_NOT_FOUND: return QStringLiteral("формат файла для чтения не найден");
    case AVERROR_PROTOCOL_NOT_FOUND: return QStringLiteral("способ доступа к файлу не найден");
    case AVERROR_STREAM_NOT_FOUND: return QStringLiteral("поток не найден");
    // The filter and bitstream-filter codes share one text, as do the paired cases below.
    case AVERROR_FILTER_NOT_FOUND:
    case AVERROR_BSF_NOT_FOUND: return QStringLiteral("фильтр не найден");
    case AVERROR_OPTION_NOT_FOUND: return QStringLiteral("параметр кодировщика не найден");
    case AVERROR_BUFFER_TOO_SMALL: return QStringLiteral("слишком маленький буфер");
    case AVERROR_PATCHWELCOME:
    case AVERROR_EXPERIMENTAL: return QStringLiteral("возможность не поддерживается");
    case AVERROR_EXTERNAL: return QStringLiteral("ошибка внешней библиотеки");
    case AVERROR_EXIT: return QStringLiteral("работа прервана");
    case AVERROR_BUG:
    case AVERROR_BUG2: return QStringLiteral("внутренняя ошибка библиотеки кодирования");
    case AVERROR_INPUT_CHANGED:
    case AVERROR_OUTPUT_CHANGED: return QStringLiteral("параметры потока изменились");
    // These errno codes are matched before the general errno branch, so they get texts of their
    // own.
    case AVERROR(EINVAL): return QStringLiteral("недопустимые параметры");
    case AVERROR(ENOSYS): return QStringLiteral("действие не поддерживается");
    case AVERROR(EPIPE): return QStringLiteral("канал закрыт");
    default: break;
    }
    // AVERROR(e) is -e for every errno value e.
    if (code < 0 && code > -4096) return fileio::systemReason(-code);
    // The code is shown as is, minus sign included.
    return QStringLiteral("ошибка кодирования с кодом %1").arg(code);
}
