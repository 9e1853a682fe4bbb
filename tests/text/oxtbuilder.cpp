#include "oxtbuilder.h"

#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace oxtbuilder {

bool writeZip(const QString& path, const std::vector<Entry>& entries) {
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const Entry& e : entries) {
        zip_source_t* src = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t index =
            src ? zip_file_add(z, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            if (src) zip_source_free(src);
            zip_discard(z);
            return false;
        }
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    return zip_close(z) == 0;
}

QByteArray manifest(const QStringList& configFiles, const QStringList& otherFiles) {
    QByteArray x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE manifest:manifest PUBLIC \"-//OpenOffice.org//DTD Manifest 1.0//EN\" \"Manifest.dtd\">\n"
        "<manifest:manifest xmlns:manifest=\"http://openoffice.org/2001/manifest\">\n";
    for (const QString& f : otherFiles)
        x += "  <manifest:file-entry manifest:media-type=\"application/vnd.sun.star.package-bundle-description\" "
             "manifest:full-path=\"" +
             f.toUtf8() + "\"/>\n";
    for (const QString& f : configFiles)
        x += "  <manifest:file-entry manifest:media-type=\"application/vnd.sun.star.configuration-data\" "
             "manifest:full-path=\"" +
             f.toUtf8() + "\"/>\n";
    x += "</manifest:manifest>\n";
    return x;
}

QByteArray configuration(const std::vector<Dict>& dicts) {
    QByteArray x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:component-data xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" oor:name=\"Linguistic\" oor:package=\"org.openoffice.Office\">\n"
        " <node oor:name=\"ServiceManager\">\n  <node oor:name=\"Dictionaries\">\n";
    int i = 0;
    for (const Dict& d : dicts) {
        x += "   <node oor:name=\"Dict" + QByteArray::number(i++) + "\" oor:op=\"fuse\">\n";
        if (d.withLocations)
            x += "    <prop oor:name=\"Locations\" oor:type=\"oor:string-list\">\n"
                 "     <value><!-- files -->" +
                 d.locations.toUtf8() + "</value>\n    </prop>\n";
        if (d.withFormat)
            x += "    <prop oor:name=\"Format\" oor:type=\"xs:string\">\n     <value>" + d.format.toUtf8() +
                 "</value>\n    </prop>\n";
        if (d.withLocales)
            x += "    <prop oor:name=\"Locales\" oor:type=\"oor:string-list\">\n     <value>" + d.locales.toUtf8() +
                 "</value>\n    </prop>\n";
        x += "   </node>\n";
    }
    x += "  </node>\n </node>\n</oor:component-data>\n";
    return x;
}

QByteArray description(const QString& version, const std::vector<std::pair<QString, QString>>& names) {
    QByteArray x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<description xmlns=\"http://openoffice.org/extensions/description/2006\" "
        "xmlns:d=\"http://openoffice.org/extensions/description/2006\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
        "  <identifier value=\"org.example.dict\"/>\n"
        "  <version value=\"" +
        version.toUtf8() +
        "\"/>\n"
        "  <dependencies><d:OpenOffice.org-minimal-version value=\"3.0\" d:name=\"OpenOffice.org "
        "3.0\"/></dependencies>\n"
        "  <publisher><name xlink:href=\"https://example.org\" lang=\"en\">Example Team</name></publisher>\n"
        "  <display-name>\n";
    for (const auto& [lang, name] : names)
        x += "    <name lang=\"" + lang.toUtf8() + "\">" + name.toUtf8() + "</name>\n";
    x += "  </display-name>\n</description>\n";
    return x;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeDictionaryOxt(const QString& path, const QString& affFile, const QString& dicFile, const QString& locale,
                        const QString& version, const QString& name) {
    const QString aff = QFileInfo(affFile).fileName(), dic = QFileInfo(dicFile).fileName();
    return writeZip(
        path, {
                  {"META-INF/manifest.xml", manifest({"dictionaries.xcu"})},
                  {"dictionaries.xcu", configuration({{"DICT_SPELL", "%origin%/" + aff + " %origin%/" + dic, locale}})},
                  {"description.xml", description(version, {{"en", name}})},
                  {aff, readFile(affFile)},
                  {dic, readFile(dicFile)},
              });
}

}  // namespace oxtbuilder
