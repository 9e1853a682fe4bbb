/*
 * Text helpers used across the program: a strict integer parser with three entry points, trimming,
 * line splitting and two path-extension helpers. All three parse functions go through tryParseInt:
 * it returns no value on bad text, parseIntDef puts a default in its place, and parseInt throws
 * UserError.
 */
#include "textutil.h"

#include <QFileInfo>

namespace textutil {

std::optional<int32_t> tryParseInt(QStringView s) {
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n && s[i] == u' ') ++i;
    bool negative = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && s[i] == u'$') {
        hex = true;
        ++i;
    } else if (i < n && (s[i] == u'x' || s[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // Empty or all-space text, or a sign or prefix with no digits after it, gives no value.
    if (i >= n) return std::nullopt;
    uint64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = s[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + uint64_t(digit);
        // This check runs after every digit, so the uint64 never overflows: the largest value that
        // can reach it is 0xFFFFFFFF * 16 + 15.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (hex) {
        const auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(value));
        // Hex keeps its 32 bits as two's complement: "$FFFFFFFF" gives -1, and "-$1" gives 0 - 1
        // wrapped, also -1.
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(wrapped)) : wrapped;
    }
    if (negative) {
        // A minus allows one more than the positive limit, so "-2147483648" is accepted.
        if (value > 2147483648ull) return std::nullopt;
        return static_cast<int32_t>(-static_cast<int64_t>(value));
    }
    if (value > 2147483647ull) return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t parseIntDef(QStringView text, int32_t def) { return tryParseInt(text).value_or(def); }

int32_t parseInt(QStringView text) {
    if (auto v = tryParseInt(text)) return *v;
    throw UserError(QStringLiteral("Не целое число: «%1»").arg(text));
}

QString trimmed(QStringView text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20) ++b;
    while (e > b && text[e - 1].unicode() <= 0x20) --e;
    return text.mid(b, e - b).toString();
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            // CR LF counts as one break: "a\r\nb" gives ["a", "b"], while "a\n\nb" gives ["a", "",
            // "b"].
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            start = i + 1;
        }
    }
    if (start < n) lines << text.mid(start);
    return lines;
}

QString changeFileExt(const QString& path, const QString& ext) {
    // Only the file name counts: a dot in a folder name is not an extension.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const qsizetype dot = path.lastIndexOf(u'.');
    // Example: "a/b.txt" with ".mp4" gives "a/b.mp4"; in "dir.v/name" the dot comes before the
    // slash, so ".mp4" is appended instead.
    if (dot > slash) return path.left(dot) + ext;
    return path + ext;
}

QString fileExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 ? name.mid(dot) : QString();
}

}  // namespace textutil
