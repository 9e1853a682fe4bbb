#include "oxtarchive.h"

#include <QFile>

#include "fileio.h"
#include <QSet>
#include <QXmlStreamReader>
#include <zip.h>

namespace oxt {

namespace {

QStringView localName(QStringView qualified) {
    const qsizetype colon = qualified.lastIndexOf(u':');
    return colon < 0 ? qualified : qualified.mid(colon + 1);
}

// Attribute by local name (prefixes are not resolved: files in the wild use
// undeclared or unusual prefixes).
QString attr(const QXmlStreamReader& r, QStringView name) {
    for (const QXmlStreamAttribute& a : r.attributes())
        if (localName(a.qualifiedName()) == name) return a.value().toString();
    return {};
}

void prepare(QXmlStreamReader& r) {
    // Prefixes are matched by hand; DTDs are never fetched by the reader.
    r.setNamespaceProcessing(false);
}

}  // namespace

ZipArchive::~ZipArchive() { close(); }

void ZipArchive::close() {
    if (zip_) zip_discard(zip_);
    zip_ = nullptr;
    buffer_.clear();
}

bool ZipArchive::openBuffer(const QByteArray& bytes) {
    close();
    buffer_ = bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(buffer_.constData(), zip_uint64_t(buffer_.size()), 0, &error);
    if (src) {
        zip_ = zip_open_from_source(src, ZIP_RDONLY, &error);
        if (!zip_) zip_source_free(src);
    }
    zip_error_fini(&error);
    if (!zip_) buffer_.clear();
    return zip_ != nullptr;
}

bool ZipArchive::open(const QString& path) {
    close();
    // Read through the shared reader: regular files only, never blocking on
    // a FIFO or a device that happens to be named *.oxt.
    QByteArray bytes;
    if (!fileio::readWholeFile(path, bytes, kMaxArchiveSize)) return false;
    return openBuffer(bytes);
}

qint64 ZipArchive::find(const QString& name) const {
    if (!zip_ || name.isEmpty()) return -1;
    const QByteArray utf8 = name.toUtf8();
    zip_int64_t i = zip_name_locate(zip_, utf8.constData(), 0);
    if (i < 0) i = zip_name_locate(zip_, utf8.constData(), ZIP_FL_NOCASE);
    return i;
}

std::optional<QByteArray> ZipArchive::read(const QString& name, qint64 maxSize) const {
    const qint64 index = find(name);
    if (index < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, zip_uint64_t(index), 0, &st) != 0) return std::nullopt;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxSize)) return std::nullopt;
    zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
    if (!f) return std::nullopt;
    QByteArray out;
    // The stored size is only a hint: the data itself is never trusted beyond maxSize.
    if (st.valid & ZIP_STAT_SIZE) out.reserve(qsizetype(st.size));
    char buf[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(f, buf, sizeof buf);
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (out.size() + got > maxSize) {
            ok = false;
            break;
        }
        out.append(buf, qsizetype(got));
    }
    if (zip_fclose(f) != 0) ok = false;
    if (!ok) return std::nullopt;
    return out;
}

QString archivePath(const QString& raw) {
    QString p = raw.trimmed();
    p.replace(u'\\', u'/');
    p.remove(QStringLiteral("%origin%/"), Qt::CaseInsensitive);
    p.remove(QStringLiteral("%origin%"), Qt::CaseInsensitive);
    while (p.startsWith(u'/') || p.startsWith(QLatin1String("./"))) p.remove(0, p[0] == u'/' ? 1 : 2);
    if (p.isEmpty() || (p.size() >= 2 && p[1] == u':')) return {};
    const QStringList parts = p.split(u'/');
    for (const QString& part : parts)
        if (part == QLatin1String("..")) return {};
    return p;
}

QStringList parseManifest(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    prepare(r);
    QStringList config;
    QString first;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        const QString path = attr(r, u"full-path");
        if (path.isEmpty()) continue;
        if (first.isEmpty()) first = path;
        if (attr(r, u"media-type") == QLatin1String("application/vnd.sun.star.configuration-data")) config << path;
    }
    if (config.isEmpty() && !first.isEmpty()) config << first;
    return config;
}

