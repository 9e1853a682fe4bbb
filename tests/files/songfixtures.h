#pragma once
// Generated song files for the tag and song-flow tests: MPEG-1 Layer III
// frames, an ID3v2 tag, an APE tag and hand-made Lyrics3 blocks. Built here
// byte by byte, independently of the code under test.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace fixtures {

// count frames of 128 kbit/s, 44.1 kHz, stereo MPEG-1 Layer III (417 bytes
// each, 26.12 ms). Side information and main data are zero: silence that a
// decoder accepts. seed varies the padding bytes so files differ.
inline QByteArray mpegFrames(int count, int seed = 0) {
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x64);
    QByteArray out;
    out.reserve(qsizetype(count) * frame.size());
    for (int i = 0; i < count; ++i) {
        // The last bytes of a frame's main data are ancillary bits; vary them.
        frame[416] = char((i + seed) & 0x7F);
        out += frame;
    }
    return out;
}

// An ID3v2.3 tag with one TIT2 frame.
inline QByteArray id3v2(const QByteArray& title) {
    QByteArray frame = "TIT2";
    const int fsize = int(title.size()) + 1;
    frame += char(0);
    frame += char(0);
    frame += char(fsize >> 8);
    frame += char(fsize & 0xFF);
    frame += QByteArray(2, '\0');
    frame += char(0);  // ISO-8859-1
    frame += title;
    const int size = int(frame.size());
    QByteArray tag = "ID3";
    tag += char(3);
    tag += char(0);
    tag += char(0);
    tag += char((size >> 21) & 0x7F);
    tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F);
    tag += char(size & 0x7F);
    return tag + frame;
}

inline QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// An APEv2 tag with header and footer and one text item.
inline QByteArray apeTag(const QByteArray& key, const QByteArray& value) {
    QByteArray item = le32(quint32(value.size())) + le32(0) + key + QByteArray(1, '\0') + value;
    const quint32 size = quint32(item.size() + 32);  // items + footer
    auto hf = [&](bool header) {
        QByteArray b = "APETAGEX";
        b += le32(2000) + le32(size) + le32(1);
        b += le32(header ? 0xA0000000u : 0x80000000u);
        b += QByteArray(8, '\0');
        return b;
    };
    return hf(true) + item + hf(false);
}

// An ID3v1.1 tag.
inline QByteArray id3v1(const QByteArray& title, const QByteArray& artist, int track, int genre) {
    QByteArray t(128, '\0');
    t.replace(0, 3, "TAG");
    t.replace(3, title.size(), title);
    t.replace(33, artist.size(), artist);
    t.replace(63, 5, "Album");
    t.replace(93, 4, "1999");
    t.replace(97, 7, "Comment");
    t[126] = char(track);
    t[127] = char(genre);
    return t;
}

// A Lyrics3 v2.00 block from already formatted fields ("LYR00005Hello"...).
inline QByteArray lyrics3Block(const QByteArray& fields) {
    const QByteArray body = "LYRICSBEGIN" + fields;
    return body + QByteArray::number(body.size()).rightJustified(6, '0') + "LYRICS200";
}

inline QByteArray field(const QByteArray& id, const QByteArray& data) {
    return id + QByteArray::number(data.size()).rightJustified(5, '0') + data;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace fixtures
