/*
 * Builds the main window's menu bar. Every menu and item gets an object name through addMenu and
 * addItem. Other parts find items with item() and menu() by those names and connect their own
 * handlers, so they must use a name created here, after construction. Items backed by a session or
 * timeline command are connected here through command. Export and import of lyrics, the text,
 * vocal, video, settings and calibration items are only created; other components answer them.
 * Undo and redo follow the session's history through undoStateChanged.
 */
#include "MainMenus.h"
#include "TimingPane.h"
#include "editorsession.h"
#include "playerlink.h"
#include "settings.h"
#include "timelineeditor.h"
#include "timelinehistory.h"
#include "timelinepaint.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QShortcut>

MainMenus::MainMenus(QMainWindow& window, EditorSession& session, Settings& settings, TimingPane& timing)
    : QObject(&window), window_(window), session_(session), settings_(settings), timing_(timing) {
    EditorSession* s = &session_;
    // Uses this as the connection context, so every command connection ends when MainMenus is
    // destroyed. Each lambda is moved or copied into its own connection.
    auto command = [this](QAction* a, auto&& f) {
        connect(a, &QAction::triggered, this, std::forward<decltype(f)>(f));
    };

    QMenu* file = addMenu(nullptr, "menuFile", QStringLiteral("Файл"));
    command(addItem(file, "actOpenMinus", QStringLiteral("Открыть минус")), [s] { s->openSongWithDialog(); });
    command(addItem(file, "actAddPlus", QStringLiteral("Добавить плюс")), [s] { s->addPlusWithDialog(); });
    QAction* actClearPlus = addItem(file, "actClearPlus", QStringLiteral("Очистить данные о плюсе"));
    // The session reports the plus gone: the plus button and this item are disabled.
    command(actClearPlus, [s] { s->clearPlus(); });
    // Stays disabled until the session emits plusChanged(true).
    actClearPlus->setEnabled(false);
    connect(&session_, &EditorSession::plusChanged, actClearPlus, &QAction::setEnabled);
    command(addItem(file, "actSavePro", QStringLiteral("Сохранить в PRO+ формате")), [s] { s->saveContainer(false); });
    command(addItem(file, "actSaveProJpg", QStringLiteral("Сохранить в PRO+ формате с JPG картинкой")),
            [s] { s->saveContainer(true); });
    command(addItem(file, "actBackVocal", QStringLiteral("Установить\\снять опцию бэк вокала ·"), {}, true),
            [s] { s->toggleBackVocal(); });
    file->addSeparator();
    addItem(file, "actExportLyric", QStringLiteral("Экспорт лирики…"));  // the lyric exchange answers these
    addItem(file, "actImportLyric", QStringLiteral("Импорт лирики…"));
    // The songs opened last follow (RecentSongsMenu).

    QMenu* melody = addMenu(nullptr, "menuMelody", QStringLiteral("Мелодия"));
    command(addItem(melody, "actStart", QStringLiteral("Старт")), [s] { s->play(); });
    command(addItem(melody, "actStop", QStringLiteral("Стоп"), Qt::Key_F12), [s] { s->stop(); });
    QAction* actPause = addItem(melody, "actPause", QStringLiteral("Пауза"), Qt::Key_F2);
    actPause->setCheckable(true);
    // The pause mark is the session's.
    connect(&session_, &EditorSession::playStateChanged, actPause, &QAction::setChecked);
    // Triggering a checkable action has already flipped its check mark, so afterwards the mark is
    // set from the session's own state.
    command(actPause, [s, actPause] {
        s->togglePause();
        actPause->setChecked(s->pauseMarked());  // the command owns the mark
    });
    // F3 (up) and F4: half the visible timeline, which the timing pane knows.
    command(addItem(melody, "actRewindUp", QStringLiteral("Перемотка вверх"), Qt::Key_F3),
            [this] { session_.rewindBy(-timing_.rewindStepMs(session_.state().msPerPixel)); });
    command(addItem(melody, "actRewindDown", QStringLiteral("Перемотка вниз"), Qt::Key_F4),
            [this] { session_.rewindBy(timing_.rewindStepMs(session_.state().msPerPixel)); });
    command(addItem(melody, "actPlayInPlayer", QStringLiteral("Проиграть в плеере"), Qt::Key_F1, true),
            [s] { playerlink::playInPlayer(s->songPath()); });

    // The text commands answer these.
    QMenu* text = addMenu(nullptr, "menuText", QStringLiteral("Текст"));
    addItem(text, "actRemoveSpecial", QStringLiteral("Удалить спец. символы"), Qt::Key_F9);
    addItem(text, "actSplitLong", QStringLiteral("Разбить длинные строки"), Qt::Key_F10);
    addItem(text, "actSyllables", QStringLiteral("Разбить слова на слоги"), Qt::Key_F11);
    // Created with no shortcut and then hidden; unlike addItem's hidden flag, no window shortcut
    // reaches it.
    addItem(text, "actSyllablesSonar", QStringLiteral("Разбить на слоги для сонара"))->setVisible(false);
    addItem(text, "actUndoSyllables", QStringLiteral("Отменить разбивку на слоги"));
    addItem(text, "actSpell", QStringLiteral("Проверить орфографию"), QKeySequence(Qt::CTRL | Qt::Key_O));
    addItem(text, "actClearText", QStringLiteral("Очистить"));

    QMenu* edit = addMenu(nullptr, "menuEdit", QStringLiteral("Правка"));
    QAction* actUndo = addItem(edit, "actUndo", QStringLiteral("Отменить"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* actRedo = addItem(edit, "actRedo", QStringLiteral("Повторить"));
    actRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // Window context: Ctrl+Z and Ctrl+Y work wherever the focus is inside this window.
    for (QAction* a : {actUndo, actRedo}) a->setShortcutContext(Qt::WindowShortcut);
    command(actUndo, [s] { s->undo(); });
    command(actRedo, [s] { s->redo(); });
    // Labels and enabled states are rebuilt from the history on every change.
    connect(&session_, &EditorSession::undoStateChanged, this, &MainMenus::updateUndoItems);

    QMenu* lyric = addMenu(nullptr, "menuLyric", QStringLiteral("Лирика"));
    QMenu* scale = addMenu(lyric, "menuScale", QStringLiteral("Масштаб"));
    command(addItem(scale, "actScaleUp", QStringLiteral("Увеличить"), QKeySequence(Qt::CTRL | Qt::Key_F1)),
            [this] { zoom(true); });
    command(addItem(scale, "actScaleDown", QStringLiteral("Уменьшить"), QKeySequence(Qt::CTRL | Qt::Key_F2)),
            [this] { zoom(false); });
    QMenu* tempo = addMenu(lyric, "menuLyricTempo", QStringLiteral("Темп лирики (текст)"));
    command(addItem(tempo, "actTempoSlower", QStringLiteral("Уменьшить темп лирики (растянуть)"),
                    QKeySequence(Qt::SHIFT | Qt::Key_F1)),
            [s] { s->stretchLyric(true); });
    command(addItem(tempo, "actTempoFaster", QStringLiteral("Увеличить  темп  лирики (сжать)"),
                    QKeySequence(Qt::SHIFT | Qt::Key_F2)),
            [s] { s->stretchLyric(false); });
    command(addItem(lyric, "actRecalcEnds", QStringLiteral("Просчитать время окончания слогов")),
            [s] { s->recalcEndTimes(); });
    command(addItem(lyric, "actClearEnds", QStringLiteral("Очистить время окончания слогов")),
            [s] { s->clearEndTimes(); });
    command(addItem(lyric, "actClearLyric", QStringLiteral("Очистить лирику"), Qt::Key_F8),
            [s] { s->clearLyricsInSong(); });
    QAction* saveFont =
        addItem(lyric, "menuSaveFont", QStringLiteral("Сохранять с лирикой  название шрифта"), {}, true);
    saveFont->setCheckable(true);
    connect(saveFont, &QAction::toggled, this, [this](bool on) { settings_.SaveFont = on; });
    command(addItem(lyric, "actSavePlain", QStringLiteral("Сохранить некодированную лирику"), Qt::Key_F5),
            [s] { s->saveLyricsToSong(); });
    addItem(lyric, "actSavePlainLrc", QStringLiteral("Сохранить некодированную лирику LRC"), {}, true);
    command(addItem(lyric, "actSaveInMp3", QStringLiteral("Сохранить лирику внутри mp3"), {}, true),
            [s] { s->saveLyricsToSong(); });
    command(addItem(lyric, "actDeleteInMp3", QStringLiteral("Удалить лирику внутри mp3"), {}, true),
            [s] { s->deleteLyricsInSong(); });
    // The vocal aids answer these four.
    lyric->addSeparator();
    addItem(lyric, "actShowVocal", QStringLiteral("Дорожка вокала"))->setCheckable(true);
    addItem(lyric, "actSnapVocal", QStringLiteral("Привязка к вокалу"))->setCheckable(true);
    addItem(lyric, "actAlignVocal", QStringLiteral("Выровнять по вокалу"));
    addItem(lyric, "actPlaceVocal", QStringLiteral("Расставить по вокалу"));
    lyric->addSeparator();
    TimelineEditor* ed = &session_.timelineEditor();
    QAction* selectPrev = addItem(lyric, "actSelectPrev", QStringLiteral("Предыдущий слог"), Qt::Key_Up);
    QAction* selectNext = addItem(lyric, "actSelectNext", QStringLiteral("Следующий слог"), Qt::Key_Down);
    command(selectPrev, [ed] { ed->selectPrevious(); });
    command(selectNext, [ed] { ed->selectNext(); });
    // The plain arrows belong to the text pane while it has the focus: they
    // select syllables on the timeline only. The nudges, Ctrl+Space and
    // Ctrl+L are the window's, whatever has the focus.
    for (QAction* a : {selectPrev, selectNext}) {
        // With this context and the action added to the scroll box, Up and Down fire only while
        // the focus is inside the timing pane's scroll box.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        timing_.scrollBox().addAction(a);
    }
    // Each row gives one nudge item; ms is the signed shift applied to the selected syllable.
    const struct {
        const char* name;
        const char* caption;
        QKeySequence key;
        int ms;
    } nudges[] = {{"actNudgeEarlier", "Слог раньше на 10 мс", QKeySequence(Qt::ALT | Qt::Key_Up), -10},
                  {"actNudgeLater", "Слог позже на 10 мс", QKeySequence(Qt::ALT | Qt::Key_Down), 10},
                  {"actNudgeEarlier1", "Слог раньше на 1 мс", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Up), -1},
                  {"actNudgeLater1", "Слог позже на 1 мс", QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Down), 1}};
    for (const auto& n : nudges)
        command(addItem(lyric, n.name, QString::fromUtf8(n.caption), n.key),
                [ed, ms = n.ms] { ed->nudgeSelected(ms); });
    command(addItem(lyric, "actPlayFromSelected", QStringLiteral("Играть с выбранного слога"),
                    QKeySequence(Qt::CTRL | Qt::Key_Space)),
            [s] { s->playFromSelection(); });
    QAction* loop =
        addItem(lyric, "actLoopLine", QStringLiteral("Повторять строку"), QKeySequence(Qt::CTRL | Qt::Key_L));
    loop->setCheckable(true);
    // The check mark is set from toggleLineLoop's return value instead of Qt's own toggle.
    command(loop, [s, loop] { loop->setChecked(s->toggleLineLoop()); });
    // Keeps the mark right when the loop changes by other means.
    connect(&session_, &EditorSession::lineLoopChanged, loop, &QAction::setChecked);

    // "Видео" shows and hides the preview window (its own command, which
    // "Окно просмотра" runs); the video preview answers the three.
    QMenu* video = addMenu(nullptr, "menuVideo", QStringLiteral("Видео"));
    QAction* videoItem = video->menuAction();
    // The menu's own action gets a name so that item() can find it; the video preview connects to
    // it.
    videoItem->setObjectName(QStringLiteral("N27"));
    command(addItem(video, "actPreviewWindow", QStringLiteral("Окно просмотра")),
            [videoItem] { videoItem->trigger(); });
    addItem(video, "actSaveVideo", QStringLiteral("Сохранить видео…"));
    addItem(video, "actSaveCdg", QStringLiteral("Сохранить CD+G…"));

    // The window opens the settings dialog, the output device menu fills its
    // list when it opens, the vocal aids run the calibration.
    QMenu* setup = addMenu(nullptr, "menuSetup", QStringLiteral("Настройки"));
    addItem(setup, "actSettings", QStringLiteral("Настройки…"));
    // Left empty here; it is filled each time it opens.
    addMenu(setup, "menuDevices", QStringLiteral("Устройство вывода"));
    addItem(setup, "actCalibrate", QStringLiteral("Калибровка задержки…"));

    // Sets the initial undo and redo state before the first undoStateChanged.
    updateUndoItems();
}

