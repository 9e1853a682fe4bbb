#include "cp1251.h"

#include <array>

namespace cp1251 {
namespace {

// 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F and 0x00..0x7F are ASCII.
constexpr char16_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

struct Table {
    std::array<char16_t, 256> toUni{};
    std::array<short, 0x10000> fromUni{};
    Table() {
        fromUni.fill(-1);
        for (int b = 0; b < 256; ++b) {
            char16_t u;
            if (b < 0x80)
                u = char16_t(b);
            else if (b < 0xC0)
                u = kHigh[b - 0x80];
            else
                u = char16_t(0x0410 + (b - 0xC0));
            toUni[b] = u;
            fromUni[u] = short(b);
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

}  // namespace

char16_t toUnicode(unsigned char byte) { return table().toUni[byte]; }

int fromUnicode(char16_t ch) { return table().fromUni[ch]; }

QString decode(QByteArrayView bytes) {
    const Table& t = table();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) d[i] = QChar(t.toUni[static_cast<unsigned char>(bytes[i])]);
    return out;
}

QByteArray encode(QStringView text) {
    const Table& t = table();
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const short b = t.fromUni[text[i].unicode()];
        d[i] = b < 0 ? '?' : char(b);
    }
    return out;
}

}  // namespace cp1251
