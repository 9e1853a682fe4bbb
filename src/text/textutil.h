#pragma once
// Small text helpers shared by every reader and writer: the one integer-text
// parser, trimming of control characters, and replacing a path's extension.
#include "usererror.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace textutil {

// Integer text: optional leading spaces, an optional '-' or '+', then decimal
// digits or hexadecimal digits after "$", "x", "X", "0x" or "0X". Nothing may
// follow the digits. Decimal magnitudes above 2147483647 (2147483648 with a
// minus) are invalid; hexadecimal values of up to 32 bits wrap into int32.
std::optional<int32_t> tryParseInt(QStringView text);
int32_t parseIntDef(QStringView text, int32_t def);
int32_t parseInt(QStringView text);  // throws UserError

// Removes every character with a code up to U+0020 at both ends.
QString trimmed(QStringView text);

// Lines split at CR LF, CR or LF; a final line break adds no empty line.
QStringList splitLines(const QString& text);

// The part of the file name from its last dot on is replaced by ext (which
// includes its dot); ext is appended when the name has no dot.
QString changeFileExt(const QString& path, const QString& ext);
// The extension of the file name in path with its dot, as written (".MP3"),
// after the last dot of the name; empty when the name has none.
QString fileExtension(const QString& path);

}  // namespace textutil
