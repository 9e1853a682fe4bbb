#pragma once
// The user's preferences: the 22 values of the editor and the four of the
// vocal lane and tap timing, read once at start from quindoEdit.ini and
// written back whole at close. Each member is named by its key in the file.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

struct VideoSettings;

struct Settings {
    QString lyricFontName = QStringLiteral("Tahoma");
    int32_t LyricFontSize = 14;
    int32_t colorPBox = 0;
    int32_t colorDef = 255;
    int32_t colorTimeLine = 15453831;
    int32_t colorTimeOfLine = 16775408;
    int32_t colorLineLyric = 15792895;
    int32_t colorLyric1 = 65535;
    int32_t colorLyric2 = 16777215;
    int32_t colorSelectedLyric = 255;
    int32_t colorTimeRect = 11788021;
    int32_t percentLyric = 100;
    QString VideoFontName = QStringLiteral("Comic Sans MS");
    uint8_t VideoBoldText = 1;
    uint8_t VideoFlyText = 0;
    int32_t VideoColorText = 16777215;
    int32_t VideoColorPaintText = 255;
    int32_t VideoColorBorder = 255;
    int32_t VideoColorPaintBorder = 16777215;
    uint8_t Normalize = 1;
    bool SaveFont = false;
    int32_t dictID = 0;
    // Vocal lane and tap timing (written after the 22 above).
    int32_t colorVocal = 5917500;  // RGB(60, 75, 90): a dim lane behind the syllables
    uint8_t showVocal = 1;         // the lane is drawn
    uint8_t snapVocal = 0;         // taps and drags snap to the vocal onsets
    int32_t tapDelay = 0;          // ms subtracted from every tap stamp, -300..300
    static constexpr int32_t kMinTapDelay = -300, kMaxTapDelay = 300;
    // Output device chosen by the author, "host API: name" as PortAudio lists
    // it; empty for the default device, "none" for no sound. Written after the
    // others, only when set.
    QString OutputDevice;
    // Beyond the 22: the folder of the last song opened, where the open
    // dialogs start. Written only when set.
    QString LastSongFolder;
    static constexpr int kMaxFolderLength = 4096;
    // Beyond the 22: F5 on an MP3 also writes the synced lyrics (SYLT, USLT)
    // into its ID3v2 tag. Written, as 0, only when switched off.
    uint8_t Id3Lyrics = 1;
    // Beyond the 22: how many ms the karaoke highlight runs ahead of the sound
    // (preview, video, CD+G, ASS); 0 lights each syllable on its sound.
    int32_t VideoLeadMs = 200;
    static constexpr int32_t kMinVideoLead = 0, kMaxVideoLead = 2000;
    // The songs opened last, newest first ("Файл"): keys RecentSong1 ..
    // RecentSong10, written after LastSongFolder, only those set.
    QStringList RecentSongs;
    static constexpr int kMaxRecentSongs = 10;

    static constexpr int32_t kMaxPercentLyric = 1000;  // zoom-in limit: msPerPixel stays >= 1
    // The range of the timeline font size the settings dialog offers; a file
    // value outside it is brought into it on load.
    static constexpr int32_t kMinLyricFontSize = 5;
    static constexpr int32_t kMaxLyricFontSize = 50;
    // Font names longer than this are cut on load (no font has such a name).
    static constexpr qsizetype kMaxFontName = 255;
    static constexpr const char* kFileName = "quindoEdit.ini";

    // Timeline scale in ms per pixel: 1000 div percentLyric.
    int32_t msPerPixel() const { return 1000 / percentLyric; }

    // Applies the file's bytes to the values (keys absent or invalid take their fallbacks).
    void loadFromBytes(const QByteArray& bytes);
    // The file's bytes: code page 1251, CR LF, the fixed write order, empty names left out.
    QByteArray toBytes() const;

    // Loads the file when it exists and is a regular file (never blocks on a
    // FIFO or a device); returns whether it did.
    bool load(const QString& path);
    // Replaces the file atomically; on failure the old file stays and error says why.
    bool save(const QString& path, QString* error = nullptr) const;

    bool operator==(const Settings&) const = default;
};

// The karaoke look of the settings (font, bold, flying text, the four
// colours): what the preview window, the video file and quindo-cli render.
VideoSettings videoSettingsOf(const Settings& settings);

// Where the settings file lives: beside the executable, or, when that folder is
// not writable (an installed program), in the per-user configuration folder.
struct SettingsLocation {
    QString readPath;
    QString writePath;
};
SettingsLocation settingsLocation(const QString& exeDir, const QString& userConfigDir);
