/*
 * Builds a two-tab settings tool window, one tab for the timeline editor and one for the video
 * window, over a Settings object held by pointer. ColorSwatch is a clickable square holding a
 * colour-ref value; UpDownControl is a clamped integer stepper. loadControls copies Settings into
 * the controls, and applySettings copies them back and then calls the refresh hook; Button1 also
 * sends the font parameters. showSetupForm keeps a single form through a static QPointer: it
 * reuses the form with new settings and hooks, reloads the controls on each call, and centres the
 * window only when it is created.
 */
#include "TSetupForm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

#include "colorref.h"
#include "paintlyric.h"

// ---------------------------------------------------------------- ColorSwatch

ColorSwatch::ColorSwatch(QWidget* parent) : QFrame(parent) {
    // The swatch is a fixed kSide square; the paint code fills it completely.
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::setColorRef(int32_t value) {
    // The swatch repaints only when the value really changes.
    if (colorRef_ == value) return;
    colorRef_ = value;
    update();
}

// The stored colour-ref value is turned into ARGB on each call, so the swatch keeps the settings'
// own format and converts only for Qt.
QColor ColorSwatch::color() const { return QColor::fromRgb(colorRefToArgb(colorRef_)); }

void ColorSwatch::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from reaching the parent; addSwatchRow connects pressed to
    // pickColor.
    event->accept();
    emit pressed();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(color());
    // Shrinking by one pixel keeps the outline inside the widget, because a pen-drawn rectangle
    // reaches one pixel past its right and bottom edges.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// -------------------------------------------------------------- UpDownControl

UpDownControl::UpDownControl(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
    // The control takes focus itself so arrow keys reach keyPressEvent; the buttons refuse focus
    // so clicking them does not move it away.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {up_, down_}) {
        // Holding a button down keeps stepping through auto-repeat.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(17, 13);
        layout->addWidget(b);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    connect(up_, &QToolButton::clicked, this, [this] { stepUp(); });
    connect(down_, &QToolButton::clicked, this, [this] { stepDown(); });
}

void UpDownControl::setRange(int min, int max) {
    min_ = min;
    // Raising max to at least min keeps std::clamp's bounds in order. Re-setting the position
    // pulls it into the new range; for example, position 100 after setRange(8, 72) becomes 72 and
    // emits positionChanged.
    max_ = std::max(min, max);
    setPosition(position_);
}

void UpDownControl::setPosition(int value) {
    // The value is clamped first and the signal is sent only on a real change, so a repeated value
    // emits nothing.
    value = std::clamp(value, min_, max_);
    if (value == position_) return;
    position_ = value;
    emit positionChanged(position_);
}

void UpDownControl::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: stepUp(); break;
    case Qt::Key_Down: stepDown(); break;
    // Keys other than Up and Down go to QWidget and are left unaccepted.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void UpDownControl::wheelEvent(QWheelEvent* event) {
    // Each wheel event moves one step whatever the size of its delta; a zero vertical delta, such
    // as a purely horizontal scroll, is still accepted but changes nothing.
    const int dy = event->angleDelta().y();
    if (dy > 0)
        stepUp();
    else if (dy < 0)
        stepDown();
    event->accept();
}

// ---------------------------------------------------------------- font lists

QStringList cyrillicScalableFontFamilies() {
    QStringList out;
    // Only families that list Cyrillic among their writing systems are kept, without private
    // system families or non-scalable ones.
    for (const QString& family : QFontDatabase::families(QFontDatabase::Cyrillic)) {
        if (QFontDatabase::isPrivateFamily(family)) continue;
        if (!QFontDatabase::isScalable(family)) continue;
        out.append(family);
    }
    return out;
}

// ----------------------------------------------------------------- TSetupForm

namespace {

QComboBox* makeFontBox(const char* name, const QStringList& families, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The box is editable so a name not in the list can be typed; with NoInsert, such a name is
    // not added to the items.
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);  // a typed name is used as it is, not added
    box->setMinimumContentsLength(20);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->addItems(families);
    return box;
}

