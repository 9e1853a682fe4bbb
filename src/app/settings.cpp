/*
 * Reads and writes the editor's key=value settings file and decides where it lives. loadFromBytes
 * decodes the text, looks keys up case-insensitively and brings values into their allowed ranges.
 * toBytes writes every key in a fixed order, in code page 1251 with CR LF line ends. Folder and
 * recent-song paths pass through encodeFolder and decodeFolder, so names that 1251 cannot hold
 * survive as file URLs. save replaces the file through QSaveFile, and settingsLocation picks the
 * read and write paths.
 */
#include "settings.h"

#include "cp1251.h"
#include "fileio.h"
#include "paintlyric.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <algorithm>

#include <algorithm>

namespace {

QString decodeSettingsText(const QByteArray& bytes) {
    // A byte-order mark picks UTF-8, UTF-16LE or UTF-16BE and is then dropped; text without one is
    // read as code page 1251, the encoding toBytes writes.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder dec(QStringDecoder::Utf16LE);
        return dec(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(QStringDecoder::Utf16BE);
        return dec(bytes.mid(2));
    }
    return cp1251::decode(bytes);
}

// Holds a reference to the lines, so it must not outlive the list it was built from.
class KeyValues {
public:
    explicit KeyValues(const QStringList& lines) : lines_(lines) {}
    // The value of the first line whose key matches, case-insensitively; empty if none.
    QString value(const QString& key) const {
        for (const QString& line : lines_) {
            const qsizetype eq = line.indexOf(u'=');
            // Lines without '=', such as blanks or section headers, are skipped.
            if (eq < 0) continue;
            // The key is everything before the first '=', compared without trimming, so " key=1"
            // does not match "key".
            if (QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
        }
        return QString();
    }

private:
    const QStringList& lines_;
};

// The file is in code page 1251: a folder name it cannot hold is written as a
// file URL (ASCII, percent-encoded) so that it comes back unchanged.
QString encodeFolder(const QString& folder) {
    // Empty, overlong or multi-line paths are not written, because a line break would cut the
    // value short in the line-based file.
    if (folder.isEmpty() || folder.size() > Settings::kMaxFolderLength || folder.contains(u'\n') ||
        folder.contains(u'\r'))
        return QString();
    // A path that round-trips through 1251 is written as it is, unless it itself begins with
    // "file:", which decodeFolder would take for a URL.
    if (cp1251::decode(cp1251::encode(folder)) == folder && !folder.startsWith(QLatin1String("file:"))) return folder;
    return QString::fromLatin1(QUrl::fromLocalFile(folder).toEncoded());
}

QString decodeFolder(const QString& value) {
    if (!value.startsWith(QLatin1String("file:")))
        return value.size() <= Settings::kMaxFolderLength ? value : QString();
    // Each character can grow to at most 12 encoded characters (four bytes of three characters
    // each), so a longer value cannot decode to an allowed path.
    if (value.size() > Settings::kMaxFolderLength * 12) return QString();  // 4-byte UTF-8, percent-encoded
    // StrictMode rejects malformed percent-encoding, and an invalid or non-local URL gives an
    // empty result, which the callers ignore.
    const QUrl url = QUrl::fromEncoded(value.toLatin1(), QUrl::StrictMode);
    const QString folder = url.isValid() && url.isLocalFile() ? url.toLocalFile() : QString();
    return folder.size() <= Settings::kMaxFolderLength ? folder : QString();
}

}  // namespace

void Settings::loadFromBytes(const QByteArray& bytes) {
    const QStringList lines = textutil::splitLines(decodeSettingsText(bytes));
    const KeyValues kv(lines);
    // An empty value keeps the field as it was; a longer one is cut to kMaxFontName characters.
    auto name = [&](const char* key, QString& field) {
        const QString v = kv.value(QString::fromLatin1(key));
        if (!v.isEmpty()) field = v.left(kMaxFontName);
    };
    auto integer = [&](const char* key, int32_t& field, int32_t fallback) {
        field = textutil::parseIntDef(kv.value(QString::fromLatin1(key)), fallback);
    };
    // Only the low byte is kept, so 256 reads as 0 and -1 as 255; the fields are used as on or off
    // through their being non-zero.
    auto flag = [&](const char* key, uint8_t& field, int32_t fallback) {
        field = uint8_t(uint32_t(textutil::parseIntDef(kv.value(QString::fromLatin1(key)), fallback)) & 0xFFu);
    };
    name("lyricFontName", lyricFontName);
    integer("LyricFontSize", LyricFontSize, 12);
    LyricFontSize = std::clamp(LyricFontSize, kMinLyricFontSize, kMaxLyricFontSize);
    integer("colorPBox", colorPBox, 0);
    integer("colorDef", colorDef, 255);
    integer("colorTimeLine", colorTimeLine, 15453831);
    integer("colorTimeOfLine", colorTimeOfLine, 16775408);
    integer("colorLineLyric", colorLineLyric, 15792895);
    integer("colorLyric1", colorLyric1, 65535);
    integer("colorLyric2", colorLyric2, 16777215);
    integer("colorSelectedLyric", colorSelectedLyric, 255);
    integer("colorTimeRect", colorTimeRect, 11788021);
    // Passing the field as its own fallback keeps its current value when the key is absent or
    // invalid. The same applies to the four video colours below.
    integer("percentLyric", percentLyric, percentLyric);
    // A hand-edited scale outside what the zoom commands make would give no
    // usable ms-per-pixel value (division by zero or 0 ms per pixel).
    if (percentLyric <= 0) percentLyric = 100;
    // The cap keeps msPerPixel at 1000 / 1000 = 1 or more; for example, 2000 is read as 1000.
    if (percentLyric > kMaxPercentLyric) percentLyric = kMaxPercentLyric;
    name("VideoFontName", VideoFontName);
    flag("VideoBoldText", VideoBoldText, 1);
    flag("VideoFlyText", VideoFlyText, 0);
    integer("VideoColorText", VideoColorText, VideoColorText);
    integer("VideoColorPaintText", VideoColorPaintText, VideoColorPaintText);
    integer("VideoColorBorder", VideoColorBorder, VideoColorBorder);
    integer("VideoColorPaintBorder", VideoColorPaintBorder, VideoColorPaintBorder);
    flag("Normalize", Normalize, 1);
    // Only the exact, case-sensitive "yes" turns it on; anything else, even "Yes", reads as off.
    SaveFont = kv.value(QStringLiteral("SaveFont")) == QLatin1String("yes");
    integer("dictID", dictID, 0);
    integer("colorVocal", colorVocal, 5917500);
    flag("showVocal", showVocal, 1);
    flag("snapVocal", snapVocal, 0);
    integer("tapDelay", tapDelay, 0);
    // For example, 500 becomes 300 and -1000 becomes -300.
    tapDelay = std::clamp(tapDelay, kMinTapDelay, kMaxTapDelay);
    name("OutputDevice", OutputDevice);
    const QString folder = decodeFolder(kv.value(QStringLiteral("LastSongFolder")));
    // An absent or undecodable folder keeps the current one.
    if (!folder.isEmpty()) LastSongFolder = folder;
    flag("Id3Lyrics", Id3Lyrics, 1);
    integer("VideoLeadMs", VideoLeadMs, 200);
    VideoLeadMs = std::clamp(VideoLeadMs, kMinVideoLead, kMaxVideoLead);
    // The list is cleared first so the file replaces it fully. Keys are read from RecentSong1 to
    // RecentSong10, dropping empty, undecodable and duplicate paths, and a gap does not stop the
    // loop.
    RecentSongs.clear();
    for (int i = 1; i <= kMaxRecentSongs; ++i) {
        const QString song = decodeFolder(kv.value(QStringLiteral("RecentSong%1").arg(i)));
        if (!song.isEmpty() && !RecentSongs.contains(song)) RecentSongs << song;
    }
}

QByteArray Settings::toBytes() const {
    QStringList out;
    auto name = [&](const char* key, const QString& v) {
        // Empty names are left out, and because the loader keeps a field when its value is empty,
        // the default comes back.
        if (!v.isEmpty()) out << QString::fromLatin1(key) + u'=' + v;
    };
    auto integer = [&](const char* key, int32_t v) { out << QString::fromLatin1(key) + u'=' + QString::number(v); };
    auto flag = [&](const char* key, uint8_t v) { out << QString::fromLatin1(key) + QLatin1String(v ? "=1" : "=0"); };
    name("lyricFontName", lyricFontName);
    integer("LyricFontSize", LyricFontSize);
    integer("colorPBox", colorPBox);
    integer("colorDef", colorDef);
    integer("colorTimeLine", colorTimeLine);
    integer("colorTimeOfLine", colorTimeOfLine);
    integer("colorLineLyric", colorLineLyric);
    integer("colorLyric1", colorLyric1);
    integer("colorLyric2", colorLyric2);
    integer("colorSelectedLyric", colorSelectedLyric);
    integer("colorTimeRect", colorTimeRect);
    integer("percentLyric", percentLyric);
    name("VideoFontName", VideoFontName);
    flag("VideoBoldText", VideoBoldText);
    flag("VideoFlyText", VideoFlyText);
    integer("VideoColorText", VideoColorText);
    integer("VideoColorPaintText", VideoColorPaintText);
    integer("VideoColorBorder", VideoColorBorder);
    integer("VideoColorPaintBorder", VideoColorPaintBorder);
    flag("Normalize", Normalize);
    integer("dictID", dictID);
    out << (SaveFont ? QStringLiteral("SaveFont=yes") : QStringLiteral("SaveFont=no"));
    integer("colorVocal", colorVocal);
    flag("showVocal", showVocal);
    flag("snapVocal", snapVocal);
    integer("tapDelay", tapDelay);
    integer("VideoLeadMs", VideoLeadMs);
    name("OutputDevice", OutputDevice);
    const QString folder = encodeFolder(LastSongFolder);
    if (!folder.isEmpty()) out << QStringLiteral("LastSongFolder=") + folder;
    // The key is written only as 0; when the option is on, the key is absent and the loader's
    // fallback of 1 applies.
    if (!Id3Lyrics) flag("Id3Lyrics", Id3Lyrics);
    int written = 0;
    // Numbering counts only the entries actually written, so a song that cannot be encoded leaves
    // no gap, and at most kMaxRecentSongs are written.
    for (const QString& song : RecentSongs) {
        const QString value = encodeFolder(song);
        if (value.isEmpty() || written == kMaxRecentSongs) continue;
        out << QStringLiteral("RecentSong%1=").arg(++written) + value;
    }
    QByteArray bytes;
    // Every line ends in CR LF, the last one included.
    for (const QString& line : out) bytes += cp1251::encode(line) + "\r\n";
    return bytes;
}

bool Settings::load(const QString& path) {
    QFile f;
    if (!fileio::openRegularFile(f, path)) return false;
    // A settings file is a few hundred bytes; anything far larger is not ours,
    // but is still read (capped) so that its valid keys count.
    constexpr qint64 kCap = 16 * 1024 * 1024;
    // An empty read still applies every fallback (LyricFontSize becomes 12, for example) and load
    // still returns true.
    loadFromBytes(f.read(kCap));
    return true;
}

bool Settings::save(const QString& path, QString* error) const {
    // The result of mkpath is not checked; a missing folder shows up as the open failure below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    const QByteArray bytes = toBytes();
    // If open, a full write or commit fails, QSaveFile's error string is reported and the
    // temporary file is not put in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

SettingsLocation settingsLocation(const QString& exeDir, const QString& userConfigDir) {
    const QString local = QDir(exeDir).filePath(QLatin1String(Settings::kFileName));
    const QFileInfo dirInfo(exeDir);
    // The program's folder counts as writable only if it is a writable folder and any settings
    // file already there is writable too.
    const bool exeDirWritable =
        dirInfo.isDir() && dirInfo.isWritable() && (!QFileInfo::exists(local) || QFileInfo(local).isWritable());
    // When no user folder is known, the local file is used for both paths even if it cannot be
    // written.
    if (exeDirWritable || userConfigDir.isEmpty()) return {local, local};
    const QString user = QDir(userConfigDir).filePath(QLatin1String(Settings::kFileName));
    // The user copy is read once it exists, and until then the local one is; writes always go to
    // the user folder.
    return {QFileInfo::exists(user) ? user : local, user};
}

// Copies the video fields as they are, with colours keeping all their bits and flags becoming bool
// by being non-zero.
VideoSettings videoSettingsOf(const Settings& s) {
    VideoSettings v;
    v.fontName = s.VideoFontName;
    v.bold = s.VideoBoldText != 0;
    v.fly = s.VideoFlyText != 0;
    v.colorText = s.VideoColorText;
    v.colorPaintText = s.VideoColorPaintText;
    v.colorBorder = s.VideoColorBorder;
    v.colorPaintBorder = s.VideoColorPaintBorder;
    v.lead = s.VideoLeadMs;
    return v;
}
