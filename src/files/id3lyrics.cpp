#include "id3lyrics.h"

#include "fileio.h"
#include "lyricformats.h"
#include "lyricformatsutil.h"
#include "lyrictimeline.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <QFile>

namespace id3lyrics {

namespace {

TagLib::String toTag(const QString& s) { return TagLib::String(s.toStdString(), TagLib::String::UTF8); }
QString fromTag(const TagLib::String& s) { return QString::fromStdString(s.to8Bit(true)); }

TagLib::ByteVector languageCode(const lyricformats::LyricDocument& doc) {
    const QString l = lyricformats::languageOfText(doc);
    if (l == u"ru") return "rus";
    if (l == u"uk") return "ukr";
    if (l == u"en") return "eng";
    return "und";
}

// The tag bytes as a file TagLib can parse (the tag alone: no audio needed).
class TagBytes {
public:
    explicit TagBytes(QByteArrayView tag)
        : bytes_(tag.data(), unsigned(tag.size())),
          stream_(bytes_),
          file_(&stream_, TagLib::ID3v2::FrameFactory::instance(), false) {}
    TagLib::ID3v2::Tag* tag() { return file_.isOpen() ? file_.ID3v2Tag(true) : nullptr; }

private:
    TagLib::ByteVector bytes_;
    TagLib::ByteVectorStream stream_;
    TagLib::MPEG::File file_;
};

}  // namespace

qint64 tagSize(QByteArrayView h) {
    if (h.size() < 10 || !h.startsWith("ID3")) return 0;
    const auto* b = reinterpret_cast<const uchar*>(h.data());
    if (b[3] == 0xFF || b[4] == 0xFF || (b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
    const qint64 body = qint64(b[6]) << 21 | qint64(b[7]) << 14 | qint64(b[8]) << 7 | b[9];
    const bool footer = b[3] == 4 && (b[5] & 0x10);
    return 10 + body + (footer ? 10 : 0);
}

QString plainText(const LyricTimeline& timeline) {
    const lyricformats::LyricDocument doc = lyricformats::documentFromTimeline(timeline);
    QStringList lines;
    for (const lyricformats::LyricLine& l : doc.lines) lines << l.text();
    return lines.join(u'\n');
}

QByteArray renderLyricsTag(QByteArrayView oldTag, const LyricTimeline& timeline) {
    std::optional<TagBytes> parsed;
    TagLib::ID3v2::Tag fresh;
    TagLib::ID3v2::Tag* tag = nullptr;
    if (!oldTag.isEmpty()) tag = parsed.emplace(oldTag).tag();
    if (!tag) tag = &fresh;
    tag->removeFrames("SYLT");
    tag->removeFrames("USLT");
    if (!timeline.isEmpty()) {
        const lyricformats::LyricDocument doc = lyricformats::documentFromTimeline(timeline);
        const TagLib::ByteVector language = languageCode(doc);
        auto* sylt = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF16);
        sylt->setLanguage(language);
        sylt->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
        sylt->setType(TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList list;
        bool firstLine = true;
        for (const lyricformats::LyricLine& line : doc.lines) {
            bool lineStart = !firstLine;
            firstLine = false;
            if (line.isEmpty()) continue;
            for (size_t w = 0; w < line.words.size(); ++w)
                for (size_t s = 0; s < line.words[w].syllables.size(); ++s) {
                    const lyricformats::LyricSyllable& syl = line.words[w].syllables[s];
                    QString text = syl.text;
                    if (s == 0 && w > 0) text.prepend(u' ');
                    if (lineStart) text.prepend(u'\n');
                    lineStart = false;
                    list.append(TagLib::ID3v2::SynchronizedLyricsFrame::SynchedText(syl.begin, toTag(text)));
                }
        }
        sylt->setSynchedText(list);
        tag->addFrame(sylt);
        auto* uslt = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
        uslt->setLanguage(language);
        uslt->setText(toTag(plainText(timeline)));
        tag->addFrame(uslt);
    }
    if (tag->frameList().isEmpty()) return QByteArray();
    const TagLib::ByteVector out = tag->render(TagLib::ID3v2::v3);
    return QByteArray(out.data(), qsizetype(out.size()));
}

std::optional<LyricTimeline> readSyncedLyrics(QByteArrayView tagBytes) {
    if (tagBytes.size() < 10) return std::nullopt;
    TagBytes parsed(tagBytes);
    TagLib::ID3v2::Tag* tag = parsed.tag();
    if (!tag) return std::nullopt;
    for (TagLib::ID3v2::Frame* f : tag->frameList("SYLT")) {
        auto* sylt = dynamic_cast<TagLib::ID3v2::SynchronizedLyricsFrame*>(f);
        if (!sylt || sylt->type() != TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics) continue;
        const bool frames = sylt->timestampFormat() != TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds;
        if (frames) continue;  // MPEG frame numbers: not a time this editor keeps
        lyricformats::LyricDocument doc;
        std::optional<lyricformats::detail::LineBuilder> builder;
        for (const auto& entry : sylt->synchedText()) {
            QString text = fromTag(entry.text);
            bool newLine = !builder;
            while (!text.isEmpty() && (text.front() == u'\n' || text.front() == u'\r')) {
                newLine = true;
                text.remove(0, 1);
            }
            if (newLine) {
                if (builder && builder->hasSyllables()) doc.lines.push_back(builder->take());
                builder.emplace(entry.time);
            }
            builder->addSegment(text, entry.time, entry.time);
        }
        if (builder && builder->hasSyllables()) doc.lines.push_back(builder->take());
        if (doc.lines.empty()) continue;
        return lyricformats::timelineFromDocument(doc);
    }
    return std::nullopt;
}

std::optional<LyricTimeline> readSyncedLyricsOfFile(const QString& path) {
    QFile f;
    if (!fileio::openRegularFile(f, path)) return std::nullopt;
    const qint64 size = tagSize(f.read(10));
    if (size <= 0 || size > kMaxTagBytes || size > f.size()) return std::nullopt;
    f.seek(0);
    return readSyncedLyrics(f.read(size));
}

}  // namespace id3lyrics