std::vector<ConfigEntry> parseConfiguration(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    prepare(r);
    std::vector<ConfigEntry> out;
    // Depths of the open fuse nodes and the prop being read; a fuse node is
    // complete when its end tag is seen.
    struct Open {
        int depth;
        ConfigEntry entry;
    };
    std::vector<Open> fuse;
    std::vector<QString> props;  // oor:name of every open element's parent chain
    int depth = 0;
    QString valueText;
    bool inValue = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = localName(r.qualifiedName());
            if (name == u"node" && attr(r, u"op") == QLatin1String("fuse")) fuse.push_back({depth, {}});
            props.push_back(attr(r, u"name").toLower());
            if (name == u"value") {
                inValue = true;
                valueText.clear();
            }
        } else if (t == QXmlStreamReader::Characters) {
            if (inValue) valueText += r.text();
        } else if (t == QXmlStreamReader::EndElement) {
            const QStringView name = localName(r.qualifiedName());
            if (name == u"value" && inValue && !fuse.empty() && props.size() >= 2) {
                inValue = false;
                const QString& owner = props[props.size() - 2];
                const QStringList items = valueText.simplified().split(u' ', Qt::SkipEmptyParts);
                ConfigEntry& e = fuse.back().entry;
                if (owner == QLatin1String("format"))
                    e.format = valueText.trimmed();
                else if (owner == QLatin1String("locations"))
                    e.locations += items;
                else if (owner == QLatin1String("locales"))
                    e.locales += items;
            }
            inValue = false;
            if (!fuse.empty() && fuse.back().depth == depth) {
                out.push_back(std::move(fuse.back().entry));
                fuse.pop_back();
            }
            if (!props.empty()) props.pop_back();
            --depth;
        }
    }
    return out;
}

Description parseDescription(const QByteArray& xml) {
    QXmlStreamReader r(xml);
    prepare(r);
    Description d;
    int depth = 0;
    bool inDisplayName = false, inPublisher = false;
    bool haveVersion = false, haveId = false;
    QString firstName, lastOther;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = localName(r.qualifiedName());
            if (depth == 2) {
                if (name == u"version" && !haveVersion) {
                    d.version = attr(r, u"value");
                    haveVersion = true;
                } else if (name == u"identifier" && !haveId) {
                    d.identifier = attr(r, u"value");
                    haveId = true;
                } else if (name == u"display-name") {
                    inDisplayName = true;
                } else if (name == u"publisher") {
                    inPublisher = true;
                }
            } else if (depth == 3 && name == u"name" && (inDisplayName || inPublisher)) {
                const QString lang = attr(r, u"lang");
                const bool display = inDisplayName;
                const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                --depth;  // readElementText consumed the end tag
                if (display) {
                    if (firstName.isNull()) firstName = text;
                    if (lang != QLatin1String("en")) lastOther = text;
                } else if (d.publisher.isEmpty()) {
                    d.publisher = text;
                }
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (depth == 2) inDisplayName = inPublisher = false;
            --depth;
        }
    }
    d.displayName = !lastOther.isNull() ? lastOther : firstName;
    return d;
}

ArchiveInfo readArchive(const ZipArchive& archive) {
    ArchiveInfo info;
    if (!archive.isOpen()) return info;
    const auto manifest = archive.read(QStringLiteral("META-INF/manifest.xml"));
    if (!manifest) return info;
    QSet<QString> seen;
    for (const QString& configName : parseManifest(*manifest)) {
        const QString path = archivePath(configName);
        if (path.isEmpty()) continue;
        const auto config = archive.read(path);
        if (!config) continue;
        for (const ConfigEntry& e : parseConfiguration(*config)) {
            if (e.format != QLatin1String("DICT_SPELL")) continue;
            QString aff, dic;
            for (const QString& loc : e.locations) {
                const QString p = archivePath(loc);
                if (p.endsWith(QLatin1String(".aff"), Qt::CaseInsensitive) && aff.isEmpty())
                    aff = p;
                else if (p.endsWith(QLatin1String(".dic"), Qt::CaseInsensitive) && dic.isEmpty())
                    dic = p;
            }
            if (aff.isEmpty() || dic.isEmpty() || !archive.contains(aff) || !archive.contains(dic)) continue;
            const QString key = aff.toLower() + u'\n' + dic.toLower();
            if (seen.contains(key)) continue;
            seen.insert(key);
            info.dictionaries.push_back({aff, dic, e.locales.value(0)});
        }
    }
    if (const auto desc = archive.read(QStringLiteral("description.xml"))) {
        info.description = parseDescription(*desc);
        info.hasDescription = true;
    }
    return info;
}

}  // namespace oxt
