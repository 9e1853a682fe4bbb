#include "MainMenus.h"
#include "MainWindow.h"
#include "editorsession.h"
#include "timelinehistory.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

MainMenus::MainMenus(MainWindow& window, EditorSession& session, QMenuBar& bar)
    : QObject(&window), window_(window), session_(session), bar_(bar) {
    MainWindow* w = &window_;
    auto item = [this, w](QMenu* menu, const char* name, const QString& caption, void (MainWindow::*command)(),
                          const QKeySequence& key = {}, bool hidden = false) {
        QAction* a = addItem(menu, name, caption, key, hidden);
        if (command) connect(a, &QAction::triggered, w, command);
        return a;
    };

    menuFile_ = addMenu("menuFile", QStringLiteral("Файл"));
    item(menuFile_, "actOpenMinus", QStringLiteral("Открыть минус"), &MainWindow::openMP3MenuClick);
    item(menuFile_, "actAddPlus", QStringLiteral("Добавить плюс"), &MainWindow::NaddPlusClick);
    QAction* actClearPlus =
        item(menuFile_, "actClearPlus", QStringLiteral("Очистить данные о плюсе"), &MainWindow::NDeletePlusInfoClick);
    actClearPlus->setEnabled(false);
    connect(&session_, &EditorSession::plusChanged, actClearPlus, &QAction::setEnabled);
    item(menuFile_, "actSavePro", QStringLiteral("Сохранить в PRO+ формате"), &MainWindow::ePRO1Click);
    item(menuFile_, "actSaveProJpg", QStringLiteral("Сохранить в PRO+ формате с JPG картинкой"), &MainWindow::PRO1Click);
    item(menuFile_, "actBackVocal", QStringLiteral("Установить\\снять опцию бэк вокала ·"), &MainWindow::NbekClick, {},
         true);

    QMenu* menuMelody = addMenu("menuMelody", QStringLiteral("Мелодия"));
    QAction* actStart = addItem(menuMelody, "actStart", QStringLiteral("Старт"));
    connect(actStart, &QAction::triggered, &session_, &EditorSession::play);
    QAction* actStop = addItem(menuMelody, "actStop", QStringLiteral("Стоп"), Qt::Key_F12);
    connect(actStop, &QAction::triggered, &session_, &EditorSession::stop);
    actPause_ = addItem(menuMelody, "actPause", QStringLiteral("Пауза"), Qt::Key_F2);
    actPause_->setCheckable(true);
    // The pause mark is the session's.
    connect(&session_, &EditorSession::playStateChanged, actPause_, &QAction::setChecked);
    connect(actPause_, &QAction::triggered, this, [this] {
        session_.togglePause();
        actPause_->setChecked(session_.pauseMarked());  // the command owns the mark
    });
    QAction* actRewindUp = addItem(menuMelody, "actRewindUp", QStringLiteral("Перемотка вверх"), Qt::Key_F3);
    QAction* actRewindDown = addItem(menuMelody, "actRewindDown", QStringLiteral("Перемотка вниз"), Qt::Key_F4);
    connect(actRewindUp, &QAction::triggered, this, [this] { emit rewindRequested(true); });
    connect(actRewindDown, &QAction::triggered, this, [this] { emit rewindRequested(false); });
    item(menuMelody, "actPlayInPlayer", QStringLiteral("Проиграть в плеере"), &MainWindow::playInPlayerMenuClick,
         Qt::Key_F1, true);

    menuText_ = addMenu("menuText", QStringLiteral("Текст"));  // filled by the text commands

    QMenu* menuEdit = addMenu("menuEdit", QStringLiteral("Правка"));
    actUndo_ = menuEdit->addAction(QStringLiteral("Отменить"));
    actUndo_->setObjectName(QStringLiteral("actUndo"));
    actUndo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    actRedo_ = menuEdit->addAction(QStringLiteral("Повторить"));
    actRedo_->setObjectName(QStringLiteral("actRedo"));
    actRedo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    for (QAction* a : {actUndo_, actRedo_}) a->setShortcutContext(Qt::WindowShortcut);
    connect(actUndo_, &QAction::triggered, w, &MainWindow::undoMenuClick);
    connect(actRedo_, &QAction::triggered, w, &MainWindow::redoMenuClick);
    connect(&session_, &EditorSession::undoStateChanged, this, &MainMenus::updateUndoItems);
    updateUndoItems();

    menuLyric_ = addMenu("menuLyric", QStringLiteral("Лирика"));
    QMenu* scale = menuLyric_->addMenu(QStringLiteral("Масштаб"));
    item(scale, "actScaleUp", QStringLiteral("Увеличить"), &MainWindow::menuScaleIncrementClick,
         QKeySequence(Qt::CTRL | Qt::Key_F1));
    item(scale, "actScaleDown", QStringLiteral("Уменьшить"), &MainWindow::menuScaleDecrementClick,
         QKeySequence(Qt::CTRL | Qt::Key_F2));
    QMenu* tempo = menuLyric_->addMenu(QStringLiteral("Темп лирики (текст)"));
    item(tempo, "actTempoSlower", QStringLiteral("Уменьшить темп лирики (растянуть)"), &MainWindow::tempLyricUpMenuClick,
         QKeySequence(Qt::SHIFT | Qt::Key_F1));
    item(tempo, "actTempoFaster", QStringLiteral("Увеличить  темп  лирики (сжать)"), &MainWindow::tempLyricDownMenuClick,
         QKeySequence(Qt::SHIFT | Qt::Key_F2));
    item(menuLyric_, "actRecalcEnds", QStringLiteral("Просчитать время окончания слогов"),
         &MainWindow::recalcLyricEndTimeMenuClick);
    item(menuLyric_, "actClearEnds", QStringLiteral("Очистить время окончания слогов"),
         &MainWindow::clearEndTimeLyricMenuClick);
    item(menuLyric_, "actClearLyric", QStringLiteral("Очистить лирику"), &MainWindow::clearLyricMenuClick, Qt::Key_F8);
    menuSaveFont_ = item(menuLyric_, "menuSaveFont", QStringLiteral("Сохранять с лирикой  название шрифта"),
                         &MainWindow::menuSaveFontClick, {}, true);
    menuSaveFont_->setCheckable(true);
    item(menuLyric_, "actSavePlain", QStringLiteral("Сохранить некодированную лирику"), &MainWindow::saveLyricMenuClick,
         Qt::Key_F5);
    item(menuLyric_, "actSavePlainLrc", QStringLiteral("Сохранить некодированную лирику LRC"), nullptr, {}, true);
    item(menuLyric_, "actSaveInMp3", QStringLiteral("Сохранить лирику внутри mp3"), &MainWindow::saveLyricMenuClick, {},
         true);
    item(menuLyric_, "actDeleteInMp3", QStringLiteral("Удалить лирику внутри mp3"), &MainWindow::deleteLyricMp3Click,
         {}, true);

    N27_ = bar_.addAction(QStringLiteral("Видео"));
    N27_->setObjectName(QStringLiteral("N27"));
    actSettings_ = bar_.addAction(QStringLiteral("Настройки"));
    actSettings_->setObjectName(QStringLiteral("actSettings"));
    connect(actSettings_, &QAction::triggered, w, &MainWindow::setupShowMenuClick);
}

