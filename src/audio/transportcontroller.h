#pragma once
// The transport commands of the main window without their widgets: the
// "Мелодия" menu (start, stop, pause, rewind), the pause button, the song,
// tempo and level sliders and the minus/plus button. The window forwards its
// events here and shows what the signals report.
#include <QObject>
#include <QString>
#include <cstdint>

class PlaybackEngine;

class TransportController : public QObject {
    Q_OBJECT
public:
    explicit TransportController(PlaybackEngine &engine, QObject *parent = nullptr);

    // Check mark of "Пауза" (menuPauseMelody).
    bool pauseChecked() const { return pauseChecked_; }
    // The opening of a song starts playback and clears the mark.
    void clearPauseMark();

    void menuPlayMelodyClick();  // "Старт"
    void menuStopMalodyClick();  // "Стоп" (F12)
    void menuPauseMelodyClick(); // "Пауза" (F2)
    void SpeedButton1Click();    // pause button: toggles, leaves the mark alone
    void ButtonPlusClick();      // minus <-> plus
    // Song slider moved; `tag` is the slider's Tag: 1 marks a move made by the
    // program (ignored), anything else a move by the user (seeks).
    void SongTrackBarChange(int position, int tag);
    void TempTrackBarChange(int position); // -50..50
    void TrackBarLevelChange(int position); // 0..100
    // F3 (back in time) and F4 (forward): half a visible timeline panel of
    // time; nothing while playPosition is 0.
    void rewindUpMenuClick(int32_t playPosition, int clientHeight, int msPerPixel);
    void rewindDownMenuClick(int32_t playPosition, int clientHeight, int msPerPixel);

    // The rewind step: clientHeight * (msPerPixel div 2).
    static int32_t rewindStep(int clientHeight, int msPerPixel);
    // Caption of ButtonPlus: "-" while the plus is audible, else "+".
    static QString plusCaption(bool plusActive);
    // Tooltip text shown beside the tempo and level sliders' thumbs.
    static QString sliderTip(int value);

signals:
    void pauseCheckedChanged(bool checked);
    // "Старт" or "Пауза" found no song loaded (after "Стоп"): the owner of the
    // song loads it into the engine again (connected directly: emitted and
    // handled before the command goes on).
    void songReloadNeeded();
    void plusCaptionChanged(const QString &caption);

private:
    void setPauseChecked(bool on);
    void playSong();
    PlaybackEngine &engine_;
    bool pauseChecked_ = false;
};
