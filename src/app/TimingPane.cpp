#include "TimingPane.h"
#include "TextPaneWidget.h"
#include "TimelineWidget.h"
#include "colorref.h"
#include "editorsession.h"
#include "settings.h"
#include "tapsync.h"
#include "timelinepaint.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

namespace {

QToolButton* flatButton(QWidget* parent, const char* name, const QString& caption, const QString& icon,
                        const QRect& geometry) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    if (!caption.isEmpty()) b->setText(caption);
    if (!icon.isEmpty()) {
        b->setIcon(QIcon(icon));
        b->setIconSize(QSize(geometry.width() - 4, geometry.height() - 4).boundedTo(QSize(22, 22)));
    }
    b->setGeometry(geometry);
    return b;
}

}  // namespace

TimingPane::TimingPane(EditorSession& session, TextPaneWidget& pane, const Settings& settings, QWidget* barParent,
                       QWidget* boxParent)
    : QObject(boxParent), settings_(settings) {
    Panel1 = new QWidget(barParent);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(32);
    Image2 = flatButton(Panel1, "Image2", {}, QStringLiteral(":/icons/transfer.svg"), QRect(10, 4, 23, 23));
    SendLyricButton = flatButton(Panel1, "SendLyricButton", QStringLiteral("перенос"), {}, QRect(39, 4, 111, 22));
    SpeedButton2 =
        flatButton(Panel1, "SpeedButton2", {}, QStringLiteral(":/icons/stepback.svg"), QRect(156, 4, 47, 22));
    StartSynhroButton = flatButton(Panel1, "StartSynhroButton", QStringLiteral("старт"), {}, QRect(0, 4, 111, 22));
    StartSynhroButton->setToolTip(QStringLiteral("Старт\\стоп синхронизации (перенос слогов)"));
    Image1 = flatButton(Panel1, "Image1", {}, QStringLiteral(":/icons/sync.svg"), QRect(0, 4, 23, 23));

    ScrollBox1 = new QScrollArea(boxParent);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFocusPolicy(Qt::StrongFocus);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBox1->setWidgetResizable(false);
    ScrollBox1->setMinimumWidth(10);
    // The wheel and the resizes of the box come here before the surface sees them.
    ScrollBox1->installEventFilter(this);
    ScrollBox1->viewport()->installEventFilter(this);

    // The surface PBox: the session's timeline, its editor and its clock.
    timeline_ = new TimelineWidget(session.state(), session.timelineEditor(), session.clock());
    timeline_->attachTo(ScrollBox1);
    QFont boldFont = timeline_->font();
    boldFont.setBold(true);
    timeline_->setFont(boldFont);
    timeline_->installEventFilter(this);
    timeline_->styleProvider = [this] { return timelineStyleFrom(settings_); };
    // The timeline's one key route: tapping keys of the scroll box and of the
    // text pane go to the tapping controller.
    TapSync* sync = &session.tapSync();
    auto tapKey = [sync](int key, uint64_t eventMs) { return sync->mKeyPress(key, eventMs); };
    timeline_->keyHandler = tapKey;
    pane.installEventFilter(new TapKeyFilter(tapKey, &pane));

    connect(&session, &EditorSession::repaintRequested, this, &TimingPane::repaintTimeline);
    connect(&session, &EditorSession::focusPaneRequested, this, [&pane] { pane.setFocus(Qt::OtherFocusReason); });
    const QString paneStyle = pane.styleSheet();
    connect(&session, &EditorSession::syncModeChanged, this, [&pane, paneStyle](bool on) {
        pane.setReadOnly(on);
        // Read-only while tapping: the pane takes a greyer ground (the later rule wins).
        pane.setStyleSheet(on ? paneStyle + QStringLiteral(" QPlainTextEdit { background: #4b5363; }") : paneStyle);
    });

    for (QToolButton* b : {StartSynhroButton, Image1})
        connect(b, &QToolButton::clicked, this, [sync] { sync->StartSynhroButtonClick(); });
    for (QToolButton* b : {SendLyricButton, Image2})
        connect(b, &QToolButton::clicked, this, [sync] { sync->SendLyricButtonClick(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [sync] { sync->SpeedButton2Click(); });
}

void TimingPane::repaintTimeline() { timeline_->refreshTimeline(); }

void TimingPane::showFromTop(int timelineHeight) {
    ScrollBox1->verticalScrollBar()->setValue(0);
    timeline_->setTimelineHeight(timelineHeight);
}

void TimingPane::applyPanelColour() {
    const QColor colour = QColor::fromRgb(colorRefToArgb(settings_.colorPBox));
    QPalette pal = timeline_->palette();
    pal.setColor(QPalette::Window, colour);
    timeline_->setPalette(pal);
    QPalette sp = ScrollBox1->viewport()->palette();
    sp.setColor(QPalette::Window, colour);
    ScrollBox1->viewport()->setPalette(sp);
    ScrollBox1->viewport()->setAutoFillBackground(true);
}

void TimingPane::fitToWidth() {
    timeline_->setFixedWidth(std::max(1, ScrollBox1->viewport()->width() - 1));
    StartSynhroButton->move(Panel1->width() - StartSynhroButton->width() - 10, StartSynhroButton->y());
    Image1->move(StartSynhroButton->x() - Image1->width() - 5, Image1->y());
}

bool TimingPane::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == ScrollBox1->viewport() && type == QEvent::Wheel) {
        auto* we = static_cast<QWheelEvent*>(event);
        const int pixels = wheelScroller_.scroll(we->angleDelta().y(), ScrollBox1->height());
        QScrollBar* sb = ScrollBox1->verticalScrollBar();
        if (pixels != 0) sb->setValue(sb->value() + pixels);
        return true;
    }
    if (watched == ScrollBox1->viewport() && type == QEvent::Resize) emit layoutNeeded();
    if (watched == timeline_ && type == QEvent::MouseButtonPress) ScrollBox1->setFocus(Qt::MouseFocusReason);
    return QObject::eventFilter(watched, event);
}

int32_t TimingPane::rewindStep(int visibleHeight, int msPerPixel) { return int32_t(visibleHeight) * (msPerPixel / 2); }

int32_t TimingPane::rewindStepMs(int msPerPixel) const {
    return rewindStep(ScrollBox1->viewport()->height(), msPerPixel);
}
