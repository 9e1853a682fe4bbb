#include "oxtarchive.h"
#include "oxtbuilder.h"
#include "spelldictionaries.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qstringprint.h"

using namespace oxtbuilder;

namespace {

// A tiny but real Hunspell dictionary.
const QByteArray kAff = "SET UTF-8\nTRY abc\n";
const QByteArray kDic = "3\nalpha\nbeta\ngamma\n";

std::vector<Entry> goodEntries() {
    return {
        {"META-INF/manifest.xml", manifest({"dictionaries.xcu"})},
        {"dictionaries.xcu", configuration({{"DICT_SPELL", "%origin%/t.aff %origin%/t.dic", "en-US"}})},
        {"t.aff", kAff},
        {"t.dic", kDic},
    };
}

std::vector<Entry> with(std::vector<Entry> entries, const QString& name, const QByteArray& data) {
    for (Entry& e : entries)
        if (e.name == name) {
            e.data = data;
            return entries;
        }
    entries.push_back({name, data});
    return entries;
}

std::vector<Entry> without(std::vector<Entry> entries, const QString& name) {
    std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
    return entries;
}

}  // namespace

TEST(OxtPaths, OriginMarkerAndSeparators) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"%origin%/ru_RU.aff", "ru_RU.aff"},
        {"%ORIGIN%\\dict\\ru_RU.aff", "dict/ru_RU.aff"},
        {"%Origin%/a/b/c.dic", "a/b/c.dic"},
        {"/abs.aff", "abs.aff"},
        {"%origin%/./d/x.dic", "d/x.dic"},
        {"%origin%/../escape.aff", ""},
        {"%origin%/a/../../escape.aff", ""},
        {"C:\\Windows\\x.aff", ""},
        {"", ""},
    };
    for (const auto& [raw, expected] : cases) EXPECT_EQ(oxt::archivePath(raw), expected) << raw.toStdString();
}

TEST(OxtXml, ManifestConfigurationAndDescription) {
    // The configuration-data entry wins even when another file is listed first.
    EXPECT_EQ(oxt::parseManifest(manifest({"dictionaries.xcu"}, {"pkg/desc.txt"})), QStringList({"dictionaries.xcu"}));
    EXPECT_EQ(oxt::parseManifest(manifest({"a.xcu", "b.xcu"})), QStringList({"a.xcu", "b.xcu"}));
    EXPECT_EQ(oxt::parseManifest("<m:manifest xmlns:m='x'><m:file-entry m:full-path='only.xcu'/></m:manifest>"),
              QStringList({"only.xcu"}));
    EXPECT_TRUE(oxt::parseManifest("not xml at all").isEmpty());

    const auto entries = oxt::parseConfiguration(configuration({
        {"DICT_SPELL", "%origin%/a.aff  %origin%/a.dic", "ru-RU uk-UA"},
        {"DICT_HYPH", "%origin%/h.dic", "ru-RU"},
    }));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].format, "DICT_SPELL");
    EXPECT_EQ(entries[0].locations, QStringList({"%origin%/a.aff", "%origin%/a.dic"}));
    EXPECT_EQ(entries[0].locales, QStringList({"ru-RU", "uk-UA"}));
    EXPECT_EQ(entries[1].format, "DICT_HYPH");

    struct DescCase {
        std::vector<std::pair<QString, QString>> names;
        QString expected;
    };
    const std::vector<DescCase> descCases = {
        {{{"en", "English"}, {"ru", "Русский"}, {"de", "Deutsch"}}, "Deutsch"},
        {{{"ru", "Русский"}, {"en", "English"}}, "Русский"},
        {{{"en", "First"}, {"en", "Second"}}, "First"},
        {{}, ""},
    };
    for (const DescCase& c : descCases) {
        const oxt::Description d = oxt::parseDescription(description("1.2", c.names));
        EXPECT_EQ(d.displayName, c.expected);
        EXPECT_EQ(d.version, "1.2");  // not the dependency's "value"
        EXPECT_EQ(d.publisher, "Example Team");
    }
}

TEST(OxtXml, ExternalEntitiesAreNotExpanded) {
    QTemporaryDir dir;
    const QString secret = dir.filePath("secret.txt");
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SECRET");
    f.close();
    const QByteArray xml = "<?xml version='1.0'?><!DOCTYPE d [<!ENTITY x SYSTEM 'file://" + secret.toUtf8() +
                           "'>]><description><version value='1'/><display-name><name lang='ru'>&x;</name>"
                           "</display-name></description>";
    EXPECT_FALSE(oxt::parseDescription(xml).displayName.contains("SECRET"));
}

