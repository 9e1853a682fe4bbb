#pragma once
// The transport controls of the main window without their widgets: rewind,
// the pause button, the song, tempo and level sliders and the minus/plus
// button. "Старт", "Стоп" and the pause mark of "Пауза" are the editing
// session's; the window forwards the other events here.
#include <QObject>
#include <QString>
#include <cstdint>

class PlaybackEngine;

class TransportController : public QObject {
    Q_OBJECT
public:
    explicit TransportController(PlaybackEngine &engine, QObject *parent = nullptr);

    void SpeedButton1Click();    // pause button: toggles, leaves the pause mark alone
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
    void plusCaptionChanged(const QString &caption);

private:
    PlaybackEngine &engine_;
};
