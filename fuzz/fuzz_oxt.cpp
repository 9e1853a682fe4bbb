// Any bytes as an .oxt archive, and as each of its XML files.
#include "oxtarchive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    oxt::ZipArchive zip;
    if (zip.openBuffer(bytes)) oxt::readArchive(zip);
    oxt::parseManifest(bytes);
    oxt::parseConfiguration(bytes);
    oxt::parseDescription(bytes);
    oxt::archivePath(QString::fromUtf8(bytes));
    return 0;
}
