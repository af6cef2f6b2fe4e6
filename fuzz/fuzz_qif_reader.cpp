// Any bytes as a QIF file, category lists made as pending categories of an open database.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "QifReader.h"
#include "TextCodec.h"
#include "accounts/Categories.h"
#include "book/DataBase.h"
#include "transactions/Import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace moxel;
    static DataBase* db = [] {
        auto* d = new DataBase(nullptr);
        std::istringstream none;
        d->open(none, 0, "Administrator", "", "");
        return d;
    }();
    std::string text;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!decodeText(bytes, TextEncoding::kAuto, text).ok())
        return 0;
    std::vector<ImportRecord> records;
    ImportProblems problems;
    ParseQifText(text, size % 2 ? "MM/dd/yyyy" : "dd.MM.yy", size % 3 ? '.' : ',', records,
                 db->importer.get(), problems);
    // Every split comes in whole, once, in the order of the file.
    int64_t last = 0;
    for (const ImportRecord& record : records) {
        if (record.splitLines.empty())
            continue;
        if (record.splitGroup <= last)
            std::abort();
        last = record.splitGroup;
    }
    db->importer->discard();
    return 0;
}
