// Any bytes as an OFX file, decoded as its header says.
#include <cstdint>
#include <string>

#include "OfxReader.h"
#include "TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace moxel;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string text;
    if (!decodeText(bytes, TextEncoding::kAuto, text, ofxHeaderCharset(bytes)).ok())
        return 0;
    std::vector<ImportRecord> records;
    ParseOfxText(text, size % 2 ? '.' : ',', records);
    return 0;
}