// findChild searches all descendants of the menu bar, so items inside submenus are found too; in
// debug builds the assertion reports the missing name.
QAction& MainMenus::item(const char* name) const {
    QAction* a = window_.menuBar()->findChild<QAction*>(QString::fromLatin1(name));
    Q_ASSERT_X(a, "MainMenus::item", name);
    return *a;
}

QMenu& MainMenus::menu(const char* name) const {
    QMenu* m = window_.menuBar()->findChild<QMenu*>(QString::fromLatin1(name));
    Q_ASSERT_X(m, "MainMenus::menu", name);
    return *m;
}

QMenu* MainMenus::addMenu(QMenu* parent, const char* name, const QString& caption) {
    // A null parent puts the menu directly on the menu bar.
    QMenu* menu = parent ? parent->addMenu(caption) : window_.menuBar()->addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

QAction* MainMenus::addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                            bool hidden) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));  // how views, tests and scripts find it
    // A visible item keeps the key on the action itself; an empty key leaves it without a
    // shortcut.
    if (!hidden) {
        a->setShortcut(key);
        return a;
    }
    // A hidden menu item's shortcut still runs its command.
    a->setVisible(false);
    if (!key.isEmpty()) {
        // The window owns the shortcut, so it lives as long as the window and works from any child
        // widget.
        auto* sc = new QShortcut(key, &window_);
        sc->setContext(Qt::WindowShortcut);
        // trigger() ignores an item that was explicitly disabled (isEnabled() is
        // always false for a hidden action, so it cannot tell).
        connect(sc, &QShortcut::activated, a, &QAction::trigger);
    }
    return a;
}

// The scale functions update settings_.percentLyric and report whether anything changed. On a
// change, the session takes the new percent and the timeline is repainted.
void MainMenus::zoom(bool in) {
    int32_t msPerPixel = session_.state().msPerPixel;
    const bool changed = in ? menuScaleIncrementClick(settings_.percentLyric, msPerPixel)
                            : menuScaleDecrementClick(settings_.percentLyric, msPerPixel);
    // At the end of the scale range nothing changes, and nothing is repainted.
    if (!changed) return;
    session_.setZoomPercent(settings_.percentLyric);
    timing_.repaintTimeline();
}

void MainMenus::updateUndoItems() {
    const TimelineHistory& h = session_.history();
    QAction& undo = item("actUndo");
    QAction& redo = item("actRedo");
    undo.setEnabled(h.canUndo());
    redo.setEnabled(h.canRedo());
    // With a history entry the caption becomes the fixed prefix plus the history's label; with
    // none it falls back to the plain word.
    undo.setText(h.canUndo() ? QStringLiteral("Отменить: ") + h.undoLabel() : QStringLiteral("Отменить"));
    redo.setText(h.canRedo() ? QStringLiteral("Повторить: ") + h.redoLabel() : QStringLiteral("Повторить"));
}
