/*
 * Hosts the timeline surface. It forwards mouse presses, moves and releases to TimelineEditor and
 * paints through PBoxPaint with the style and lane asked for at each paint. Once attached to a
 * scroll area, it also filters the area's key presses and the viewport's resizes. The constructor
 * stores callbacks capturing this in the editor, so edits repaint through refreshTimeline and text
 * prompts go through inputBox. TapKeyFilter reuses the same key-code mapping for another widget.
 */
#include "TimelineWidget.h"

#include <QAction>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

TimelineWidget::TimelineWidget(const EditorState& state, TimelineEditor& editor, SongClock& clock, QWidget* parent)
    : QWidget(parent), state_(state), editor_(editor), clock_(clock) {
    setObjectName(QStringLiteral("PBox"));
    // Every visible pixel is painted; the backing store gives the double buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::PreventContextMenu);  // the menu opens from the press itself
    QFont f(QStringLiteral("Tahoma"), 8);
    f.setBold(true);
    setFont(f);
    menu_ = createTimelinePopupMenu(this, editor_);
    editor_.repaintTimeline = [this] { refreshTimeline(); };
    editor_.inputText = [this](const QString& caption, const QString& prompt, const QString& text) {
        return inputBox(this, caption, prompt, text);
    };
    // Clamped so a zero or oversized timelineHeight still gives a valid fixed height; the width is
    // replaced by attachTo.
    setFixedSize(208, std::clamp(state_.timelineHeight, 1, QWIDGETSIZE_MAX));
}

void TimelineWidget::attachTo(QScrollArea* area) {
    area_ = area;
    // Not resizable: the surface keeps its own height and the area scrolls it, while the width is
    // tracked by hand in eventFilter.
    area->setWidgetResizable(false);
    area->setWidget(this);
    area->setFocusPolicy(Qt::StrongFocus);
    // The area receives key presses because it holds the focus, and the viewport reports resizes;
    // eventFilter tells them apart by the watched object.
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    move(0, 0);
    setFixedWidth(std::max(1, area->viewport()->width() - 1));
}

void TimelineWidget::setTimelineHeight(int h) { setFixedHeight(std::clamp(h, 1, QWIDGETSIZE_MAX)); }

TimelineView TimelineWidget::currentView() const {
    TimelineView v;
    v.surfaceWidth = width();
    v.surfaceHeight = height();
    if (area_) {
        // The view is in surface coordinates: top is the scroll offset and height the area's outer
        // height.
        v.top = area_->verticalScrollBar()->value();
        v.height = area_->height();
    } else {
        v.top = 0;
        v.height = height();
    }
    return v;
}

void TimelineWidget::refreshTimeline() {
    if (area_) {
        const TimelineView v = currentView();
        const bool playing = clock_.IsSongActive() && !clock_.IsSongPaused();
        const int newTop = followCursorTop(state_.cursorY, v.top, v.height, playing);
        // A negative result from followCursorTop leaves the scroll position unchanged.
        if (newTop >= 0) area_->verticalScrollBar()->setValue(newTop);
    }
    update();
}

void TimelineWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Without providers, a default TimelineStyle and no vocal lane are used.
    const TimelineStyle style = styleProvider ? styleProvider() : TimelineStyle{};
    PBoxPaint(p, state_, style, currentView(), laneProvider ? laneProvider() : nullptr);
}

void TimelineWidget::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    editor_.PBoxMouseDown(pos.x(), pos.y(), event->button(), event->modifiers());
    // Focus goes to the area rather than this NoFocus widget, so the following key presses reach
    // keyHandler through the area's filter.
    if (area_) area_->setFocus(Qt::MouseFocusReason);
    // The editor has already handled the right press before the menu pops up.
    if (event->button() == Qt::RightButton) menu_->popup(event->globalPosition().toPoint());
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    editor_.PBoxMouseMove(pos.x(), pos.y(), event->modifiers());
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    editor_.PBoxMouseUp(pos.x(), pos.y(), event->button(), event->modifiers());
}

bool TimelineWidget::eventFilter(QObject* watched, QEvent* event) {
    if (area_ && watched == area_ && event->type() == QEvent::KeyPress && keyHandler) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The key is swallowed only when keyHandler returns true; otherwise the area handles it
        // normally.
        if (keyHandler(tapKeyCode(key), key->timestamp())) return true;
    } else if (area_ && watched == area_->viewport() && event->type() == QEvent::Resize) {
        // Same width rule as attachTo: one pixel narrower than the viewport, at least 1.
        setFixedWidth(std::max(1, area_->viewport()->width() - 1));
    }
    return QWidget::eventFilter(watched, event);
}

QString TimelineWidget::inputBox(QWidget* parent, const QString& caption, const QString& prompt, const QString& text) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    // On cancel the original text comes back, so callers see no change.
    return ok ? answer : text;
}

int TimelineWidget::tapKeyCode(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space: return 32;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    // Keys without text, such as arrows or modifiers, give 0.
    default: return event->text().isEmpty() ? 0 : event->text().at(0).unicode();
    }
}

QMenu* createTimelinePopupMenu(QWidget* parent, TimelineEditor& editor) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("PopupMenu"));
    auto add = [&](const char* name, const QString& caption, auto fn) {
        QAction* a = menu->addAction(caption);
        // Each action gets an object name so it can be looked up by name.
        a->setObjectName(QString::fromLatin1(name));
        // The menu is the connection's context, so the connection ends with the menu; editor is
        // captured by reference and must outlive it.
        QObject::connect(a, &QAction::triggered, menu, [&editor, fn] { (editor.*fn)(); });
    };
    add("menuBeginBlock", QStringLiteral("Начало блока (Shift + клик)"), &TimelineEditor::menuBeginBlockClick);
    add("menuEndBlock", QStringLiteral("Конец блока (Ctrl+клик)"), &TimelineEditor::menuEndBlockClick);
    add("menuBeginEnd", QStringLiteral("Начало блока и до конца (Shift+Ctrl+клик)"),
        &TimelineEditor::menuBeginEndClick);
    add("selectAllMenu", QStringLiteral("Выделить всё"), &TimelineEditor::selectAllMenuClick);
    add("copyBlockMenu", QStringLiteral("Скопировать блок (Alt+клик)"), &TimelineEditor::copyBlockMenuClick);
    add("menuCancelBlock", QStringLiteral("Отменить блок"), &TimelineEditor::menuCancelBlockClick);
    add("deleteBlockMenu", QStringLiteral("Удалить блок"), &TimelineEditor::deleteBlockMenuClick);
    menu->addSeparator();
    add("addLyricMenu", QStringLiteral("Добавить лирику"), &TimelineEditor::addLyricMenuClick);
    add("editLyricMenu", QStringLiteral("Редактировать лирику"), &TimelineEditor::editLyricMenuClick);
    add("deleteLyricMenu", QStringLiteral("Удалить лирику"), &TimelineEditor::deleteLyricMenuClick);
    menu->addSeparator();
    add("menuClearLyric", QStringLiteral("Очистить всю лирику"), &TimelineEditor::menuClearLyricClick);
    return menu;
}

bool TapKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && handler_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Same mapping and swallow rule as the timeline's own filter.
        if (handler_(TimelineWidget::tapKeyCode(key), key->timestamp())) return true;
    }
    return QObject::eventFilter(watched, event);
}
