/*
 * Connects lyric files to the editor's timeline. Export goes from timeline to
 * documentFromTimeline, then writeLyrics in the chosen format, then an atomic file write. Import
 * reads the bytes up to the size limit, picks the format unless given, runs readLyrics, then
 * timelineFromDocument, with skipped lines turned into a warning. kFilters is the one table of
 * dialog filter texts, and both the filter lists and formatOfFilter look formats up in it. Song
 * metadata comes from an MP3's ID3v1 tag, read from the file or from bytes already in memory.
 */
#include "lyricexchange.h"

#include "cp1251.h"
#include "fileio.h"
#include "lyricformatsutil.h"
#include "lyrics3tag.h"
#include "lyrictimeline.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>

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
    {LyricFormat::UltraStar, "UltraStar, ноты для игр (*.txt)"},
    {LyricFormat::Midi, "MIDI караоке (*.kar *.mid)"},
};

}  // namespace

// MIDI is left out because formatIsWritable rejects it.
QStringList exportFilters() {
    QStringList out;
    for (const FilterEntry& f : kFilters)
        if (formatIsWritable(f.format)) out << QString::fromUtf8(f.filter);
    return out;
}

// Needs an exact match with a table text, so the MIDI filter and any edited text give nullopt.
std::optional<LyricFormat> formatOfFilter(const QString& filter) {
    for (const FilterEntry& f : kFilters)
        if (formatIsWritable(f.format) && filter == QString::fromUtf8(f.filter)) return f.format;
    return std::nullopt;
}

// The combined filter comes first; Enhanced LRC is left out because its files are read as LRC.
QStringList importFilters() {
    QStringList out{QStringLiteral("Лирика (*.lrc *.ass *.ssa *.ttml *.xml *.vtt *.srt *.txt *.kar *.mid)")};
    for (const FilterEntry& f : kFilters)
        if (f.format != LyricFormat::Elrc) out << QString::fromUtf8(f.filter);
    return out;
}

// Only a .txt is opened, and only its first 256 bytes are read, to find an UltraStar header; other
// unknown extensions give false without opening the file.
bool isImportableLyricFile(const QString& path) {
    if (formatFromFileName(path)) return true;
    if (QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0) return false;
    QFile f;
    if (!fileio::openRegularFile(f, path)) return false;
    return formatFromContent(f.read(256)).has_value();
}

namespace {

// loadTag is the one step the two songMetadata overloads differ in. The length is set only when
// positive. With an empty path nothing else is filled in. The tag is tried only for paths ending
// in .mp3, in any case.
LyricMetadata metadataOf(const QString& songPath, int32_t songLengthMs,
                         const std::function<bool(lyrics3::TID3v1Tag&)>& loadTag) {
    LyricMetadata meta;
    if (songLengthMs > 0) meta.lengthMs = uint32_t(songLengthMs);
    if (songPath.isEmpty()) return meta;
    if (songPath.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) {
        lyrics3::TID3v1Tag tag;
        if (loadTag(tag) && tag.hasId3v1()) {
            const lyrics3::Id3v1Info info = lyrics3::decodeId3v1(tag.id3v1());
            meta.title = cp1251::decode(info.title).trimmed();
            meta.artist = cp1251::decode(info.artist).trimmed();
            meta.album = cp1251::decode(info.album).trimmed();
        }
    }
    // Also covers a tag with a blank title; completeBaseName keeps inner dots, so "a.b.mp3" gives
    // "a.b".
    if (meta.title.isEmpty()) meta.title = QFileInfo(songPath).completeBaseName();
    return meta;
}

}  // namespace

LyricMetadata songMetadata(const QString& songPath, int32_t songLengthMs) {
    return metadataOf(songPath, songLengthMs, [&](lyrics3::TID3v1Tag& tag) { return tag.LoadFromFile(songPath); });
}

LyricMetadata songMetadata(const QString& songPath, QByteArrayView songBytes, int32_t songLengthMs) {
    // Reports success unconditionally; whether an ID3v1 tag was found is left to hasId3v1.
    return metadataOf(songPath, songLengthMs, [&](lyrics3::TID3v1Tag& tag) {
        tag.loadFromBytes(songBytes);
        return true;
    });
}

// Formats are compared by extension, so ".lrc" with the Enhanced LRC filter keeps Enhanced LRC.
// With the SRT filter, "song.vtt" becomes Vtt and "song" becomes "song.srt". A ".txt" name keeps
// the filter's format and its own name.
LyricFormat exportFormatFor(QString& path, const QString& filter) {
    LyricFormat format = formatOfFilter(filter).value_or(LyricFormat::Elrc);
    const auto typed = formatFromFileName(path);
    if (typed && formatExtension(*typed) != formatExtension(format)) format = *typed;
    if (QFileInfo(path).suffix().isEmpty()) path += formatExtension(format);
    return format;
}

