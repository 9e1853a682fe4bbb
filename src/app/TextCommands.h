#pragma once
// The text commands: the "Текст" menu, the text pane's popup menu and the
// spell check. A view of the text pane: each command runs over the pane's
// lines, as one step of the pane's own undo.
#include <QObject>
#include <QString>

class MainMenus;
class QAction;
class QMenu;
class QWidget;
struct Settings;
class TextPaneWidget;
class TorfoForm;

class TextCommands : public QObject {
    Q_OBJECT
public:
    // Answers the items of "Текст" and gives the pane its popup; the spell-check
    // dialog belongs to window. The dictionaries come from dictionariesFolder.
    TextCommands(TextPaneWidget& pane, Settings& settings, const MainMenus& menus, const QString& dictionariesFolder,
                 QWidget* window);

    // Discovers the dictionaries and chooses settings.dictID; runs once, from the
    // event loop right after the window is shown (the chosen dictionary loads on
    // a worker) or, at the latest, when the spell check is first opened.
    void orfoStartUp(bool loadInBackground = true);
    // "Проверить орфографию": the spell-check dialog, modal.
    void checkOrfo();
    QString dictionariesFolder() const { return dictionariesFolder_; }

private:
    void buildPopup();

    TextPaneWidget& pane_;
    Settings& settings_;
    QWidget* window_;
    QString dictionariesFolder_;
    QMenu* popup_ = nullptr;  // PopupMenuText
    TorfoForm* orfoForm_ = nullptr;
};