// Makes the item equal to name (any letter case) current; with none the box shows an empty text.
void selectFont(QComboBox* box, const QString& name) {
    // MatchFixedString gives a whole-string match that ignores letter case. An index of -1 clears
    // the selection, and the edit text is then cleared as well.
    const int index = box->findText(name, Qt::MatchFixedString);
    box->setCurrentIndex(index);
    if (index < 0) box->setEditText(QString());
}

QCheckBox* makeCheck(const char* name, const QString& text, QWidget* parent) {
    auto* check = new QCheckBox(text, parent);
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

QPushButton* makeApplyButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(QStringLiteral("Применить"), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

QPointer<TSetupForm>& openForm() {
    // A single static guarded pointer is shared by showSetupForm and currentSetupForm; it turns
    // null once WA_DeleteOnClose deletes the form.
    static QPointer<TSetupForm> form;
    return form;
}

}  // namespace

ColorSwatch* TSetupForm::addSwatchRow(QGridLayout* grid, int row, const char* name, const QString& label) {
    auto* swatch = new ColorSwatch(grid->parentWidget());
    swatch->setObjectName(QString::fromLatin1(name));
    auto* text = new QLabel(label, grid->parentWidget());
    // The swatch sits in column 0 and its label in column 1, the column the callers stretch.
    grid->addWidget(swatch, row, 0);
    grid->addWidget(text, row, 1);
    connect(swatch, &ColorSwatch::pressed, this, [this, swatch] { pickColor(swatch); });
    return swatch;
}

TSetupForm::TSetupForm(Settings& settings, SetupFormHooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Tool), settings_(&settings), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("SetupForm"));
    setWindowTitle(QStringLiteral("Настройки"));
    setAttribute(Qt::WA_DeleteOnClose);

    // The font list is queried once and fills both font boxes.
    const QStringList families = cyrillicScalableFontFamilies();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(PageControl);

    // Page "редактор".
    editorPage = new QWidget(PageControl);
    editorPage->setObjectName(QStringLiteral("editorPage"));
    {
        auto* page = new QVBoxLayout(editorPage);
        auto* fontRow = new QHBoxLayout;
        fontRow->setSpacing(2);
        auto* fontLabel = new QLabel(QStringLiteral("Шрифт, размер:"), editorPage);
        FontComboBox = makeFontBox("FontComboBox", families, editorPage);
        FontSizeEdit = new QLineEdit(editorPage);
        FontSizeEdit->setObjectName(QStringLiteral("FontSizeEdit"));
        // The size field is read-only and is written only from UpDownFontSize's signal; the filter
        // lets arrows and the wheel over it step that control.
        FontSizeEdit->setReadOnly(true);
        FontSizeEdit->setFixedWidth(36);
        FontSizeEdit->setAlignment(Qt::AlignRight);
        FontSizeEdit->installEventFilter(this);
        UpDownFontSize = new UpDownControl(editorPage);
        UpDownFontSize->setObjectName(QStringLiteral("UpDownFontSize"));
        fontLabel->setBuddy(FontComboBox);
        fontRow->addWidget(fontLabel);
        fontRow->addWidget(FontComboBox, 1);
        fontRow->addSpacing(6);
        fontRow->addWidget(FontSizeEdit);
        fontRow->addWidget(UpDownFontSize);
        page->addLayout(fontRow);

        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setColumnStretch(1, 1);
        // The grid's widgets belong to the page.
        auto* holder = new QWidget(editorPage);
        // The grid lives on a holder widget parented to the page, so the swatches and labels made
        // with grid->parentWidget() belong to the page.
        holder->setLayout(grid);
        grid->setContentsMargins(0, 0, 0, 0);
        int row = 0;
        colorTimeLine =
            addSwatchRow(grid, row++, "colorTimeLine", QStringLiteral("цвет вертикальных разделительных линий"));
        colorTimeOfLine = addSwatchRow(grid, row++, "colorTimeOfLine", QStringLiteral("цвет отрисовки времени"));
        colorLineLyric =
            addSwatchRow(grid, row++, "colorLineLyric", QStringLiteral("цвет горизонтальных линий лирики"));
        colorLyric1 = addSwatchRow(grid, row++, "colorLyric1", QStringLiteral("цвет отрисоки лирики слева"));
        colorLyric2 = addSwatchRow(grid, row++, "colorLyric2", QStringLiteral("цвет отрисоки лирики справа"));
        colorSelectedLyric =
            addSwatchRow(grid, row++, "colorSelectedLyric", QStringLiteral("цвет отрисовки выбранной лирики"));
        colorTimeRect =
            addSwatchRow(grid, row++, "colorTimeRect", QStringLiteral("цвет временного блока закраски лирики"));
        colorDef = addSwatchRow(grid, row++, "colorDef", QStringLiteral("цвет указателя временной позиции "));
        colorPBox = addSwatchRow(grid, row++, "colorPBox", QStringLiteral("фоновый цвет панели лирики"));
        colorVocal = addSwatchRow(grid, row++, "colorVocal", QStringLiteral("цвет дорожки вокала"));
        page->addWidget(holder);

        CheckBoxShowVocal = makeCheck("CheckBoxShowVocal", QStringLiteral("Показывать дорожку вокала"), editorPage);
        page->addWidget(CheckBoxShowVocal);
        CheckBoxSnapVocal = makeCheck("CheckBoxSnapVocal", QStringLiteral("Привязка к вокалу"), editorPage);
        page->addWidget(CheckBoxSnapVocal);
        auto* delayRow = new QHBoxLayout;
        TapDelayEdit = new QSpinBox(editorPage);
        TapDelayEdit->setObjectName(QStringLiteral("TapDelayEdit"));
        // Both ends of the range come from Settings, so the spin box cannot hold a delay outside
        // the allowed bounds.
        TapDelayEdit->setRange(Settings::kMinTapDelay, Settings::kMaxTapDelay);
        TapDelayEdit->setSuffix(QStringLiteral(" мс"));
        auto* delayLabel = new QLabel(QStringLiteral("Задержка нажатий:"), editorPage);
        delayLabel->setBuddy(TapDelayEdit);
        delayRow->addWidget(delayLabel);
        delayRow->addWidget(TapDelayEdit);
        delayRow->addStretch(1);
        page->addLayout(delayRow);

        CheckBoxNormalize = makeCheck("CheckBoxNormalize", QStringLiteral("Нормализация звука"), editorPage);
        page->addWidget(CheckBoxNormalize);
        CheckBoxId3Lyrics = makeCheck(
            "CheckBoxId3Lyrics", QStringLiteral("F5: синхронный текст и в теге ID3v2 mp3 (SYLT, USLT)"), editorPage);
        page->addWidget(CheckBoxId3Lyrics);
        page->addStretch(1);
        SaveButton = makeApplyButton("SaveButton", editorPage);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(SaveButton);
        page->addLayout(buttons);
    }
    PageControl->addTab(editorPage, QStringLiteral("редактор"));

    // Page "видеоокно".
    videoPage = new QWidget(PageControl);
    videoPage->setObjectName(QStringLiteral("videoPage"));
    {
        auto* page = new QVBoxLayout(videoPage);
        auto* fontRow = new QHBoxLayout;
        auto* fontLabel = new QLabel(QStringLiteral("Шрифт:"), videoPage);
        VideoFontComboBox = makeFontBox("VideoFontComboBox", families, videoPage);
        fontLabel->setBuddy(VideoFontComboBox);
        fontRow->addWidget(fontLabel);
        fontRow->addWidget(VideoFontComboBox, 1);
        page->addLayout(fontRow);
        VideoFontNote = new QLabel(videoPage);
        VideoFontNote->setObjectName(QStringLiteral("VideoFontNote"));
        VideoFontNote->setWordWrap(true);
        page->addWidget(VideoFontNote);
        connect(VideoFontComboBox, &QComboBox::currentTextChanged, this, [this](const QString& typed) {
            // An empty box stands for the stored name that is not installed.
            const QString name = typed.isEmpty() && settings_ ? settings_->VideoFontName : typed;
            const QString drawn = videoFontFamily(name);
            // There are three cases: the face drawn is the name itself, so there is no note; there
            // is no name, so only the face used is named; or the name is not installed, so both
            // are named.
            if (drawn == name)
                VideoFontNote->clear();
            else if (name.isEmpty())
                VideoFontNote->setText(QStringLiteral("Текст рисуется шрифтом %1.").arg(drawn));
            else
                VideoFontNote->setText(
                    QStringLiteral("Шрифт «%1» не установлен: текст рисуется шрифтом %2.").arg(name, drawn));
            // The note is hidden exactly when it is cleared, so no empty line takes up room.
            VideoFontNote->setVisible(drawn != name);
        });

        auto* flags = new QHBoxLayout;
        VideoBoldTextCheckBox = makeCheck("VideoBoldTextCheckBox", QStringLiteral("[жирный]"), videoPage);
        QFont bold = VideoBoldTextCheckBox->font();
        bold.setBold(true);
        // The check box showing the bold option is itself set in bold.
        VideoBoldTextCheckBox->setFont(bold);
        VideoFlyTextCheckBox = makeCheck("VideoFlyTextCheckBox", QStringLiteral("Плавающий текст"), videoPage);
        flags->addWidget(VideoBoldTextCheckBox);
        flags->addSpacing(12);
        flags->addWidget(VideoFlyTextCheckBox);
        flags->addStretch(1);
        page->addLayout(flags);

        auto* leadRow = new QHBoxLayout;
        VideoLeadEdit = new QSpinBox(videoPage);
        VideoLeadEdit->setObjectName(QStringLiteral("VideoLeadEdit"));
        VideoLeadEdit->setRange(Settings::kMinVideoLead, Settings::kMaxVideoLead);
        // The arrows move the lead in steps of 10 ms; typed values need not be multiples of 10.
        VideoLeadEdit->setSingleStep(10);
        VideoLeadEdit->setToolTip(QStringLiteral("0 — подсветка точно со звуком"));
        auto* leadLabel = new QLabel(QStringLiteral("Опережение подсветки, мс"), videoPage);
        leadLabel->setBuddy(VideoLeadEdit);
        leadRow->addWidget(leadLabel);
        leadRow->addWidget(VideoLeadEdit);
        leadRow->addStretch(1);
        page->addLayout(leadRow);

        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setColumnStretch(1, 1);
        auto* holder = new QWidget(videoPage);
        holder->setLayout(grid);
        grid->setContentsMargins(0, 0, 0, 0);
        int row = 0;
        VideoColorText = addSwatchRow(grid, row++, "VideoColorText", QStringLiteral("цвет текста"));
        VideoColorPaintText =
            addSwatchRow(grid, row++, "VideoColorPaintText", QStringLiteral("цвет закрашиваемого текста"));
        VideoColorBorder = addSwatchRow(grid, row++, "VideoColorBorder", QStringLiteral("цвет бордюра"));
        VideoColorPaintBorder =
            addSwatchRow(grid, row++, "VideoColorPaintBorder", QStringLiteral("цвет закрашиваемого бордюра"));
        page->addWidget(holder);
        page->addStretch(1);

        Button1 = makeApplyButton("Button1", videoPage);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(Button1);
        page->addLayout(buttons);
    }
    PageControl->addTab(videoPage, QStringLiteral("видеоокно"));

    // Every change of the size position is shown in the size field at once.
    connect(UpDownFontSize, &UpDownControl::positionChanged, this,
            [this](int position) { FontSizeEdit->setText(QString::number(position)); });
    UpDownFontSize->setRange(kMinFontSize, kMaxFontSize);
    UpDownFontSize->setPosition(kMinFontSize);
    // The text is set directly because setPosition emits nothing when the position already equals
    // kMinFontSize.
    FontSizeEdit->setText(QString::number(UpDownFontSize->position()));

    // A font the user makes current previews its own name in that font.
    for (QComboBox* box : {FontComboBox, VideoFontComboBox})
        connect(box, &QComboBox::activated, this, [this, box](int index) { previewFont(box, index); });

    connect(SaveButton, &QPushButton::clicked, this, &TSetupForm::SaveButtonClick);
    connect(Button1, &QPushButton::clicked, this, &TSetupForm::Button1Click);
}

