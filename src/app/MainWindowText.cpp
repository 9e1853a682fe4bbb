// The main window's side of the text commands and of spell checking.
#include "MainWindow.h"
#include "TorfoForm.h"
#include "TextCommandsWidget.h"
#include "TextPaneWidget.h"
#include "syllables.h"
#include "textcleanup.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

// Hooks each text command to its menu action and its popup twin, so both run the same function on
// pane_ through runTextCommand; then it creates the spell-check form, which needs pane_ to exist
// already.
void MainWindow::setupTextCommands() {
    // The text popup: paste | clean-up and division | spell check.
    PopupMenuText->insertSeparator(popRemoveSpecial);
    PopupMenuText->insertSeparator(popSpell);

    // Each connection captures its own copy of command, so the helper's parameter can go out of
    // scope once setup ends.
    auto run = [this](QAction* a, std::function<void(TextLines&)> command) {
        connect(a, &QAction::triggered, this, [this, command] { runTextCommand(pane_, command); });
    };
    for (QAction* a : {actRemoveSpecial, popRemoveSpecial}) run(a, textcleanup::delBadChars);
    for (QAction* a : {actSplitLong, popSplitLong}) run(a, [](TextLines& l) { textcleanup::cropLongLines(l); });
    for (QAction* a : {actSyllables, popSyllables})
        run(a, [](TextLines& l) { syllables::divideText(l, syllables::Mode::Ordinary); });
    run(actSyllablesSonar, [](TextLines& l) { syllables::divideText(l, syllables::Mode::Sonar); });
    run(actUndoSyllables, textcleanup::undoSyllables);
    run(actClearText, textcleanup::clearText);
    connect(popPaste, &QAction::triggered, this, [this] {
        // The clipboard is read when the item is clicked, not at setup, so the pasted text is
        // whatever the clipboard holds at that moment.
        const QString text = QGuiApplication::clipboard()->text();
        // text is captured by reference, which holds only if runTextCommand calls the command
        // before this slot returns.
        runTextCommand(pane_, [&text](TextLines& l) { textcleanup::pasteReplace(l, text); });
    });

    // The cast relies on the pane widget being a QPlainTextEdit underneath; the form checks the
    // pane's text.
    orfoForm = new TorfoForm(static_cast<QPlainTextEdit*>(pane_), this);
    // A dictionary chosen in the form is written straight into the settings, so the next start-up
    // passes it back as settings_.dictID.
    connect(orfoForm, &TorfoForm::dictIDChanged, this, [this](int id) { settings_.dictID = id; });
    for (QAction* a : {actSpell, popSpell}) connect(a, &QAction::triggered, this, &MainWindow::checkOrfoMenuClick);
}

QString MainWindow::dictionariesFolder() const { return exeDir() + QStringLiteral("/dictionaries"); }

void MainWindow::orfoStartUp(bool loadInBackground) {
    // The isStarted guard means dictionaries are loaded once only. The bundled folder, the saved
    // dictionary ID and the system hunspell folder as an extra search place go to the form.
    if (orfoForm && !orfoForm->isStarted())
        orfoForm->startUp(dictionariesFolder(), settings_.dictID, {QStringLiteral("/usr/share/hunspell")},
                          loadInBackground);
}

void MainWindow::checkOrfoMenuClick() {
    if (!orfoForm) return;
    // Loading is not put in the background here, so the dictionaries are ready before the modal
    // dialog opens. The null check above covers calls made before setupTextCommands.
    orfoStartUp(false);
    orfoForm->openModal(this);
}
