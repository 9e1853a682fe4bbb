#pragma once
// The settings dialog: a non-modal tool window that edits, in memory, the fonts,
// colours and flags of the timeline panel, the karaoke video window and audio
// normalisation. Nothing is written to the settings file here; the values reach
// the file when the program closes.
#include <QColor>
#include <QFrame>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "settings.h"

class QCheckBox;
class QSpinBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

// What the dialog needs from the rest of the program.
struct SetupFormHooks {
    // Called by both "Применить" buttons after the values are stored: give the timeline
    // panel and its scroll container the background colour (colorPBox) and repaint it.
    std::function<void(const QColor& background)> refreshTimeline;
    // Called only by "Применить" of the video page: the video window's SendFontParameter.
    std::function<void()> sendFontParameter;
    // Colour chooser preset with a colour; returns the confirmed colour or nothing on
    // cancel. When empty, the standard colour dialog is used.
    std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)> chooseColor;
};

// Square swatch filled with a colour. It keeps the stored COLORREF value as it is, so
// a value the user never touches goes back into the settings unchanged.
class ColorSwatch : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSide = 25;
    explicit ColorSwatch(QWidget* parent = nullptr);

    int32_t colorRef() const { return colorRef_; }
    void setColorRef(int32_t value);
    QColor color() const;

signals:
    // Any mouse button pressed on the swatch.
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int32_t colorRef_ = 0;
};

// Up-down control: two arrow buttons stepping a position within a range.
class UpDownControl : public QWidget {
    Q_OBJECT
public:
    explicit UpDownControl(QWidget* parent = nullptr);

    int position() const { return position_; }
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    void setRange(int min, int max);
    // Clamps to the range; emits positionChanged when the position changes.
    void setPosition(int value);
    void stepUp() { setPosition(position_ + 1); }
    void stepDown() { setPosition(position_ - 1); }

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    void positionChanged(int position);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QToolButton* up_;
    QToolButton* down_;
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};

// Scalable (outline) font families that support Cyrillic, in the font database's order.
QStringList cyrillicScalableFontFamilies();

class TSetupForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinFontSize = 5;
    static constexpr int kMaxFontSize = 50;

    TSetupForm(Settings& settings, SetupFormHooks hooks, QWidget* parent = nullptr);

    // Points the dialog at the settings and hooks it works with (the next load and apply use them).
    void rebind(Settings& settings, SetupFormHooks hooks);
    // Shows the current settings in the controls, dropping edits not applied.
    void loadControls();

    // "Применить" of the editor page: stores every setting of both pages, refreshes the timeline.
    void SaveButtonClick();
    // "Применить" of the video page: the same, then updates the video window.
    void Button1Click();

    // The controls, by their designer names.
    QTabWidget* PageControl = nullptr;
    QWidget* editorPage = nullptr;
    QWidget* videoPage = nullptr;

    QComboBox* FontComboBox = nullptr;
    QLineEdit* FontSizeEdit = nullptr;
    UpDownControl* UpDownFontSize = nullptr;
    ColorSwatch* colorTimeLine = nullptr;
    ColorSwatch* colorTimeOfLine = nullptr;
    ColorSwatch* colorLineLyric = nullptr;
    ColorSwatch* colorLyric1 = nullptr;
    ColorSwatch* colorLyric2 = nullptr;
    ColorSwatch* colorSelectedLyric = nullptr;
    ColorSwatch* colorTimeRect = nullptr;
    ColorSwatch* colorDef = nullptr;
    ColorSwatch* colorPBox = nullptr;
    ColorSwatch* colorVocal = nullptr;
    QCheckBox* CheckBoxShowVocal = nullptr;
    QCheckBox* CheckBoxSnapVocal = nullptr;
    QSpinBox* TapDelayEdit = nullptr;
    QCheckBox* CheckBoxNormalize = nullptr;
    QCheckBox* CheckBoxId3Lyrics = nullptr;
    QPushButton* SaveButton = nullptr;

    QComboBox* VideoFontComboBox = nullptr;
    QCheckBox* VideoBoldTextCheckBox = nullptr;
    QCheckBox* VideoFlyTextCheckBox = nullptr;
    QLabel* VideoFontNote = nullptr;  // which face draws the text when the chosen one is missing
    QSpinBox* VideoLeadEdit = nullptr;
    ColorSwatch* VideoColorText = nullptr;
    ColorSwatch* VideoColorPaintText = nullptr;
    ColorSwatch* VideoColorBorder = nullptr;
    ColorSwatch* VideoColorPaintBorder = nullptr;
    QPushButton* Button1 = nullptr;

protected:
    // Arrow keys and the wheel in the size field step the up-down.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySettings();
    void pickColor(ColorSwatch* swatch);
    void previewFont(QComboBox* box, int index);
    ColorSwatch* addSwatchRow(QGridLayout* grid, int row, const char* name, const QString& label);

    Settings* settings_;
    SetupFormHooks hooks_;
};

// The command "Настройки": creates the dialog when none exists (centred on the screen),
// loads the controls from the settings, shows it non-modally and brings it to the front.
// At most one dialog exists; it destroys itself when closed.
TSetupForm* showSetupForm(Settings& settings, SetupFormHooks hooks, QWidget* parent = nullptr);
// The open dialog, or null.
TSetupForm* currentSetupForm();
