// Any bytes as a language file: read, written and read again, which must give the same texts.
#include <cstdint>
#include <cstdlib>

#include "LanguageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const LanguageFile::TextMap texts = LanguageFile::parse(bytes);
    // What the reader gives is in caption form, which a written file keeps exactly.
    if (LanguageFile::parse(LanguageFile::encode(texts)) != texts) std::abort();
    return 0;
}