// The form's target settings and hooks are swapped without rebuilding any widget; the caller
// reloads the controls afterwards.
void TSetupForm::rebind(Settings& settings, SetupFormHooks hooks) {
    settings_ = &settings;
    hooks_ = std::move(hooks);
}

// loadControls overwrites every control from the settings, discarding edits that were never
// applied.
void TSetupForm::loadControls() {
    const Settings& s = *settings_;
    // A size edited into the file outside the up-down's range is shown clamped.
    UpDownFontSize->setPosition(std::clamp<int>(s.LyricFontSize, kMinFontSize, kMaxFontSize));
    selectFont(FontComboBox, s.lyricFontName);
    colorTimeLine->setColorRef(s.colorTimeLine);
    colorTimeOfLine->setColorRef(s.colorTimeOfLine);
    colorLineLyric->setColorRef(s.colorLineLyric);
    colorLyric1->setColorRef(s.colorLyric1);
    colorLyric2->setColorRef(s.colorLyric2);
    colorSelectedLyric->setColorRef(s.colorSelectedLyric);
    colorTimeRect->setColorRef(s.colorTimeRect);
    colorDef->setColorRef(s.colorDef);
    colorPBox->setColorRef(s.colorPBox);
    colorVocal->setColorRef(s.colorVocal);
    CheckBoxShowVocal->setChecked(s.showVocal != 0);
    CheckBoxSnapVocal->setChecked(s.snapVocal != 0);
    TapDelayEdit->setValue(s.tapDelay);
    CheckBoxNormalize->setChecked(s.Normalize != 0);
    CheckBoxId3Lyrics->setChecked(s.Id3Lyrics != 0);

    selectFont(VideoFontComboBox, s.VideoFontName);
    // The signal is sent by hand because selectFont does not emit it when the text stays the same,
    // and the note must still match the stored name.
    emit VideoFontComboBox->currentTextChanged(VideoFontComboBox->currentText());  // the note on a missing face
    VideoBoldTextCheckBox->setChecked(s.VideoBoldText != 0);
    VideoFlyTextCheckBox->setChecked(s.VideoFlyText != 0);
    VideoLeadEdit->setValue(s.VideoLeadMs);
    VideoColorText->setColorRef(s.VideoColorText);
    VideoColorPaintText->setColorRef(s.VideoColorPaintText);
    VideoColorBorder->setColorRef(s.VideoColorBorder);
    VideoColorPaintBorder->setColorRef(s.VideoColorPaintBorder);
}