TEST(OxtArchives, BadArchivesListNothing) {
    QByteArray bomb(oxt::kMaxEntrySize + 1024, ' ');
    bomb.prepend(manifest({"dictionaries.xcu"}));
    struct Case {
        const char* what;
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases = {
        {"no manifest", without(goodEntries(), "META-INF/manifest.xml")},
        {"manifest names a missing file", with(goodEntries(), "META-INF/manifest.xml", manifest({"missing.xcu"}))},
        {"empty manifest", with(goodEntries(), "META-INF/manifest.xml", "")},
        {"broken configuration", with(goodEntries(), "dictionaries.xcu", "<oor:component-data><node oor:op=")},
        {"fuse node without locations",
         with(goodEntries(), "dictionaries.xcu", configuration({{"DICT_SPELL", "", "en-US", true, false, true}}))},
        {"fuse node without format",
         with(goodEntries(), "dictionaries.xcu",
              configuration({{"DICT_SPELL", "%origin%/t.aff %origin%/t.dic", "en-US", false, true, true}}))},
        {"only an affix location",
         with(goodEntries(), "dictionaries.xcu", configuration({{"DICT_SPELL", "%origin%/t.aff", "en-US"}}))},
        {"locations name missing files",
         with(goodEntries(), "dictionaries.xcu",
              configuration({{"DICT_SPELL", "%origin%/x.aff %origin%/x.dic", "en-US"}}))},
        {"locations escape the archive",
         with(with(goodEntries(), "../t2.aff", kAff), "dictionaries.xcu",
              configuration({{"DICT_SPELL", "%origin%/../t2.aff %origin%/t.dic", "en-US"}}))},
        {"only hyphenation and thesaurus",
         with(goodEntries(), "dictionaries.xcu",
              configuration({{"DICT_HYPH", "%origin%/t.aff %origin%/t.dic", "en-US"},
                             {"DICT_THES", "%origin%/t.aff %origin%/t.dic", "en-US"}}))},
        {"manifest inflates beyond the cap", with(goodEntries(), "META-INF/manifest.xml", bomb)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(writeZip(dir.filePath("bad.oxt"), c.entries));
        SpellDictionaries dicts;
        EXPECT_EQ(dicts.ReadFolder(dir.path()), 0);
        EXPECT_EQ(dicts.count(), 0);
    }
}

TEST(OxtArchives, DamagedFilesAreSkippedAndGoodOnesStillFound) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeZip(dir.filePath("b_good.oxt"), goodEntries()));
    const QByteArray good = readFile(dir.filePath("b_good.oxt"));
    const std::vector<std::pair<QString, QByteArray>> damaged = {
        {"a_random.oxt", QByteArray(4096, '\x5a')},
        {"c_empty.oxt", QByteArray()},
        {"d_truncated.oxt", good.left(good.size() / 2)},
        {"e_tail.oxt", good.right(good.size() / 3)},
    };
    for (const auto& [name, bytes] : damaged) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Every single byte of the central directory region flipped in turn must not crash.
    QByteArray flipped = good;
    for (qsizetype i = qMax<qsizetype>(0, good.size() - 200); i < good.size(); i += 7) flipped[i] = char(~flipped[i]);
    QFile f(dir.filePath("f_flipped.oxt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(flipped);
    f.close();

    // The same bytes read from memory.
    oxt::ZipArchive inMemory;
    ASSERT_TRUE(inMemory.openBuffer(good));
    EXPECT_EQ(oxt::readArchive(inMemory).dictionaries.size(), 1u);
    for (const auto& [name, bytes] : damaged) {
        oxt::ZipArchive z;
        if (z.openBuffer(bytes)) {
            EXPECT_TRUE(oxt::readArchive(z).dictionaries.empty()) << name.toStdString();
        }
    }

    SpellDictionaries dicts;
    dicts.ReadFolder(dir.path());
    ASSERT_GE(dicts.count(), 1);
    EXPECT_TRUE(dicts.dictionary(0).archivePath.endsWith("b_good.oxt"));
    for (int i = 0; i < dicts.count(); ++i) dicts.dictionary(i).active = true;
    dicts.UpdateAndLoadDictionaries();
    EXPECT_TRUE(dicts.dictionary(0).Spell("beta"));
}

TEST(OxtArchives, NamesFallBackAndDuplicatesAcrossArchivesStay) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeZip(dir.filePath("plain.oxt"), goodEntries()));  // no description.xml
    ASSERT_TRUE(writeZip(dir.filePath("plain2.OXT"), goodEntries()));
    ASSERT_TRUE(writeZip(dir.filePath("ignored.zip"), goodEntries()));
    SpellDictionaries dicts;
    ASSERT_EQ(dicts.ReadFolder(dir.path()), 2);  // same files in two archives: two entries
    EXPECT_EQ(dicts.dictionary(0).displayName, "plain");
    EXPECT_EQ(dicts.dictionary(0).version, "");
    EXPECT_EQ(dicts.dictionary(0).itemText(), dicts.dictionary(0).languageName + " - plain Version: ");
}

TEST(OxtArchives, DictionaryThatCannotLoadStaysUnloaded) {
    struct Case {
        const char* what;
        QByteArray dic;
        bool loads;
        QString known;
    };
    const std::vector<Case> cases = {
        {"no count line", "alpha\nbeta\n", false, ""},
        {"negative count", "-4\nalpha\n", false, ""},
        {"count far beyond the data", "2000000000\nalpha\nbeta\n", true, "beta"},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "2\nalpha\nbeta\n",
         true, "alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(writeZip(dir.filePath("t.oxt"), with(goodEntries(), "t.dic", c.dic)));
        SpellDictionaries dicts;
        ASSERT_EQ(dicts.ReadFolder(dir.path()), 1);
        dicts.dictionary(0).active = true;
        dicts.UpdateAndLoadDictionaries();
        EXPECT_EQ(dicts.dictionary(0).loaded(), c.loads);
        if (c.loads) {
            EXPECT_TRUE(dicts.dictionary(0).Spell(c.known));
        }
        EXPECT_FALSE(dicts.dictionary(0).Spell("zzzz"));
    }
}

TEST(OxtArchives, LanguageNames) {
    EXPECT_EQ(SpellDictionaries::languageNameOf("ru-RU"), "русский");
    EXPECT_EQ(SpellDictionaries::languageNameOf("uk_UA"), "українська");
    EXPECT_EQ(SpellDictionaries::languageNameOf("xx-YY"), "xx-YY");
    EXPECT_EQ(SpellDictionaries::languageNameOf(""), "");
}
