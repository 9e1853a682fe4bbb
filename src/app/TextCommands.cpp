#include "TextCommands.h"
#include "MainMenus.h"
#include "TextCommandsWidget.h"
#include "TextPaneWidget.h"
#include "TorfoForm.h"
#include "settings.h"
#include "syllables.h"
#include "textcleanup.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

TextCommands::TextCommands(TextPaneWidget& pane, Settings& settings, const MainMenus& menus,
                           const QString& dictionariesFolder, QWidget* window)
    : QObject(window), pane_(pane), settings_(settings), window_(window), dictionariesFolder_(dictionariesFolder) {
    QAction* actRemoveSpecial = &menus.item("actRemoveSpecial");
    QAction* actSplitLong = &menus.item("actSplitLong");
    QAction* actSyllables = &menus.item("actSyllables");
    QAction* actSyllablesSonar = &menus.item("actSyllablesSonar");
    QAction* actUndoSyllables = &menus.item("actUndoSyllables");
    QAction* actSpell = &menus.item("actSpell");
    QAction* actClearText = &menus.item("actClearText");

    buildPopup();
    auto popItem = [this](const char* name) { return popup_->findChild<QAction*>(QString::fromLatin1(name)); };
    QAction* popRemoveSpecial = popItem("popRemoveSpecial");
    QAction* popSplitLong = popItem("popSplitLong");
    QAction* popSyllables = popItem("popSyllables");
    QAction* popSpell = popItem("popSpell");

    auto run = [this](QAction* a, std::function<void(TextLines&)> command) {
        connect(a, &QAction::triggered, this, [this, command] { runTextCommand(&pane_, command); });
    };
    for (QAction* a : {actRemoveSpecial, popRemoveSpecial}) run(a, textcleanup::delBadChars);
    for (QAction* a : {actSplitLong, popSplitLong}) run(a, [](TextLines& l) { textcleanup::cropLongLines(l); });
    for (QAction* a : {actSyllables, popSyllables})
        run(a, [](TextLines& l) { syllables::divideText(l, syllables::Mode::Ordinary); });
    run(actSyllablesSonar, [](TextLines& l) { syllables::divideText(l, syllables::Mode::Sonar); });
    run(actUndoSyllables, textcleanup::undoSyllables);
    run(actClearText, textcleanup::clearText);
    connect(popItem("popPaste"), &QAction::triggered, this, [this] {
        const QString text = QGuiApplication::clipboard()->text();
        runTextCommand(&pane_, [&text](TextLines& l) { textcleanup::pasteReplace(l, text); });
    });

    orfoForm_ = new TorfoForm(static_cast<QPlainTextEdit*>(&pane_), window_);
    connect(orfoForm_, &TorfoForm::dictIDChanged, this, [this](int id) { settings_.dictID = id; });
    for (QAction* a : {actSpell, popSpell}) connect(a, &QAction::triggered, this, &TextCommands::checkOrfo);
}

// The text popup: paste | clean-up and division | spell check.
void TextCommands::buildPopup() {
    popup_ = new QMenu(window_);
    popup_->setObjectName(QStringLiteral("PopupMenuText"));
    auto item = [this](const char* name, const QString& caption) {
        QAction* a = popup_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    item("popPaste", QStringLiteral("вставить из буфера текст"));
    popup_->addSeparator();
    item("popRemoveSpecial", QStringLiteral("Удалить спец. символы"));
    item("popSplitLong", QStringLiteral("Разбить длинные строки"));
    item("popSyllables", QStringLiteral("Разбить слова на слоги"));
    popup_->addSeparator();
    item("popSpell", QStringLiteral("Проверить орфографию"));
    pane_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&pane_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup_->popup(pane_.mapToGlobal(p)); });
}

void TextCommands::orfoStartUp(bool loadInBackground) {
    if (orfoForm_ && !orfoForm_->isStarted())
        orfoForm_->startUp(dictionariesFolder_, settings_.dictID, {QStringLiteral("/usr/share/hunspell")},
                           loadInBackground);
}

void TextCommands::checkOrfo() {
    if (!orfoForm_) return;
    orfoStartUp(false);
    orfoForm_->openModal(window_);
}
