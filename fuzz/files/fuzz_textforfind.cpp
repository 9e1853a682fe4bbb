// The search-word trailer read from the end of a container file.
#include "eprofile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const QString words =
            TEProFile::textForFindFromTail(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
        (void)buildSearchWords(words);
    } catch (const UserError&) {}
    return 0;
}
