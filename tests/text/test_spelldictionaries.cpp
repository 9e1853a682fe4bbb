#include "oxtarchive.h"
#include "oxtbuilder.h"
#include "spelldictionaries.h"

#include "cp1251.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qstringprint.h"
#include <iconv.h>

using namespace oxtbuilder;

namespace {

const QString kRuAff = QStringLiteral("/usr/share/hunspell/ru_RU.aff");
const QString kRuDic = QStringLiteral("/usr/share/hunspell/ru_RU.dic");
const QString kEnAff = QStringLiteral("/usr/share/hunspell/en_US.aff");
const QString kEnDic = QStringLiteral("/usr/share/hunspell/en_US.dic");

bool haveSystemDictionaries() {
    return QFile::exists(kRuAff) && QFile::exists(kRuDic) && QFile::exists(kEnAff) && QFile::exists(kEnDic);
}

// One archive with the Russian and the English dictionary, as real extensions
// lay them out: files in a subfolder, a hyphenation and a thesaurus entry that
// must be ignored, and the Russian entry declared a second time.
bool writeRuEnOxt(const QString& path) {
    return writeZip(
        path,
        {
            {"META-INF/manifest.xml", manifest({"dictionaries.xcu"}, {"pkg-desc/desc.txt"})},
            {"dictionaries.xcu",
             configuration({
                 {"DICT_SPELL", "%origin%/dicts/ru_RU.aff %origin%/dicts/ru_RU.dic", "ru-RU"},
                 {"DICT_HYPH", "%origin%/dicts/hyph_ru_RU.dic", "ru-RU"},
                 {"DICT_THES", "%origin%/dicts/th_ru_RU.dat %origin%/dicts/th_ru_RU.idx", "ru-RU"},
                 {"DICT_SPELL", "%ORIGIN%\\dicts\\en_US.aff %Origin%/dicts/en_US.dic", "en-US en-GB"},
                 {"DICT_SPELL", "%origin%\\dicts\\ru_RU.aff %origin%\\dicts\\ru_RU.dic", "ru-RU"},
             })},
            {"description.xml",
             description("2.1.5", {{"en", "Russian and English"}, {"ru", "Русский и английский"}, {"en", "Other"}})},
            {"dicts/ru_RU.aff", readFile(kRuAff)},
            {"dicts/ru_RU.dic", readFile(kRuDic)},
            {"dicts/en_US.aff", readFile(kEnAff)},
            {"dicts/en_US.dic", readFile(kEnDic)},
            {"dicts/hyph_ru_RU.dic", "UTF-8\n"},
        });
}

class RealDictionaries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!haveSystemDictionaries()) return;
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(writeRuEnOxt(dir_->filePath("ru_en.oxt")));
        dicts_ = new SpellDictionaries;
        dicts_->ReadFolder(dir_->path());
        for (int i = 0; i < dicts_->count(); ++i) dicts_->dictionary(i).active = true;
        dicts_->UpdateAndLoadDictionaries();
    }
    static void TearDownTestSuite() {
        delete dicts_;
        delete dir_;
        dicts_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!haveSystemDictionaries()) GTEST_SKIP() << "hunspell-ru / hunspell-en-us not installed";
    }
    static QTemporaryDir* dir_;
    static SpellDictionaries* dicts_;
};
QTemporaryDir* RealDictionaries::dir_ = nullptr;
SpellDictionaries* RealDictionaries::dicts_ = nullptr;

}  // namespace

TEST_F(RealDictionaries, DiscoveryListsEachSpellingDictionaryOnce) {
    ASSERT_EQ(dicts_->count(), 2);
    const SpellDictionary& ru = dicts_->dictionary(0);
    const SpellDictionary& en = dicts_->dictionary(1);
    EXPECT_EQ(ru.affPath, "dicts/ru_RU.aff");
    EXPECT_EQ(ru.dicPath, "dicts/ru_RU.dic");
    EXPECT_EQ(en.affPath, "dicts/en_US.aff");
    EXPECT_EQ(ru.locale, "ru-RU");
    EXPECT_EQ(en.locale, "en-US");
    EXPECT_EQ(ru.languageName, "русский");
    EXPECT_TRUE(en.languageName.contains("English")) << en.languageName.toStdString();
    for (const SpellDictionary* d : {&ru, &en}) {
        EXPECT_EQ(d->version, "2.1.5");
        EXPECT_EQ(d->displayName, "Русский и английский");  // last name not in "en"
        EXPECT_EQ(d->identifier, "org.example.dict");
        EXPECT_EQ(d->publisher, "Example Team");
    }
    EXPECT_EQ(ru.itemText(), "русский - Русский и английский Version: 2.1.5");
}

TEST_F(RealDictionaries, SpellAndSuggestInBothLanguages) {
    ASSERT_EQ(dicts_->count(), 2);
    const SpellDictionary& ru = dicts_->dictionary(0);
    const SpellDictionary& en = dicts_->dictionary(1);
    ASSERT_TRUE(ru.loaded());
    ASSERT_TRUE(en.loaded());
    EXPECT_EQ(ru.encoding(), "UTF-8");

    struct Word {
        const SpellDictionary* dict;
        QString word;
        bool known;
    };
    const std::vector<Word> words = {
        {&ru, "молоко", true}, {&ru, "Москва", true}, {&ru, "малако", false}, {&ru, "hello", false},
        {&en, "hello", true},  {&en, "world", true},  {&en, "helo", false},   {&en, "молоко", false},
    };
    for (const Word& w : words) EXPECT_EQ(w.dict->Spell(w.word), w.known) << w.word.toStdString();

    QStringList list{"kept"};
    ru.Suggest("малоко", list);
    EXPECT_EQ(list.first(), "kept");  // appends
    EXPECT_TRUE(list.contains("молоко")) << list.join(',').toStdString();
    QStringList enList;
    en.Suggest("helo", enList);
    EXPECT_TRUE(enList.contains("hello")) << enList.join(',').toStdString();
}

