#include "lyricexchange.h"

#include "cp1251.h"
#include "fileio.h"
#include "lyrics3tag.h"
#include "lyrictimeline.h"

#include <QFileInfo>

using namespace lyricformats;

namespace lyricexchange {

namespace {

struct FilterEntry {
    LyricFormat format;
    const char* filter;
};

const FilterEntry kFilters[] = {
    {LyricFormat::Lrc, "LRC (*.lrc)"},
    {LyricFormat::Elrc, "Enhanced LRC, время слогов (*.lrc)"},
    {LyricFormat::Ass, "ASS караоке (*.ass)"},
    {LyricFormat::Ttml, "TTML (*.ttml)"},
    {LyricFormat::Vtt, "WebVTT (*.vtt)"},
    {LyricFormat::Srt, "SRT (*.srt)"},
};

}  // namespace

QStringList exportFilters() {
    QStringList out;
    for (const FilterEntry& f : kFilters) out << QString::fromUtf8(f.filter);
    return out;
}

std::optional<LyricFormat> formatOfFilter(const QString& filter) {
    for (const FilterEntry& f : kFilters)
        if (filter == QString::fromUtf8(f.filter)) return f.format;
    return std::nullopt;
}

QStringList importFilters() {
    QStringList out{QStringLiteral("Лирика (*.lrc *.ass *.ssa *.ttml *.xml *.vtt *.srt)")};
    for (const FilterEntry& f : kFilters)
        if (f.format != LyricFormat::Elrc) out << QString::fromUtf8(f.filter);
    return out;
}

bool isImportableLyricFile(const QString& path) { return formatFromFileName(path).has_value(); }

LyricMetadata songMetadata(const QString& songPath, int32_t songLengthMs) {
    LyricMetadata meta;
    if (songLengthMs > 0) meta.lengthMs = uint32_t(songLengthMs);
    if (songPath.isEmpty()) return meta;
    if (songPath.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) {
        lyrics3::TID3v1Tag tag;
        if (tag.LoadFromFile(songPath) && tag.hasId3v1()) {
            const lyrics3::Id3v1Info info = lyrics3::decodeId3v1(tag.id3v1());
            meta.title = cp1251::decode(info.title).trimmed();
            meta.artist = cp1251::decode(info.artist).trimmed();
            meta.album = cp1251::decode(info.album).trimmed();
        }
    }
    if (meta.title.isEmpty()) meta.title = QFileInfo(songPath).completeBaseName();
    return meta;
}

bool exportLyricFile(const LyricTimeline& timeline, const QString& path, LyricFormat format,
                     const LyricMetadata& meta, const LyricWriteOptions& options, QString* error) {
    if (timeline.isEmpty()) {
        if (error) *error = QStringLiteral("Нет лирики для экспорта");
        return false;
    }
    if (timeline.countLyric() > LyricTimeline::kMaxSyllables) {
        if (error) *error = LyricLimitError().message() + u'\r' + path;
        return false;
    }
    LyricDocument doc = documentFromTimeline(timeline);
    doc.meta = meta;
    QString why;
    if (!fileio::writeFileAtomically(path, writeLyrics(doc, format, options), &why)) {
        if (error) *error = QStringLiteral("Не удалось записать файл: %1\r%2").arg(why, path);
        return false;
    }
    return true;
}

std::optional<LyricTimeline> importLyricFile(const QString& path, QString* error, std::optional<LyricFormat> format,
                                             LyricMetadata* meta) {
    if (!format) format = formatFromFileName(path);
    if (!format) {
        if (error) *error = QStringLiteral("Неизвестный формат лирики\r%1").arg(path);
        return std::nullopt;
    }
    QByteArray bytes;
    QString why;
    if (!fileio::readWholeFile(path, bytes, kMaxLyricFormatBytes, &why)) {
        if (error) *error = QStringLiteral("Не удалось прочитать файл: %1\r%2").arg(why, path);
        return std::nullopt;
    }
    try {
        const LyricDocument doc = readLyrics(bytes, *format);
        if (meta) *meta = doc.meta;
        return timelineFromDocument(doc);
    } catch (const LyricFormatError& e) {
        // Over the syllable limit: the one message every way of loading gives.
        if (error && e.message() == LyricLimitError().message()) *error = e.message() + u'\r' + path;
        else if (error) *error = QStringLiteral("Ошибка в файле лирики: %1\r%2").arg(e.message(), path);
        return std::nullopt;
    } catch (const LyricLimitError& e) {
        if (error) *error = e.message() + u'\r' + path;
        return std::nullopt;
    }
}

}  // namespace lyricexchange
