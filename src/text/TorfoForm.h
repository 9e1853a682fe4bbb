#pragma once
// The spell-check dialog: choice of a dictionary on the page "Настройки", the
// scan and the corrections on the page "Проверка". The logic lives in
// spellcheck.h and spelldictionaries.h; this window only shows it.
#include "spellcheck.h"
#include "spelldictionaries.h"

#include <QDialog>
#include <memory>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// SpellPane over the main window's text pane.
class PlainTextSpellPane : public spellcheck::SpellPane {
public:
    explicit PlainTextSpellPane(QPlainTextEdit* edit) : edit_(edit) {}
    QString text() const override;
    void setColor(int begin, int length, uint32_t color) override;
    void setAllColor(uint32_t color) override;
    void replace(int begin, int length, const QString& text, uint32_t color) override;
    void clearSelection() override;
    void restoreBackground() override;

private:
    QPlainTextEdit* edit_;
};

class TorfoForm : public QDialog {
    Q_OBJECT
public:
    // The pane is not owned and must outlive the dialog (or be reset with setPane).
    explicit TorfoForm(spellcheck::SpellPane* pane = nullptr, QWidget* parent = nullptr);
    // Works on the given text pane through a PlainTextSpellPane of its own.
    explicit TorfoForm(QPlainTextEdit* edit, QWidget* parent = nullptr);
    ~TorfoForm() override;

    void setPane(spellcheck::SpellPane* pane) { pane_ = pane; }

    // Discovers the dictionaries of the folder (then those of the system folders),
    // lists them and chooses item dictID (0 when out of range). Run once.
    // With loadInBackground the chosen dictionary is loaded on a worker thread
    // (loading a large dictionary takes a good part of a second), so that the
    // main window can paint at once; the choice completes when it is loaded.
    void startUp(const QString& dictionariesFolder, int dictID,
                 const QStringList& systemFolders = {QStringLiteral("/usr/share/hunspell")},
                 bool loadInBackground = false);
    bool isStarted() const { return started_; }
    bool isLoading() const { return loadPending_; }
    // Waits for a background load and completes the choice of the dictionary.
    void waitForLoad();
    // Puts the suggestions of the shown word into the drop-down list. Runs from
    // the event loop right after a word is shown, so that the marks appear
    // before Hunspell works out its suggestions.
    void fillSuggestions();

    // Places the dialog half its width left of the main window, centred
    // vertically on it, and runs it modally.
    int openModal(QWidget* mainWindow);
    // The position openModal uses.
    static QPoint modalPosition(const QRect& mainFrame, const QSize& dialogSize);

    // The chosen dictionary index as last stored (only when it loaded).
    int dictID() const { return dictID_; }
    SpellDictionaries& dictionaries() { return dicts_; }
    spellcheck::OrfoCheck& check() { return check_; }
    QString dictionariesFolder() const { return folder_; }

    // Text of the help message of "загрузить словари" (three lines).
    static QString dictionaryHelpText(const QString& folder);
    static const char* const kDictionaryPageUrl;

    // Event handlers of the controls (public so that the main window and tests
    // can drive them as the user would).
    void DictCheckListBoxClickCheck(QListWidgetItem* item);
    void StartCheckOrfoClick();
    void SkipWordBTNClick();
    void ChangeWordBitClick();
    void SpeedButton1Click();

    QTabWidget* PageControl = nullptr;
    QWidget* SetupPage = nullptr;
    QWidget* CheckPage = nullptr;
    QListWidget* DictCheckListBox = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QPushButton* StartCheckOrfo = nullptr;
    QLineEdit* BadWordEdit = nullptr;
    QPushButton* SkipWordBTN = nullptr;
    QComboBox* ReplWordComboBox = nullptr;
    QPushButton* ChangeWordBit = nullptr;

    bool checkPageVisible() const;

signals:
    // Emitted whenever the chosen dictionary loaded and its index was stored.
    void dictIDChanged(int dictID);

public slots:
    void done(int result) override;

private:
    void chooseDictionary();
    void markActive();
    void finishChoice();
    void resetCheck();
    void updateButtons();
    void showBadWord();
    const SpellDictionary* chosen() const;

    spellcheck::SpellPane* pane_ = nullptr;
    std::unique_ptr<PlainTextSpellPane> ownedPane_;
    SpellDictionaries dicts_;
    spellcheck::OrfoCheck check_;
    QString folder_;
    int dictID_ = 0;
    bool started_ = false;
    bool updating_ = false;
    std::thread loader_;
    bool loadPending_ = false;
    bool startUpChoice_ = false;
    bool suggestionsPending_ = false;
    quint64 shownSerial_ = 0;
};