TEST_F(RealDictionaries, SystemFolderIsNamedByLocale) {
    SpellDictionaries sys;
    EXPECT_GE(sys.ReadSystemFolder("/usr/share/hunspell"), 2);
    QStringList locales;
    for (int i = 0; i < sys.count(); ++i) {
        locales << sys.dictionary(i).locale;
        EXPECT_TRUE(sys.dictionary(i).archivePath.isEmpty());
    }
    const int ru = int(locales.indexOf("ru_RU"));
    ASSERT_GE(ru, 0);
    EXPECT_EQ(sys.dictionary(ru).languageName, "русский");
    EXPECT_TRUE(sys.dictionary(ru).load());
    EXPECT_TRUE(sys.dictionary(ru).Spell("дом"));
}

TEST(DictionaryLoading, ActiveFlagsLoadAndUnload) {
    if (!haveSystemDictionaries()) GTEST_SKIP();
    QTemporaryDir dir;
    ASSERT_TRUE(writeDictionaryOxt(dir.filePath("en.oxt"), kEnAff, kEnDic, "en-US", "1.0", "English"));
    SpellDictionaries dicts;
    ASSERT_EQ(dicts.ReadFolder(dir.path()), 1);
    SpellDictionary& d = dicts.dictionary(0);
    EXPECT_FALSE(d.loaded());
    EXPECT_FALSE(d.Spell("hello"));  // not loaded: unknown
    QStringList none;
    d.Suggest("helo", none);
    EXPECT_TRUE(none.isEmpty());

    d.active = true;
    dicts.UpdateAndLoadDictionaries();
    EXPECT_TRUE(d.loaded());
    EXPECT_TRUE(d.Spell("hello"));
    d.active = false;
    dicts.UpdateAndLoadDictionaries();
    EXPECT_FALSE(d.loaded());
    EXPECT_FALSE(d.Spell("hello"));
}

namespace {

QByteArray viaIconv(const QString& text, const char* encoding) {
    iconv_t cd = iconv_open(encoding, "UTF-8");
    if (cd == iconv_t(-1)) return {};
    QByteArray in = text.toUtf8(), out(in.size() * 2 + 8, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t left = size_t(in.size()), room = size_t(out.size());
    const bool ok = iconv(cd, &src, &left, &dst, &room) != size_t(-1);
    iconv_close(cd);
    if (!ok) return {};
    out.resize(out.size() - qsizetype(room));
    return out;
}

}  // namespace

TEST(DictionaryLoading, WordsAreConvertedToTheDictionaryEncoding) {
    struct Case {
        QString set;
        QByteArray (*encode)(const QString&);
    };
    const QString aff = QStringLiteral("SET %1\nTRY оклмадшк\n\nSFX A Y 1\nSFX A а и а\n");
    const QString dic = QStringLiteral("4\nмолоко\nкошка/A\nдом\nёжик\n");
    const std::vector<Case> cases = {
        {"KOI8-R", [](const QString& s) { return viaIconv(s, "KOI8-R"); }},
        {"microsoft-cp1251", [](const QString& s) { return cp1251::encode(s); }},
        {"ISO8859-5", [](const QString& s) { return viaIconv(s, "ISO-8859-5"); }},
        {"UTF-8", [](const QString& s) { return s.toUtf8(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set.toStdString());
        QTemporaryDir dir;
        const QByteArray affBytes = c.encode(aff.arg(c.set)), dicBytes = c.encode(dic);
        ASSERT_FALSE(affBytes.isEmpty());
        if (c.set != "UTF-8") {
            ASSERT_NE(dicBytes, dic.toUtf8()) << "fixture is not in the 8-bit encoding";
        }
        ASSERT_TRUE(
            writeZip(dir.filePath("x.oxt"),
                     {{"META-INF/manifest.xml", manifest({"dictionaries.xcu"})},
                      {"dictionaries.xcu", configuration({{"DICT_SPELL", "%origin%/x.aff %origin%/x.dic", "ru-RU"}})},
                      {"x.aff", affBytes},
                      {"x.dic", dicBytes}}));
        SpellDictionaries dicts;
        ASSERT_EQ(dicts.ReadFolder(dir.path()), 1);
        SpellDictionary& d = dicts.dictionary(0);
        ASSERT_TRUE(d.load());
        EXPECT_EQ(d.encoding(), c.set);
        EXPECT_TRUE(d.Spell("молоко"));
        EXPECT_TRUE(d.Spell("кошки"));  // affix rule applied in the 8-bit encoding
        EXPECT_TRUE(d.Spell("ёжик"));
        EXPECT_FALSE(d.Spell("малоко"));
        EXPECT_FALSE(d.Spell("日本"));  // not representable: unknown, no crash
        QStringList s;
        d.Suggest("малоко", s);
        EXPECT_TRUE(s.contains("молоко")) << s.join(',').toStdString();
    }
}
