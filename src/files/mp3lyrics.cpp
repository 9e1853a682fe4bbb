/*
 * Packs a timed lyric text into the envelope kept in a song file's Lyrics3 LYR field, and unpacks
 * it again. buildEnvelope turns the text into code page 1251 bytes, zlib-compresses them at the
 * best level, puts "emz" in front and base64-encodes the UTF-16LE form of the result. openEnvelope
 * undoes these steps, decompressing only data that starts with "emz", and keeps the result only
 * when it begins with the marker. writeMp3Lyrics and readMp3Lyrics join these steps to the tag
 * reader and writer. Writing checks the envelope's length before it touches the file, and it holds
 * a write lock over both the load and the save of the tag.
 */
#include "mp3lyrics.h"

#include "zlibio.h"

#include "cp1251.h"
#include "fileio.h"
#include "lyrics3tag.h"
#include "textutil.h"

#include <zlib.h>

#include <cstring>

namespace mp3lyrics {

namespace {

// Maps the CompressionLevel scale to zlib levels; clMax, and any value outside the enum, takes 9,
// zlib's best.
int zlibLevel(int level) {
    switch (level) {
    case clNone: return 0;
    case clFastest: return 1;
    case clDefault: return Z_DEFAULT_COMPRESSION;
    default: return 9;
    }
}

// Gives the value of one base64 alphabet character, 0 to 63, or -1 for anything else, including
// '=' padding and line breaks, which the decoder then skips.
int base64Value(char16_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Writes two bytes per UTF-16 code unit, low byte first; a surrogate pair stays as its two units,
// so decoding gives back the same string.
QByteArray toUtf16Le(const QString& text) {
    QByteArray b;
    b.resize(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        b[2 * i] = char(u & 0xFF);
        b[2 * i + 1] = char(u >> 8);
    }
    return b;
}

}  // namespace

QString compressAnsiText(const QString& text, int level) {
    // zlib format with a 32 KiB window (15 bits), which is zlib's own default.
    const QByteArray out = zlibio::compress(cp1251::encode(text), zlibLevel(level));
    // An empty result means compression failed, because a zlib stream is never empty, even for
    // empty input.
    if (out.isEmpty()) throw UserError(QStringLiteral("Ошибка сжатия лирики!"));
    return cp1251::decode(out);
}

QString decompressAnsiText(const QString& compressed, qsizetype maxBytes) {
    QByteArray out;
    // The characters go back to bytes through code page 1251, the reverse of compressAnsiText;
    // maxBytes caps the inflated size, so an oversized stream is refused rather than grown without
    // bound.
    switch (zlibio::decompress(cp1251::encode(compressed), out, maxBytes)) {
    case zlibio::InflateStatus::Ok: return cp1251::decode(out);
    case zlibio::InflateStatus::TooLarge:
        throw UserError(QStringLiteral("Лирика внутри файла больше %1 байт после распаковки!").arg(maxBytes));
    case zlibio::InflateStatus::Corrupt: break;
    }
    throw UserError(QStringLiteral("Лирика внутри файла не распаковывается!"));
}

QString wideBase64(const QString& text, Base64Direction direction) {
    if (direction == Base64Direction::Encode) {
        const QByteArray bytes = toUtf16Le(text);
        // 57 input bytes make one line of 76 characters; each complete line
        // is followed by CR LF, the shorter last one is not.
        QString out;
        out.reserve(bytes.size() * 4 / 3 + bytes.size() / 28 + 4);
        for (qsizetype i = 0; i < bytes.size(); i += 57) {
            const qsizetype n = std::min<qsizetype>(57, bytes.size() - i);
            // Only the last chunk can carry '=' padding: each full chunk is 57 bytes, a multiple
            // of 3, so its 76 characters end without it.
            out += QLatin1StringView(bytes.sliced(i, n).toBase64());
            if (n == 57) out += QLatin1StringView("\r\n");
        }
        return out;
    }
    QByteArray bytes;
    bytes.reserve(text.size() * 3 / 4 + 3);
    // Decoding keeps a bit accumulator: each character adds 6 bits, and whenever 8 or more are
    // held, the top 8 of them become a byte. Only the low bits are used, so bits shifted out of
    // the 32-bit value do no harm. Example: "QQ" gives 16 and 16, which is 12 bits; the top 8 make
    // one byte, 0x41, and the 4 bits left over are dropped.
    quint32 acc = 0;
    int bits = 0;
    for (QChar ch : text) {
        const int v = base64Value(ch.unicode());
        if (v < 0) continue;
        acc = (acc << 6) | quint32(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(char((acc >> bits) & 0xFF));
        }
    }
    QString out;
    // size / 2 rounds down, and the loop stops before a lone last byte.
    out.resize(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out[i / 2] = QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return out;
}

QString buildEnvelope(const QString& text) {
    if (text.isEmpty()) return {};
    // The "emz" prefix is encoded together with the compressed data, so after base64 decoding a
    // reader can tell a compressed envelope from a plain text.
    return wideBase64(QStringLiteral("emz") + compressAnsiText(text, clMax), Base64Direction::Encode);
}

QString openEnvelope(const QString& field, const QString& path) {
    QString s = wideBase64(textutil::trimmed(field), Base64Direction::Decode);
    // Blanks before the text go first. Trailing ones are trimmed only from a
    // plain text: the last bytes of a compressed stream are its checksum, and
    // any of them may be a byte up to 0x20.
    qsizetype lead = 0;
    while (lead < s.size() && s[lead].unicode() <= 0x20) ++lead;
    s.remove(0, lead);
    if (!s.startsWith(QLatin1StringView("emz"))) s = textutil::trimmed(s);
    if (s.startsWith(QLatin1StringView("emz"))) {
        try {
            // Skips the three-letter prefix and passes on at most kMaxCompressedChars characters
            // of compressed data.
            s = decompressAnsiText(s.mid(3, kMaxCompressedChars));
        } catch (const UserError& e) {
            // When the path is known, it is added to decompressAnsiText's message after a carriage
            // return.
            throw UserError(path.isEmpty() ? e.message() : e.message() + QLatin1Char('\r') + path);
        }
    }
    // Compares the first six characters with "QUINDO" after folding ASCII lower case to upper; the
    // marker stays in the returned text.
    if (s.size() < 6) return {};
    for (int i = 0; i < 6; ++i) {
        char16_t c = s[i].unicode();
        if (c >= 'a' && c <= 'z') c = char16_t(c - 'a' + 'A');
        if (c != char16_t("QUINDO"[i])) return {};
    }
    return s;
}

WriteResult writeMp3Lyrics(const QString& path, const QString& text) {
    WriteResult r;
    const QString envelope = buildEnvelope(text);
    r.envelopeLength = envelope.size();
    // The length is checked before the lock is taken, so an overlong lyric never opens the file.
    if (envelope.size() > kMaxLyricsField) {
        r.status = WriteResult::TooLong;
        return r;
    }
    // The tag read and the tag written are of the same file: nobody else
    // replaces it in between.
    const fileio::WriteLock lock(path);
    if (!lock.locked()) {
        r.status = WriteResult::Failed;
        r.error = QStringLiteral("Не удалось записать тег: %1; файл оставлен прежним.\r%2").arg(lock.error(), path);
        return r;
    }
    lyrics3::TID3v1Tag tag;
    // The order is load, set, save: the lyric is set on the file's existing tag rather than on an
    // empty one.
    tag.LoadFromFile(path);
    tag.SetLyrics(envelope);
    if (!tag.SaveToFile(path, &r.error)) r.status = WriteResult::Failed;
    return r;
}

QString readMp3Lyrics(const QString& path) {
    lyrics3::TID3v1Tag tag;
    tag.LoadFromFile(path);
    // Any UserError from openEnvelope reaches the caller with the path already in its message.
    return openEnvelope(tag.GetLyrics(), path);
}

QString longLyricsMessage(qsizetype envelopeLength) {
    return QStringLiteral("Длинная лирика!\r") + QString::number(envelopeLength);
}

}  // namespace mp3lyrics