QMenu* MainMenus::addMenu(const char* name, const QString& caption) {
    QMenu* menu = bar_.addMenu(caption);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

QAction* MainMenus::addItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key, bool hidden) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));  // how tests and scripts find it
    if (!hidden) {
        a->setShortcut(key);
        return a;
    }
    // A hidden menu item's shortcut still runs its command.
    a->setVisible(false);
    if (!key.isEmpty()) {
        auto* sc = new QShortcut(key, &window_);
        sc->setContext(Qt::WindowShortcut);
        // trigger() ignores an item that was explicitly disabled (isEnabled() is
        // always false for a hidden action, so it cannot tell).
        connect(sc, &QShortcut::activated, a, &QAction::trigger);
    }
    return a;
}

void MainMenus::showSaveFont(bool on) { menuSaveFont_->setChecked(on); }

void MainMenus::updateUndoItems() {
    const TimelineHistory& h = session_.history();
    actUndo_->setEnabled(h.canUndo());
    actRedo_->setEnabled(h.canRedo());
    actUndo_->setText(h.canUndo() ? QStringLiteral("Отменить: ") + h.undoLabel() : QStringLiteral("Отменить"));
    actRedo_->setText(h.canRedo() ? QStringLiteral("Повторить: ") + h.redoLabel() : QStringLiteral("Повторить"));
}
