#pragma once
// Windows code page 1251, the 8-bit code page of the older lyric formats, the
// settings file and the MP3 lyric envelope. Our own fixed table: every byte maps
// to one UTF-16 unit (0x98, unassigned in the code page, maps to U+0098 and back),
// so decoding never fails and encode(decode(b)) == b for every byte string.
#include <QByteArray>
#include <QString>

namespace cp1251 {

// The UTF-16 unit of one byte.
char16_t toUnicode(unsigned char byte);
// The byte of one UTF-16 unit, or -1 when the code page has no such character.
int fromUnicode(char16_t ch);

QString decode(QByteArrayView bytes);
// Characters the code page lacks become '?', as the system conversion does.
QByteArray encode(QStringView text);

}  // namespace cp1251
