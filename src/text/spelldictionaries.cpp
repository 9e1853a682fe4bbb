#include "spelldictionaries.h"

#include "cp1251.h"
#include "oxtarchive.h"

#include <QDir>
#include <QFile>

#include "fileio.h"
#include <optional>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>
#include <hunspell/hunspell.hxx>
#include <iconv.h>

// ---------------------------------------------------------------- DictEncoding

namespace {

// The iconv name of a SET value as affix files write it.
QByteArray iconvName(const QString& set) {
    QString s = set.trimmed().toUpper();
    if (s.startsWith(QLatin1String("ISO8859"))) s.insert(3, u'-');  // ISO8859-5 -> ISO-8859-5
    if (s == QLatin1String("TIS620-2533")) s = QStringLiteral("TIS-620");
    return s.toLatin1();
}

bool runIconv(void* cd, const char* in, size_t inLen, std::string& out) {
    iconv(iconv_t(cd), nullptr, nullptr, nullptr, nullptr);
    out.assign(inLen * 4 + 4, '\0');
    char* src = const_cast<char*>(in);
    char* dst = out.data();
    size_t left = inLen, room = out.size();
    if (iconv(iconv_t(cd), &src, &left, &dst, &room) == size_t(-1)) return false;
    if (iconv(iconv_t(cd), nullptr, nullptr, &dst, &room) == size_t(-1)) return false;
    out.resize(out.size() - room);
    return true;
}

}  // namespace

DictEncoding::DictEncoding(const QString& setName) : name_(setName.trimmed()) {
    const QString up = name_.toUpper();
    if (up.isEmpty() || up == QLatin1String("UTF-8") || up == QLatin1String("UTF8")) {
        kind_ = Kind::Utf8;
    } else if (up == QLatin1String("MICROSOFT-CP1251") || up == QLatin1String("CP1251") ||
               up == QLatin1String("WINDOWS-1251")) {
        kind_ = Kind::Cp1251;
    } else {
        const QByteArray n = iconvName(name_);
        iconv_t to = iconv_open(n.constData(), "UTF-8");
        iconv_t from = iconv_open("UTF-8", n.constData());
        if (to != iconv_t(-1) && from != iconv_t(-1)) {
            toDict_ = to;
            fromDict_ = from;
            kind_ = Kind::Iconv;
        } else {
            if (to != iconv_t(-1)) iconv_close(to);
            if (from != iconv_t(-1)) iconv_close(from);
        }
    }
}

DictEncoding::~DictEncoding() {
    if (toDict_) iconv_close(iconv_t(toDict_));
    if (fromDict_) iconv_close(iconv_t(fromDict_));
}

bool DictEncoding::encode(const QString& text, std::string& out) const {
    switch (kind_) {
    case Kind::Utf8: out = text.toStdString(); return true;
    case Kind::Cp1251:
        out.clear();
        out.reserve(size_t(text.size()));
        for (QChar c : text) {
            const int b = cp1251::fromUnicode(c.unicode());
            if (b < 0) return false;
            out.push_back(char(b));
        }
        return true;
    case Kind::Iconv: {
        const QByteArray utf8 = text.toUtf8();
        return runIconv(toDict_, utf8.constData(), size_t(utf8.size()), out);
    }
    case Kind::Invalid: break;
    }
    return false;
}

QString DictEncoding::decode(const std::string& bytes) const {
    switch (kind_) {
    case Kind::Utf8: return QString::fromStdString(bytes);
    case Kind::Cp1251: return cp1251::decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    case Kind::Iconv: {
        std::string utf8;
        if (!runIconv(fromDict_, bytes.data(), bytes.size(), utf8)) return {};
        return QString::fromStdString(utf8);
    }
    case Kind::Invalid: break;
    }
    return {};
}

// ------------------------------------------------------------- SpellDictionary