// applySettings writes every control back into the settings, then hands the timeline background,
// taken from colorPBox, to refreshTimeline.
void TSetupForm::applySettings() {
    Settings& s = *settings_;
    // Font names are taken exactly as shown, also when empty or typed by hand.
    s.lyricFontName = FontComboBox->currentText();
    s.LyricFontSize = UpDownFontSize->position();
    s.colorTimeLine = colorTimeLine->colorRef();
    s.colorTimeOfLine = colorTimeOfLine->colorRef();
    s.colorLineLyric = colorLineLyric->colorRef();
    s.colorLyric1 = colorLyric1->colorRef();
    s.colorLyric2 = colorLyric2->colorRef();
    s.colorSelectedLyric = colorSelectedLyric->colorRef();
    s.colorTimeRect = colorTimeRect->colorRef();
    s.colorDef = colorDef->colorRef();
    s.colorPBox = colorPBox->colorRef();
    s.colorVocal = colorVocal->colorRef();
    s.showVocal = CheckBoxShowVocal->isChecked() ? 1 : 0;
    s.snapVocal = CheckBoxSnapVocal->isChecked() ? 1 : 0;
    s.tapDelay = TapDelayEdit->value();
    s.Normalize = CheckBoxNormalize->isChecked() ? 1 : 0;
    s.Id3Lyrics = CheckBoxId3Lyrics->isChecked() ? 1 : 0;

    s.VideoFontName = VideoFontComboBox->currentText();
    s.VideoBoldText = VideoBoldTextCheckBox->isChecked() ? 1 : 0;
    s.VideoFlyText = VideoFlyTextCheckBox->isChecked() ? 1 : 0;
    s.VideoLeadMs = VideoLeadEdit->value();
    s.VideoColorText = VideoColorText->colorRef();
    s.VideoColorPaintText = VideoColorPaintText->colorRef();
    s.VideoColorBorder = VideoColorBorder->colorRef();
    s.VideoColorPaintBorder = VideoColorPaintBorder->colorRef();

    if (hooks_.refreshTimeline) hooks_.refreshTimeline(QColor::fromRgb(colorRefToArgb(s.colorPBox)));
}

