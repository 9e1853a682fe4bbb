#pragma once
// Timed lyrics stored inside a song file: the LYR field of the Lyrics3 block
// holds the envelope
//
//     base64( UTF-16LE( "emz" + bytes-as-chars( zlib9( cp1251(text) ) ) ) )
//
// with a CR LF after every full line of 76 base64 characters. Only a text that
// begins with the marker "quindo" (any letter case) is taken on reading.
#include "usererror.h"

#include <QString>

namespace mp3lyrics {

inline constexpr int kMaxLyricsField = 99999;  // characters, line breaks counted
// The most an envelope may inflate to: ample for the longest timeline a song
// may have (LyricTimeline::kMaxSyllables), far below what a crafted one can.
inline constexpr qsizetype kMaxDecompressed = 4 << 20;  // bytes
inline constexpr qsizetype kMaxCompressedChars = 100000;

// Compression levels on the scale none, fastest, default, best.
enum CompressionLevel { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// The text's code page 1251 bytes, zlib-compressed at the level (window 15),
// carried back as one character per byte through the same code page.
QString compressAnsiText(const QString& text, int level = clMax);
// The reverse. Throws UserError when the data is not a complete zlib
// stream or inflates beyond maxBytes.
QString decompressAnsiText(const QString& compressed, qsizetype maxBytes = kMaxDecompressed);

enum class Base64Direction { Encode, Decode };
// Encode: base64 of the UTF-16LE bytes of text, CR LF after every 76 output
// characters. Decode: characters outside the base64 alphabet are skipped, the
// bytes are read back as UTF-16LE pairs, an odd last byte is dropped.
QString wideBase64(const QString& text, Base64Direction direction);

// The envelope of a timed lyric text (empty for an empty text).
QString buildEnvelope(const QString& text);
// The timed lyric text of an envelope, or empty when it carries no marker.
// Throws UserError for an "emz" envelope that does not decompress; path is
// named in the message.
QString openEnvelope(const QString& field, const QString& path = QString());

struct WriteResult {
    enum Status { Written, TooLong, Failed };
    Status status = Written;
    qsizetype envelopeLength = 0;  // characters of the envelope
    QString error;                 // for Failed: what went wrong and the path
};

// Stores text inside the song file (an empty text removes the LYR field). An
// envelope over kMaxLyricsField characters is not written (TooLong); a file
// that cannot be rewritten is left as it was (Failed).
WriteResult writeMp3Lyrics(const QString& path, const QString& text);
// The timed lyric text stored inside the song file, or empty. Throws
// UserError as openEnvelope does.
QString readMp3Lyrics(const QString& path);

// "Длинная лирика!", a carriage return and the envelope's length.
QString longLyricsMessage(qsizetype envelopeLength);

}  // namespace mp3lyrics
