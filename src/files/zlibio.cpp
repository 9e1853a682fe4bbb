#include "zlibio.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace zlibio {

QByteArray compress(QByteArrayView bytes, int level) {
    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK) return QByteArray();
    QByteArray out;
    out.resize(qsizetype(deflateBound(&zs, uLong(bytes.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

InflateStatus decompress(QByteArrayView stream, QByteArray& out, qsizetype maxOutput) {
    out.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return InflateStatus::Corrupt;
    constexpr qsizetype kChunk = 64 * 1024;
    const auto* in = reinterpret_cast<const Bytef*>(stream.data());
    qsizetype inLeft = stream.size();
    InflateStatus status = InflateStatus::Corrupt;
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            const auto n = std::min<qsizetype>(inLeft, std::numeric_limits<uInt>::max());
            zs.next_in = const_cast<Bytef*>(in);
            zs.avail_in = uInt(n);
            in += n;
            inLeft -= n;
        }
        const qsizetype have = out.size();
        if (have >= maxOutput + 1) {
            status = InflateStatus::TooLarge;
            break;
        }
        // One byte beyond the bound tells a stream that is too large.
        const qsizetype room = std::min(kChunk, maxOutput + 1 - have);
        out.resize(have + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        zs.avail_out = uInt(room);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(have + room - qsizetype(zs.avail_out));
        if (rc == Z_STREAM_END) {
            status = out.size() > maxOutput ? InflateStatus::TooLarge : InflateStatus::Ok;
            break;
        }
        // Output room is never zero here, so a buffer error means the input
        // ended before the stream did.
        if (rc != Z_OK) break;
        if (out.size() > maxOutput) {
            status = InflateStatus::TooLarge;
            break;
        }
    }
    inflateEnd(&zs);
    if (status != InflateStatus::Ok) out.clear();
    return status;
}

}  // namespace zlibio
