#pragma once
// The spell check of the text pane, apart from its dialog: the scan for unknown
// words with their offsets in the whole text, red marking, skipping and
// replacing with the offsets of later words kept in step.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class SpellDictionary;

namespace spellcheck {

// Text colours as COLORREF values (0x00BBGGRR).
constexpr uint32_t kNormalColor = 0xFFFFFF;   // white
constexpr uint32_t kUnknownColor = 0x0000FF;  // red
// A replacement stands out in light green: black would vanish on the text
// pane's dark ground until the dialog closes.
constexpr uint32_t kReplacedColor = 0x80FF80;  // RGB (128, 255, 128)

// Which words are known, and what to offer for those that are not.
class WordChecker {
public:
    virtual ~WordChecker() = default;
    virtual bool spell(const QString& word) const = 0;
    virtual QStringList suggest(const QString& word) const = 0;
};

// A loaded dictionary as a WordChecker.
class DictionaryChecker : public WordChecker {
public:
    explicit DictionaryChecker(const SpellDictionary& dict) : dict_(dict) {}
    bool spell(const QString& word) const override;
    QStringList suggest(const QString& word) const override;

private:
    const SpellDictionary& dict_;
};

// The text pane as the spell check sees it. Offsets count from 0 over the whole
// text, a line break counting as one character.
class SpellPane {
public:
    virtual ~SpellPane() = default;
    virtual QString text() const = 0;
    virtual void setColor(int begin, int length, uint32_t color) = 0;
    virtual void setAllColor(uint32_t color) = 0;
    // Replaces length characters from begin by text, written in color.
    virtual void replace(int begin, int length, const QString& text, uint32_t color) = 0;
    // No selection; the caret goes to the start of the text.
    virtual void clearSelection() = 0;
    // The pane's background back to the system's window colour.
    virtual void restoreBackground() {}
};

}  // namespace spellcheck

// One unknown word of the last scan.
struct TMyOrfo {
    QString text;            // as written, trimmed
    int32_t BegId = 0;       // offset of its first character in the whole text
    QStringList ChangList;   // suggestions; empty when there are none
    bool suggested = false;  // ChangList has been asked for
};

namespace spellcheck {

// The unknown words of a text, in text order, without suggestions. Only U+0020
// separates words; each word is trimmed of blanks and control characters and
// BegId points at its first remaining character.
std::vector<TMyOrfo> findBadWords(const QString& text, const WordChecker& checker);

// The state of the check between the dialog's commands.
class OrfoCheck {
public:
    std::vector<TMyOrfo> arrOrfo;
    int curOrfo = 0;

    int countOrfo() const { return int(arrOrfo.size()); }
    bool hasCurrent() const { return curOrfo >= 0 && curOrfo < countOrfo(); }
    const TMyOrfo* current() const { return hasCurrent() ? &arrOrfo[size_t(curOrfo)] : nullptr; }

    // All text back to the normal colour, no selection, no results.
    void reset(SpellPane& pane);
    // Reset, scan the pane and mark every unknown word red. Returns the count.
    int scan(SpellPane& pane, const WordChecker& checker);
    // The suggestions of the current word, asked for the first time it is shown.
    QStringList currentSuggestions(const WordChecker& checker);
    // On to the next word; the skipped word stays marked.
    void skip();
    // Replaces the current word by text (empty deletes it), moves the offsets of
    // the later words by the change in length and goes on to the next word.
    // A word that no longer stands at its offset is left alone.
    void replace(SpellPane& pane, const QString& text);
};

}  // namespace spellcheck
