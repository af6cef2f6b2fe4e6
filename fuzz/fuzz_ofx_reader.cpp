// Any bytes as an OFX file, padding dropped and decoded as its header says.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "OfxReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace moxel;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<ImportRecord> records;
    ImportProblems problems;
    ParseOfxBytes(std::move(bytes), size % 2 ? '.' : ',', 0, records, problems);
    for (const ImportRecord& record : records) {
        if (!std::isfinite(record.amount))
            std::abort();
    }
    return 0;
}