void TSetupForm::SaveButtonClick() { applySettings(); }

void TSetupForm::Button1Click() {
    // The video tab's button applies both tabs and then pushes the font parameters out through
    // sendFontParameter.
    applySettings();
    if (hooks_.sendFontParameter) hooks_.sendFontParameter();
}

void TSetupForm::pickColor(ColorSwatch* swatch) {
    std::optional<QColor> chosen;
    // A chooseColor hook replaces the standard dialog when one is set. An invalid or absent
    // result, as from a cancelled dialog, leaves the swatch unchanged.
    if (hooks_.chooseColor) {
        chosen = hooks_.chooseColor(swatch->color(), this);
    } else {
        const QColor c = QColorDialog::getColor(swatch->color(), this);
        if (c.isValid()) chosen = c;
    }
    // The chosen colour is converted back to the settings' colour-ref format before it is stored.
    if (chosen && chosen->isValid()) swatch->setColorRef(argbToColorRef(chosen->rgb()));
}

void TSetupForm::previewFont(QComboBox* box, int index) {
    // The guard covers index -1 and a box without a line edit.
    if (index < 0 || !box->lineEdit()) return;
    QFont f = box->lineEdit()->font();
    // Only the edit field takes the chosen face, so the name is previewed in its own font while
    // the drop-down list keeps the default font.
    f.setFamilies({box->itemText(index)});
    box->lineEdit()->setFont(f);
}

