#pragma once
// Reading office-suite extension archives (.oxt, ZIP) that carry spelling
// dictionaries: bounded entry reads and the three XML files that describe them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <optional>
#include <vector>

struct zip;

namespace oxt {

// No entry is inflated beyond this many bytes.
constexpr qint64 kMaxEntrySize = 64 * 1024 * 1024;
// The largest archive file open() reads.
constexpr qint64 kMaxArchiveSize = 256 * 1024 * 1024;

// A ZIP archive opened for reading.
class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool open(const QString& path);
    // Reads an archive held in memory (the bytes are kept by the object).
    bool openBuffer(const QByteArray& bytes);
    bool isOpen() const { return zip_ != nullptr; }
    // Index of the entry, matched exactly first and then ignoring case; -1 when absent.
    qint64 find(const QString& name) const;
    bool contains(const QString& name) const { return find(name) >= 0; }
    // The inflated bytes of the entry, or nothing when it is absent, damaged or
    // larger than maxSize.
    std::optional<QByteArray> read(const QString& name, qint64 maxSize = kMaxEntrySize) const;

private:
    void close();
    zip* zip_ = nullptr;
    QByteArray buffer_;
};

// An entry path as written in a manifest or configuration file, made relative
// to the archive root: backslashes become slashes, "%origin%/" (any case) and
// leading slashes go. Empty when the path leaves the archive ("..", drive letters).
QString archivePath(const QString& raw);

// Configuration files named by META-INF/manifest.xml: the entries of media type
// configuration-data, or the first full-path of the file when none has that type.
QStringList parseManifest(const QByteArray& xml);

// One dictionary declared by a configuration file ("fuse" node).
struct ConfigEntry {
    QString format;         // DICT_SPELL, DICT_HYPH, DICT_THES
    QStringList locations;  // raw values, split at blanks
    QStringList locales;
};
std::vector<ConfigEntry> parseConfiguration(const QByteArray& xml);

struct Description {
    QString version;
    QString identifier;
    QString displayName;  // the last name whose lang is not "en", else the first
    QString publisher;
};
Description parseDescription(const QByteArray& xml);

// A spelling dictionary found in an archive.
struct SpellEntry {
    QString affPath;  // entry names inside the archive
    QString dicPath;
    QString locale;  // first locale, e.g. "ru-RU"
};
struct ArchiveInfo {
    Description description;
    bool hasDescription = false;
    std::vector<SpellEntry> dictionaries;  // in declaration order, duplicates dropped
};
// Reads what an archive declares. Entries whose affix or dictionary file is not
// in the archive are left out. Never throws; a bad archive gives no dictionaries.
ArchiveInfo readArchive(const ZipArchive& archive);

}  // namespace oxt
