#include "TorfoForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// ------------------------------------------------------------ PlainTextSpellPane

QString PlainTextSpellPane::text() const { return edit_ ? edit_->toPlainText() : QString(); }

void PlainTextSpellPane::setColor(int begin, int length, uint32_t color) {
    if (!edit_ || begin < 0 || length <= 0) return;
    QTextDocument* doc = edit_->document();
    const int end = qMin(begin + length, doc->characterCount() - 1);
    if (begin >= end) return;
    QTextCursor c(doc);
    c.setPosition(begin);
    c.setPosition(end, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(QColor::fromRgb(color));
    c.mergeCharFormat(f);
}

void PlainTextSpellPane::setAllColor(uint32_t color) {
    if (!edit_) return;
    QTextCursor c(edit_->document());
    c.select(QTextCursor::Document);
    QTextCharFormat f;
    f.setForeground(QColor::fromRgb(color));
    c.mergeCharFormat(f);
}

void PlainTextSpellPane::replace(int begin, int length, const QString& text, uint32_t color) {
    if (!edit_ || begin < 0 || length < 0) return;
    QTextDocument* doc = edit_->document();
    if (begin + length > doc->characterCount() - 1) return;
    QTextCursor c(doc);
    c.setPosition(begin);
    c.setPosition(begin + length, QTextCursor::KeepAnchor);
    QTextCharFormat f = c.charFormat();
    f.setForeground(QColor::fromRgb(color));
    c.insertText(text, f);
    edit_->setTextCursor(c);
}

void PlainTextSpellPane::clearSelection() {
    if (!edit_) return;
    QTextCursor c = edit_->textCursor();
    c.setPosition(0);
    edit_->setTextCursor(c);
}

void PlainTextSpellPane::restoreBackground() {
    if (!edit_) return;
    QPalette p = edit_->palette();
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    edit_->setPalette(p);
    edit_->viewport()->update();
}

// ------------------------------------------------------------------- TorfoForm

const char* const TorfoForm::kDictionaryPageUrl = "https://extensions.libreoffice.org/?Tags%5B%5D=50";

TorfoForm::TorfoForm(spellcheck::SpellPane* pane, QWidget* parent) : QDialog(parent, Qt::Tool), pane_(pane) {
    setObjectName(QStringLiteral("orfoForm"));
    setWindowTitle(QStringLiteral("  Проверка орфографии"));

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl1"));

    SetupPage = new QWidget;
    SetupPage->setObjectName(QStringLiteral("TabSheet1"));
    auto* setupLayout = new QVBoxLayout(SetupPage);
    auto* chooseLabel = new QLabel(QStringLiteral("Выбор доступного словаря:"));
    QFont bold = chooseLabel->font();
    bold.setBold(true);
    chooseLabel->setFont(bold);
    setupLayout->addWidget(chooseLabel);
    DictCheckListBox = new QListWidget;
    DictCheckListBox->setObjectName(QStringLiteral("DictCheckListBox"));
    setupLayout->addWidget(DictCheckListBox);
    SpeedButton1 = new QPushButton(QStringLiteral("загрузить словари"));
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFlat(true);
    setupLayout->addWidget(SpeedButton1);

    CheckPage = new QWidget;
    CheckPage->setObjectName(QStringLiteral("TabSheet2"));
    auto* checkLayout = new QVBoxLayout(CheckPage);
    StartCheckOrfo = new QPushButton(QStringLiteral("старт"));
    StartCheckOrfo->setObjectName(QStringLiteral("StartCheckOrfo"));
    checkLayout->addWidget(StartCheckOrfo);
    checkLayout->addWidget(new QLabel(QStringLiteral("Не известное слово:")));
    auto* badRow = new QHBoxLayout;
    BadWordEdit = new QLineEdit;
    BadWordEdit->setObjectName(QStringLiteral("BadWordEdit"));
    BadWordEdit->setReadOnly(true);
    badRow->addWidget(BadWordEdit);
    SkipWordBTN = new QPushButton(QStringLiteral("Пропустить"));
    SkipWordBTN->setObjectName(QStringLiteral("SkipWordBTN"));
    badRow->addWidget(SkipWordBTN);
    checkLayout->addLayout(badRow);
    checkLayout->addWidget(new QLabel(QStringLiteral("Заменить на:")));
    auto* replRow = new QHBoxLayout;
    ReplWordComboBox = new QComboBox;
    ReplWordComboBox->setObjectName(QStringLiteral("ReplWordComboBox"));
    ReplWordComboBox->setEditable(true);
    ReplWordComboBox->setInsertPolicy(QComboBox::NoInsert);
    ReplWordComboBox->setToolTip(QStringLiteral("Выберите или введите правильное слово"));
    replRow->addWidget(ReplWordComboBox, 1);
    ChangeWordBit = new QPushButton(QStringLiteral("Заменить"));
    ChangeWordBit->setObjectName(QStringLiteral("ChangeWordBit"));
    replRow->addWidget(ChangeWordBit);
    checkLayout->addLayout(replRow);
    checkLayout->addStretch(1);

    PageControl->addTab(SetupPage, QStringLiteral("Настройки"));
    PageControl->addTab(CheckPage, QStringLiteral("Проверка"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(PageControl);

    connect(DictCheckListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!updating_) DictCheckListBoxClickCheck(item);
    });
    connect(StartCheckOrfo, &QPushButton::clicked, this, [this] { StartCheckOrfoClick(); });
    connect(SkipWordBTN, &QPushButton::clicked, this, [this] { SkipWordBTNClick(); });
    connect(ChangeWordBit, &QPushButton::clicked, this, [this] { ChangeWordBitClick(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });

    updateButtons();
    resize(320, 260);
}

TorfoForm::TorfoForm(QPlainTextEdit* edit, QWidget* parent)
    : TorfoForm(static_cast<spellcheck::SpellPane*>(nullptr), parent) {
    ownedPane_ = std::make_unique<PlainTextSpellPane>(edit);
    pane_ = ownedPane_.get();
}

TorfoForm::~TorfoForm() {
    if (loader_.joinable()) loader_.join();
}

bool TorfoForm::checkPageVisible() const { return PageControl->isTabVisible(PageControl->indexOf(CheckPage)); }

void TorfoForm::startUp(const QString& dictionariesFolder, int dictID, const QStringList& systemFolders,
                        bool loadInBackground) {
    waitForLoad();
    started_ = true;
    folder_ = dictionariesFolder;
    dictID_ = dictID;
    PageControl->setCurrentWidget(SetupPage);
    dicts_.ReadFolder(dictionariesFolder);
    for (const QString& f : systemFolders) dicts_.ReadSystemFolder(f);
    updating_ = true;
    DictCheckListBox->clear();
    for (int i = 0; i < dicts_.count(); ++i) {
        auto* item = new QListWidgetItem(dicts_.dictionary(i).itemText(), DictCheckListBox);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    updating_ = false;
    if (dicts_.count() == 0) {
        PageControl->setTabVisible(PageControl->indexOf(CheckPage), false);
        return;
    }
    // A stored index beyond the list, or a negative one, falls back to the first item.
    int start = dictID;
    if (start < 0 || start >= dicts_.count()) start = 0;
    DictCheckListBox->setCurrentRow(start);
    startUpChoice_ = true;
    if (!loadInBackground) {
        chooseDictionary();
        return;
    }
    markActive();
    loadPending_ = true;
    loader_ = std::thread([this] {
        dicts_.UpdateAndLoadDictionaries();
        QMetaObject::invokeMethod(
            this, [this] { waitForLoad(); }, Qt::QueuedConnection);
    });
}

void TorfoForm::waitForLoad() {
    if (loader_.joinable()) loader_.join();
    if (!loadPending_) return;
    loadPending_ = false;
    finishChoice();
}

void TorfoForm::DictCheckListBoxClickCheck(QListWidgetItem* item) {
    waitForLoad();
    if (item) DictCheckListBox->setCurrentItem(item);
    chooseDictionary();
}

void TorfoForm::markActive() {
    const int cur = DictCheckListBox->currentRow();
    updating_ = true;
    for (int i = 0; i < DictCheckListBox->count(); ++i)
        DictCheckListBox->item(i)->setCheckState(i == cur ? Qt::Checked : Qt::Unchecked);
    updating_ = false;
    for (int i = 0; i < dicts_.count(); ++i) dicts_.dictionary(i).active = i == cur;
}

void TorfoForm::chooseDictionary() {
    markActive();
    dicts_.UpdateAndLoadDictionaries();
    finishChoice();
}

void TorfoForm::finishChoice() {
    const int cur = DictCheckListBox->currentRow();
    const bool show = cur >= 0 && cur < dicts_.count() && dicts_.dictionary(cur).loaded();
    PageControl->setTabVisible(PageControl->indexOf(CheckPage), show);
    if (show) {
        dictID_ = cur;
        emit dictIDChanged(cur);
    }
    resetCheck();
    if (startUpChoice_) {
        startUpChoice_ = false;
        if (checkPageVisible()) PageControl->setCurrentWidget(CheckPage);
    }
}

const SpellDictionary* TorfoForm::chosen() const {
    for (int i = 0; i < DictCheckListBox->count() && i < dicts_.count(); ++i)
        if (DictCheckListBox->item(i)->checkState() == Qt::Checked && dicts_.dictionary(i).loaded())
            return &dicts_.dictionary(i);
    return nullptr;
}

void TorfoForm::resetCheck() {
    if (pane_)
        check_.reset(*pane_);
    else
        check_ = {};
    updateButtons();
}

void TorfoForm::updateButtons() {
    ++shownSerial_;
    suggestionsPending_ = false;
    const bool any = check_.hasCurrent();
    ChangeWordBit->setEnabled(any);
    SkipWordBTN->setEnabled(any);
    BadWordEdit->clear();
    ReplWordComboBox->clearEditText();
}

void TorfoForm::showBadWord() {
    updateButtons();
    const TMyOrfo* w = check_.current();
    if (!w) return;
    BadWordEdit->setText(w->text);
    ReplWordComboBox->clear();
    ReplWordComboBox->clearEditText();
    suggestionsPending_ = true;
    const quint64 serial = shownSerial_;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == shownSerial_) fillSuggestions();
    });
}

