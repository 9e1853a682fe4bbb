#include "TapCalibrationDialog.h"

#include "settings.h"
#include "songclock.h"
#include "tapcalibration.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

TapCalibrationDialog::TapCalibrationDialog(SongClock& clock, int currentDelay, QWidget* parent)
    : QDialog(parent), clock_(clock) {
    setObjectName(QStringLiteral("TapCalibrationDialog"));
    setWindowTitle(QStringLiteral("Калибровка задержки"));
    auto* layout = new QVBoxLayout(this);
    InfoLabel = new QLabel(QStringLiteral("Нажмите «Начать» и нажимайте пробел в такт щелчкам (%1 щелчков).\n"
                                          "Первые %2 нажатия не учитываются.")
                               .arg(tapcal::kBeats)
                               .arg(tapcal::kSkipFirst),
                           this);
    InfoLabel->setWordWrap(true);
    layout->addWidget(InfoLabel);
    auto* row = new QHBoxLayout;
    StartButton = new QPushButton(QStringLiteral("Начать"), this);
    StartButton->setObjectName(QStringLiteral("StartButton"));
    TapButton = new QPushButton(QStringLiteral("Такт"), this);
    TapButton->setObjectName(QStringLiteral("TapButton"));
    TapButton->setEnabled(false);
    // Space and Enter are taps while the clicks play: no button takes them.
    for (QPushButton* b : {StartButton, TapButton}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
    }
    setFocusPolicy(Qt::StrongFocus);
    row->addWidget(StartButton);
    row->addWidget(TapButton);
    row->addStretch(1);
    layout->addLayout(row);
    ResultLabel = new QLabel(this);
    ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
    layout->addWidget(ResultLabel);
    auto* delayRow = new QHBoxLayout;
    DelayEdit = new QSpinBox(this);
    DelayEdit->setObjectName(QStringLiteral("DelayEdit"));
    DelayEdit->setRange(Settings::kMinTapDelay, Settings::kMaxTapDelay);
    DelayEdit->setSuffix(QStringLiteral(" мс"));
    DelayEdit->setValue(currentDelay);
    auto* delayLabel = new QLabel(QStringLiteral("Задержка нажатий:"), this);
    delayLabel->setBuddy(DelayEdit);
    delayRow->addWidget(delayLabel);
    delayRow->addWidget(DelayEdit);
    delayRow->addStretch(1);
    layout->addLayout(delayRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Применить"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Закрыть"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (running_) finish();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &TapCalibrationDialog::reject);
    connect(StartButton, &QPushButton::clicked, this, &TapCalibrationDialog::start);
    connect(TapButton, &QPushButton::clicked, this, &TapCalibrationDialog::tap);
    // The run ends by itself once the last click has been heard.
    watch_ = new QTimer(this);
    watch_->setInterval(50);
    connect(watch_, &QTimer::timeout, this, [this] {
        const int64_t end = kFirstClickMs + int64_t(tapcal::kBeats) * tapcal::kClickPeriodMs;
        // A position left over from the run before (an output that has not
        // played the new clicks yet) must not end this one at once; an output
        // that stopped moving ends it a while after its last click was due.
        if (!running_ || runClock_.elapsed() < end - tapcal::kClickPeriodMs) return;
        if (clock_.GetSongPosition() >= end || runClock_.elapsed() > end + 3000) finish();
    });
}

TapCalibrationDialog::~TapCalibrationDialog() {
    if (running_ && stopClicks) stopClicks();
}

QByteArray TapCalibrationDialog::clickTrackWav(int rate) {
    const int64_t total = int64_t(rate) * (kFirstClickMs + (tapcal::kBeats + 1) * tapcal::kClickPeriodMs) / 1000;
    std::vector<int16_t> pcm(size_t(total), 0);
    const int64_t clickLen = rate / 100;  // 10 ms, 1.5 kHz, falling off fast
    for (int k = 0; k < tapcal::kBeats; ++k) {
        const int64_t at = int64_t(rate) * (kFirstClickMs + int64_t(k) * tapcal::kClickPeriodMs) / 1000;
        for (int64_t i = 0; i < clickLen && at + i < total; ++i) {
            const double t = double(i) / rate;
            pcm[size_t(at + i)] = int16_t(std::lround(24000 * std::exp(-t * 400) * std::sin(2 * M_PI * 1500 * t)));
        }
    }
    QByteArray b;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) b.append(char((v >> (8 * k)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    const uint32_t data = uint32_t(pcm.size() * 2);
    b.append("RIFF");
    u32(36 + data);
    b.append("WAVE");
    b.append("fmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(uint32_t(rate));
    u32(uint32_t(rate) * 2);
    u16(2);
    u16(16);
    b.append("data");
    u32(data);
    for (const int16_t v : pcm) u16(uint16_t(v));
    return b;
}

void TapCalibrationDialog::start() {
    if (running_ && stopClicks) stopClicks();
    taps_.clear();
    running_ = false;
    if (startClicks && !startClicks()) {
        ResultLabel->setText(QStringLiteral("Не удалось воспроизвести щелчки."));
        return;
    }
    running_ = true;
    runClock_.start();
    TapButton->setEnabled(true);
    ResultLabel->setText(QStringLiteral("Нажимайте в такт…"));
    watch_->start();
    setFocus(Qt::OtherFocusReason);
}

void TapCalibrationDialog::tap() {
    if (!running_) return;
    taps_.push_back(clock_.GetSongPosition());
    ResultLabel->setText(QStringLiteral("Нажатий: %1").arg(taps_.size()));
}

void TapCalibrationDialog::finish() {
    if (!running_) return;
    running_ = false;
    watch_->stop();
    TapButton->setEnabled(false);
    if (stopClicks) stopClicks();
    const tapcal::Result r = tapcal::calibrate(tapcal::tapOffsets(taps_, kFirstClickMs));
    if (!r.ok) {
        ResultLabel->setText(QStringLiteral("Слишком мало нажатий (%1): повторите.").arg(taps_.size()));
        return;
    }
    DelayEdit->setValue(r.delayMs);
    ResultLabel->setText(QStringLiteral("Задержка %1 мс, разброс ±%2 мс (учтено %3, отброшено %4)")
                             .arg(r.delayMs)
                             .arg(qRound(r.spreadMs))
                             .arg(r.used)
                             .arg(r.dropped));
}

int TapCalibrationDialog::delay() const { return DelayEdit->value(); }

void TapCalibrationDialog::keyPressEvent(QKeyEvent* event) {
    if (running_ && !event->isAutoRepeat() &&
        (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        tap();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TapCalibrationDialog::reject() {
    if (running_) {
        running_ = false;
        watch_->stop();
        if (stopClicks) stopClicks();
    }
    QDialog::reject();
}