namespace {

// Hunspell sizes its hash table from the word count on the first line of a
// .dic file. The count is replaced by the number of lines when it claims more,
// so a forged header cannot make it allocate gigabytes. Empty on a bad header.
std::optional<QByteArray> sanitizeDic(const QByteArray& dic) {
    qsizetype start = dic.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype eol = dic.indexOf('\n', start);
    if (eol < 0) eol = dic.size();
    const QByteArray header = dic.mid(start, eol - start).trimmed();
    bool ok = false;
    const qlonglong claimed = header.toLongLong(&ok);
    if (!ok || claimed <= 0) return std::nullopt;
    const qlonglong lines = dic.count('\n') + 1;
    if (claimed <= lines) return dic;
    QByteArray out = dic.left(start);
    out += QByteArray::number(lines);
    out += dic.mid(eol);
    return out;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

SpellDictionary::~SpellDictionary() = default;

QString SpellDictionary::itemText() const {
    return QStringLiteral("%1 - %2 Version: %3").arg(languageName, displayName, version);
}

QString SpellDictionary::encoding() const { return encoding_ ? encoding_->name() : QString(); }

bool SpellDictionary::load() {
    if (loaded()) return true;
    QByteArray aff, dic;
    if (!archivePath.isEmpty()) {
        oxt::ZipArchive zip;
        if (!zip.open(archivePath)) return false;
        auto a = zip.read(affPath);
        auto d = zip.read(dicPath);
        if (!a || !d) return false;
        aff = std::move(*a);
        dic = std::move(*d);
    } else {
        if (!fileio::readWholeFile(affPath, aff, oxt::kMaxEntrySize) ||
            !fileio::readWholeFile(dicPath, dic, oxt::kMaxEntrySize))
            return false;
    }
    if (aff.isEmpty()) return false;
    const auto cleanDic = sanitizeDic(dic);
    if (!cleanDic) return false;

    // Hunspell reads both files completely in its constructor; the copies are
    // written under fixed names in a private folder that is removed afterwards.
    QTemporaryDir tmp;
    if (!tmp.isValid()) return false;
    const QString affFile = tmp.filePath(QStringLiteral("dict.aff"));
    const QString dicFile = tmp.filePath(QStringLiteral("dict.dic"));
    if (!writeFile(affFile, aff) || !writeFile(dicFile, *cleanDic)) return false;
    auto h = std::make_unique<Hunspell>(QFile::encodeName(affFile).constData(), QFile::encodeName(dicFile).constData());
    auto enc = std::make_unique<DictEncoding>(QString::fromStdString(h->get_dict_encoding()));
    if (!enc->isValid()) return false;
    hunspell_ = std::move(h);
    encoding_ = std::move(enc);
    return true;
}

void SpellDictionary::unload() {
    hunspell_.reset();
    encoding_.reset();
}

bool SpellDictionary::Spell(const QString& word) const {
    if (!hunspell_) return false;
    std::string w;
    if (!encoding_->encode(word, w)) return false;
    return hunspell_->spell(w);
}

void SpellDictionary::Suggest(const QString& word, QStringList& list) const {
    if (!hunspell_) return;
    std::string w;
    if (!encoding_->encode(word, w)) return;
    for (const std::string& s : hunspell_->suggest(w)) list << encoding_->decode(s);
}

// ----------------------------------------------------------- SpellDictionaries

SpellDictionaries::SpellDictionaries() = default;
SpellDictionaries::~SpellDictionaries() = default;

QString SpellDictionaries::languageNameOf(const QString& locale) {
    QString code = locale.trimmed();
    code.replace(u'-', u'_');
    const QLocale l(code);
    if (code.isEmpty() || l.language() == QLocale::C || l.language() == QLocale::AnyLanguage) return locale;
    QString name = l.nativeLanguageName();
    if (name.isEmpty()) name = QLocale::languageToString(l.language());
    return name;
}

int SpellDictionaries::ReadFolder(const QString& folder) {
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("*.oxt")}, QDir::Files | QDir::Readable, QDir::Name);
    int added = 0;
    for (const QString& file : files) {
        const QString path = dir.filePath(file);
        oxt::ZipArchive zip;
        if (!zip.open(path)) continue;
        const oxt::ArchiveInfo info = oxt::readArchive(zip);
        for (const oxt::SpellEntry& e : info.dictionaries) {
            auto d = std::make_unique<SpellDictionary>();
            d->locale = e.locale;
            d->languageName = languageNameOf(e.locale);
            d->displayName = info.description.displayName;
            if (d->displayName.isEmpty()) d->displayName = QFileInfo(file).completeBaseName();
            d->version = info.description.version;
            d->identifier = info.description.identifier;
            d->publisher = info.description.publisher;
            d->archivePath = path;
            d->affPath = e.affPath;
            d->dicPath = e.dicPath;
            dicts_.push_back(std::move(d));
            ++added;
        }
    }
    return added;
}

int SpellDictionaries::ReadSystemFolder(const QString& folder) {
    const QDir dir(folder);
    const QFileInfoList affs = dir.entryInfoList({QStringLiteral("*.aff")}, QDir::Files | QDir::Readable, QDir::Name);
    QSet<QString> seen;
    int added = 0;
    for (const QFileInfo& aff : affs) {
        const QFileInfo dic(dir.filePath(aff.completeBaseName() + QStringLiteral(".dic")));
        if (!dic.isFile() || !dic.isReadable()) continue;
        // Debian links several names to one file: list each pair once.
        const QString key = aff.canonicalFilePath() + u'\n' + dic.canonicalFilePath();
        if (seen.contains(key)) continue;
        seen.insert(key);
        auto d = std::make_unique<SpellDictionary>();
        d->locale = aff.completeBaseName();
        d->languageName = languageNameOf(d->locale);
        d->displayName = aff.completeBaseName();
        d->affPath = aff.filePath();
        d->dicPath = dic.filePath();
        dicts_.push_back(std::move(d));
        ++added;
    }
    return added;
}

void SpellDictionaries::UpdateAndLoadDictionaries() {
    for (auto& d : dicts_) {
        if (d->active && !d->loaded())
            d->load();
        else if (!d->active && d->loaded())
            d->unload();
    }
}
