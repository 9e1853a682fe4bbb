#include "TransportBar.h"

#include "editorsession.h"
#include "timetext.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

QSlider* slider(QWidget* parent, const char* name, int min, int max, int pos) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setSingleStep(1);
    s->setPageStep(1);
    s->setValue(pos);
    s->setTickPosition(QSlider::NoTicks);
    // The value to the right of the slider while it is dragged.
    QObject::connect(s, &QSlider::sliderMoved, s, [s](int v) {
        QToolTip::showText(s->mapToGlobal(QPoint(s->width() + 4, s->height() / 2)), QString::number(v), s);
    });
    return s;
}

}  // namespace

QString TransportBar::plusCaption(bool plusAudible) { return plusAudible ? QStringLiteral("-") : QStringLiteral("+"); }

TransportBar::TransportBar(EditorSession& session, QWidget* focusTarget, QWidget* parent)
    : QWidget(parent), session_(session), focusTarget_(focusTarget) {
    setObjectName(QStringLiteral("TransportBar"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Panel3: tempo, level and the minus/plus button.
    auto* panel3 = new QWidget(this);
    panel3->setFixedHeight(41);
    auto* p3 = new QHBoxLayout(panel3);
    p3->setContentsMargins(4, 2, 0, 2);
    tempo_ = slider(panel3, "TempTrackBar", -50, 50, 0);
    level_ = slider(panel3, "TrackBarLevel", 0, 100, 50);
    plus_ = new QPushButton(QStringLiteral("+"), panel3);
    plus_->setObjectName(QStringLiteral("ButtonPlus"));
    plus_->setFixedWidth(35);
    plus_->setEnabled(false);
    plus_->setFocusPolicy(Qt::NoFocus);
    p3->addWidget(new QLabel(QStringLiteral("temp"), panel3));
    p3->addWidget(tempo_, 1);
    // The tempo stays readable without dragging the slider.
    auto* tempoValue = new QLabel(tempoText(0), panel3);
    tempoValue->setObjectName(QStringLiteral("TempValueLabel"));
    tempoValue->setMinimumWidth(tempoValue->fontMetrics().horizontalAdvance(tempoText(-50)) + 4);
    connect(tempo_, &QSlider::valueChanged, tempoValue, [tempoValue](int v) { tempoValue->setText(tempoText(v)); });
    p3->addWidget(tempoValue);
    p3->addWidget(new QLabel(QStringLiteral("level"), panel3));
    p3->addWidget(level_, 1);
    p3->addWidget(plus_);
    rows->addWidget(panel3);

    // Panel4: the pause button and the song slider.
    auto* panel4 = new QWidget(this);
    panel4->setFixedHeight(35);
    auto* p4 = new QHBoxLayout(panel4);
    p4->setContentsMargins(0, 1, 0, 1);
    pause_ = new QToolButton(panel4);
    pause_->setObjectName(QStringLiteral("SpeedButton1"));
    pause_->setAutoRaise(true);
    pause_->setFocusPolicy(Qt::NoFocus);
    pause_->setIcon(QIcon(QStringLiteral(":/icons/pause.svg")));
    pause_->setIconSize(QSize(22, 22));
    pause_->setFixedSize(32, 33);
    song_ = slider(panel4, "SongTrackBar", 0, 0, 0);
    p4->addWidget(pause_);
    p4->addWidget(song_, 1);
    rows->addWidget(panel4);

    for (QSlider* s : {tempo_, level_, song_}) s->installEventFilter(this);

    // What the session and the engine report.
    connect(&session, &EditorSession::songLengthChanged, this, [this](int32_t ms) {
        programMove_ = true;  // not a seek by the author
        song_->setMaximum(ms);
        programMove_ = false;
    });
    connect(&session, &EditorSession::plusChanged, this, [this](bool on) {
        plus_->setEnabled(on);
        if (!on) plus_->setText(plusCaption(false));
    });
    // An opened song starts at tempo 0.
    connect(&session, &EditorSession::songOpened, this, [this] { tempo_->setValue(0); });
    connect(&session, &EditorSession::plusAudibleChanged, this, [this](bool on) { plus_->setText(plusCaption(on)); });

    // What the author does.
    connect(pause_, &QToolButton::clicked, &session, &EditorSession::pauseButton);
    connect(plus_, &QPushButton::clicked, &session, &EditorSession::switchPlus);
    connect(song_, &QSlider::valueChanged, this, [this](int v) {
        if (!programMove_) session_.seek(v);  // the program following playback does not seek
    });
    connect(tempo_, &QSlider::valueChanged, &session, &EditorSession::setTempo);
    connect(level_, &QSlider::valueChanged, &session, &EditorSession::setLevel);
}

void TransportBar::showPosition(int32_t ms) {
    programMove_ = true;
    song_->setValue(ms);
    programMove_ = false;
}

bool TransportBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && focusTarget_ && qobject_cast<QSlider*>(watched))
        QTimer::singleShot(0, focusTarget_, [t = focusTarget_] { t->setFocus(Qt::OtherFocusReason); });
    return QWidget::eventFilter(watched, event);
}