void TorfoForm::fillSuggestions() {
    if (!suggestionsPending_) return;
    suggestionsPending_ = false;
    const SpellDictionary* d = chosen();
    if (!d || !check_.hasCurrent()) return;
    const QStringList suggestions = check_.currentSuggestions(spellcheck::DictionaryChecker(*d));
    // Keep what the author may have typed meanwhile.
    const QString typed = ReplWordComboBox->currentText();
    ReplWordComboBox->clear();
    ReplWordComboBox->addItems(suggestions);
    ReplWordComboBox->setCurrentIndex(-1);
    ReplWordComboBox->setEditText(typed);
}

void TorfoForm::StartCheckOrfoClick() {
    waitForLoad();
    const SpellDictionary* d = chosen();
    if (!pane_ || !d) {
        resetCheck();
        QApplication::beep();
        return;
    }
    check_.scan(*pane_, spellcheck::DictionaryChecker(*d));
    QApplication::beep();
    showBadWord();
}

void TorfoForm::SkipWordBTNClick() {
    check_.skip();
    showBadWord();
}

void TorfoForm::ChangeWordBitClick() {
    if (!pane_ || !check_.hasCurrent()) return;
    check_.replace(*pane_, ReplWordComboBox->currentText());
    showBadWord();
}

QString TorfoForm::dictionaryHelpText(const QString& folder) {
    return QStringLiteral("Загрузите нужные словари, поместите их в папку\n\"%1\"\nи перегрузите редактор...")
        .arg(QDir::toNativeSeparators(folder));
}

void TorfoForm::SpeedButton1Click() {
    QMessageBox::information(this, QApplication::applicationName(), dictionaryHelpText(folder_));
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDictionaryPageUrl)));
}

QPoint TorfoForm::modalPosition(const QRect& mainFrame, const QSize& dialogSize) {
    return {mainFrame.left() - dialogSize.width() / 2,
            mainFrame.top() + (mainFrame.height() - dialogSize.height()) / 2};
}

int TorfoForm::openModal(QWidget* mainWindow) {
    waitForLoad();
    if (mainWindow) move(modalPosition(mainWindow->frameGeometry(), frameGeometry().size()));
    setModal(true);
    return exec();
}

void TorfoForm::done(int result) {
    resetCheck();
    if (pane_) pane_->restoreBackground();
    QDialog::done(result);
}
