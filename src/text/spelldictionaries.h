#pragma once
// The spelling dictionaries the editor offers: Hunspell dictionaries found in
// office-suite extension archives (.oxt) of a folder, then the system's own
// Hunspell dictionaries. Loading hands the affix and dictionary data to
// libhunspell; words are converted to the dictionary's own encoding.
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class Hunspell;

// Converts between Unicode and the 8-bit or UTF-8 encoding named by an affix
// file's SET line.
class DictEncoding {
public:
    explicit DictEncoding(const QString& setName = QStringLiteral("UTF-8"));
    ~DictEncoding();
    DictEncoding(const DictEncoding&) = delete;
    DictEncoding& operator=(const DictEncoding&) = delete;

    bool isValid() const { return kind_ != Kind::Invalid; }
    QString name() const { return name_; }
    // False when the text has a character the encoding lacks.
    bool encode(const QString& text, std::string& out) const;
    QString decode(const std::string& bytes) const;

private:
    enum class Kind { Utf8, Cp1251, Iconv, Invalid };
    Kind kind_ = Kind::Invalid;
    QString name_;
    void* toDict_ = nullptr;    // iconv_t
    void* fromDict_ = nullptr;  // iconv_t
};

class SpellDictionary {
public:
    ~SpellDictionary();

    QString languageName;  // from the locale
    QString displayName;
    QString version;
    QString identifier;
    QString publisher;
    QString locale;       // as declared, e.g. "ru-RU"
    QString archivePath;  // the .oxt; empty for a system dictionary
    QString affPath;      // inside the archive, or a file path for a system dictionary
    QString dicPath;
    bool active = false;

    bool loaded() const { return hunspell_ != nullptr; }
    // "<language> - <name> Version: <version>"
    QString itemText() const;
    // The encoding named by the loaded affix file.
    QString encoding() const;

    // True when the loaded dictionary knows the word; false when not loaded.
    bool Spell(const QString& word) const;
    // Appends the suggestions for the word in Hunspell's order.
    void Suggest(const QString& word, QStringList& list) const;

    bool load();
    void unload();

private:
    std::unique_ptr<Hunspell> hunspell_;
    std::unique_ptr<DictEncoding> encoding_;
};

class SpellDictionaries {
public:
    SpellDictionaries();
    ~SpellDictionaries();
    SpellDictionaries(const SpellDictionaries&) = delete;
    SpellDictionaries& operator=(const SpellDictionaries&) = delete;

    // Appends the spelling dictionaries of every *.oxt file directly in the
    // folder, in file name order. Returns how many were added.
    int ReadFolder(const QString& folder);
    // Appends every <name>.aff with a <name>.dic beside it, named by its locale.
    int ReadSystemFolder(const QString& folder = QStringLiteral("/usr/share/hunspell"));

    int count() const { return int(dicts_.size()); }
    SpellDictionary& dictionary(int i) { return *dicts_.at(size_t(i)); }
    const SpellDictionary& dictionary(int i) const { return *dicts_.at(size_t(i)); }

    // Loads every active dictionary that is not loaded and unloads every loaded
    // one that is not active. A dictionary that fails to load stays unloaded.
    void UpdateAndLoadDictionaries();

    // The language name of a locale code ("ru-RU", "en_US"), from Qt's locale data.
    static QString languageNameOf(const QString& locale);

private:
    std::vector<std::unique_ptr<SpellDictionary>> dicts_;
};
