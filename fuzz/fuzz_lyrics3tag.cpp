// Fuzzes the tag tail reader: any bytes as the end of a file.
#include "lyrics3tag.h"

#include <cstdint>
#include <cstdlib>

using namespace lyrics3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TagTail t = locateTail(bytes);
    if (t.tailStart < 0 || t.tailStart > t.fileSize || t.fileSize != qsizetype(size)) std::abort();
    if (t.blocksPeeled > kMaxPeel) std::abort();
    if (t.hasId3v1 && t.id3v1.size() != kId3v1Size) std::abort();

    TID3v1Tag tag;
    tag.loadFromBytes(bytes);
    const QString lyrics = tag.GetLyrics();
    (void)decodeId3v1(tag.id3v1());

    // What was read renders to a tail that reads back with the same lyrics and
    // the same fields, and is found right after the bytes kept.
    QString error;
    const QByteArray tail = tag.renderTail(&error);
    if (tail.isEmpty()) return 0;  // a field over its size digits cannot be written back
    const QByteArray rebuilt = bytes.first(t.tailStart).toByteArray() + tail;
    const TagTail again = locateTail(rebuilt);
    if (again.tailStart > t.tailStart || !again.hasLyrics3 || again.fieldsDamaged) std::abort();
    TID3v1Tag back;
    back.loadFromBytes(rebuilt);
    if (back.GetLyrics() != lyrics) std::abort();
    if (back.id3v1() != tag.id3v1()) std::abort();
    QList<Field> expected;
    for (const Field& f : tag.fields())
        if (f.id != "IND") expected.append(f);
    QList<Field> got;
    for (const Field& f : back.fields())
        if (f.id != "IND") got.append(f);
    if (got != expected) std::abort();
    return 0;
}
