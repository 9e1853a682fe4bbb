#pragma once
// zlib streams (RFC 1950) with a bound on what decompression may produce.
#include <QByteArray>

namespace zlibio {

// Compresses bytes into a zlib stream at the given level (-1: zlib's default).
QByteArray compress(QByteArrayView bytes, int level = -1);

enum class InflateStatus { Ok, TooLarge, Corrupt };

// Decompresses one zlib stream into out, refusing to produce more than
// maxOutput bytes. A stream that is cut off or damaged gives Corrupt; bytes
// after the end of the stream are ignored.
InflateStatus decompress(QByteArrayView stream, QByteArray& out, qsizetype maxOutput);

}  // namespace zlibio