// Builds the document the export would write, so the spans follow its syllable order.
std::vector<std::pair<uint32_t, uint32_t>> syllableSpans(const LyricTimeline& timeline) {
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (const LyricLine& l : documentFromTimeline(timeline).lines)
        detail::forEachSyllable(l, [&](const LyricSyllable& s, bool) { spans.emplace_back(s.begin, s.end); });
    return spans;
}

// found counts the syllables that have a pitch; an empty list gives the freestyle message.
QString ultraStarPitchNote(const std::vector<std::optional<int>>& pitches, int syllables) {
    if (pitches.empty()) return QStringLiteral("UltraStar: плюса нет, все ноты свободные (F) на одной высоте.");
    const auto found = std::count_if(pitches.begin(), pitches.end(), [](const auto& p) { return p.has_value(); });
    return QStringLiteral("UltraStar: высота нот по голосу из плюса для %1 из %2 слогов; остальные ноты свободные (F).")
        .arg(found)
        .arg(syllables);
}

// meta replaces the document's own metadata. Each error text ends with '\r' and the path when the
// failure comes from writing.
bool exportLyricFile(const LyricTimeline& timeline, const QString& path, LyricFormat format, const LyricMetadata& meta,
                     const LyricWriteOptions& options, QString* error) {
    if (timeline.isEmpty()) {
        if (error) *error = QStringLiteral("Нет лирики для экспорта");
        return false;
    }
    if (timeline.countLyric() > LyricTimeline::kMaxSyllables) {
        if (error) *error = UserError::tooManySyllables().messageFor(path);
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

// Dropped lines are collected only when a warning is wanted. The warning joins the document's
// warnings and the dropped-line report with '\r' and ends with the path; it is empty when there is
// nothing to report. With 20 dropped lines, 15 are listed followed by "… и ещё 5".
LyricTimeline timelineWithWarning(const LyricDocument& doc, const QString& path, QString* warning) {
    QStringList dropped;
    LyricTimeline tl = timelineFromDocument(doc, warning ? &dropped : nullptr);
    if (!warning) return tl;
    QStringList parts = doc.warnings;
    if (!dropped.isEmpty()) {
        // A long list is cut: the message has to fit on the screen.
        constexpr qsizetype kShown = 15;
        QString list = QStringList(dropped.mid(0, kShown)).join(u'\r');
        if (dropped.size() > kShown) list += QStringLiteral("\r… и ещё %1").arg(dropped.size() - kShown);
        parts << QStringLiteral(
                     "Не загружены строки, которые звучат одновременно с другими "
                     "(на дорожке в каждый момент одна строка): %1\r%2")
                     .arg(dropped.size())
                     .arg(list);
    }
    warning->clear();
    if (!parts.isEmpty()) *warning = parts.join(u'\r') + u'\r' + path;
    return tl;
}

std::optional<LyricTimeline> importLyricFile(const QString& path, QString* error, std::optional<LyricFormat> format,
                                             LyricMetadata* meta, QString* warning) {
    if (warning) warning->clear();
    QByteArray bytes;
    QString why;
    // The read is capped at the same byte limit the readers check.
    if (!fileio::readWholeFile(path, bytes, kMaxLyricFormatBytes, &why)) {
        if (error) *error = QStringLiteral("Не удалось прочитать файл: %1\r%2").arg(why, path);
        return std::nullopt;
    }
    // A MIDI file or an UltraStar song is told by its content (a .txt of either
    // kind, a .mid that is a .kar); the other formats by the extension.
    if (!format) format = formatFromContent(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 256)));
    if (!format) format = formatFromFileName(path);
    if (!format) {
        if (error) *error = QStringLiteral("Неизвестный формат лирики\r%1").arg(path);
        return std::nullopt;
    }
    try {
        // meta is filled only when reading succeeds, and left untouched on failure.
        const LyricDocument doc = readLyrics(bytes, *format);
        if (meta) *meta = doc.meta;
        return timelineWithWarning(doc, path, warning);
    } catch (const UserError& e) {
        // Over the syllable limit: the one message every way of loading gives.
        if (error && e.kind() == UserError::Kind::TooManySyllables)
            *error = e.messageFor(path);
        else if (error)
            *error = QStringLiteral("Ошибка в файле лирики: %1\r%2").arg(e.message(), path);
        return std::nullopt;
    }
}

}  // namespace lyricexchange
