#pragma once
// Builds dictionary extension archives (.oxt) for tests and benchmarks.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace oxtbuilder {

struct Entry {
    QString name;
    QByteArray data;
};

// Writes a ZIP archive with the entries (deflated). False on failure.
bool writeZip(const QString& path, const std::vector<Entry>& entries);

// META-INF/manifest.xml naming the configuration files (with a DOCTYPE, as real
// manifests have).
QByteArray manifest(const QStringList& configFiles, const QStringList& otherFiles = {});

struct Dict {
    QString format = QStringLiteral("DICT_SPELL");
    QString locations;  // e.g. "%origin%/ru_RU.aff %origin%/ru_RU.dic"
    QString locales;    // e.g. "ru-RU"
    bool withFormat = true, withLocations = true, withLocales = true;
};
QByteArray configuration(const std::vector<Dict>& dicts);

// description.xml with a version and display names given as (lang, name).
QByteArray description(const QString& version, const std::vector<std::pair<QString, QString>>& names);

QByteArray readFile(const QString& path);

// A full archive holding one spelling dictionary from affix/dictionary files.
bool writeDictionaryOxt(const QString& path, const QString& affFile, const QString& dicFile, const QString& locale,
                        const QString& version, const QString& name);

}  // namespace oxtbuilder