bool TSetupForm::eventFilter(QObject* watched, QEvent* event) {
    // Only Up and Down key presses and wheel events on the size field are consumed; everything
    // else passes through to QWidget.
    if (watched == FontSizeEdit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                key == Qt::Key_Up ? UpDownFontSize->stepUp() : UpDownFontSize->stepDown();
                return true;
            }
        } else if (event->type() == QEvent::Wheel) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (dy > 0)
                UpDownFontSize->stepUp();
            else if (dy < 0)
                UpDownFontSize->stepDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------- the command

TSetupForm* currentSetupForm() { return openForm().data(); }

// showSetupForm opens the single settings form, or reuses it, and returns it.
TSetupForm* showSetupForm(Settings& settings, SetupFormHooks hooks, QWidget* parent) {
    QPointer<TSetupForm>& form = openForm();
    const bool created = form.isNull();
    if (created) {
        // On the first call, or after the form was closed and deleted, a new form is built with
        // these settings and hooks.
        form = new TSetupForm(settings, std::move(hooks), parent);
    } else {
        form->rebind(settings, std::move(hooks));
    }
    // The controls are reloaded on every call, so a reopened form shows the current settings.
    form->loadControls();
    form->show();
    if (created) {
        // Centred once, when created: the frame is known once the window is shown.
        QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = form->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            form->move(frame.topLeft());
        }
    }
    // Clearing the minimized flag before raise and activateWindow brings a reused form back to the
    // front.
    if (form->isMinimized()) form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    form->raise();
    form->activateWindow();
    return form.data();
}
