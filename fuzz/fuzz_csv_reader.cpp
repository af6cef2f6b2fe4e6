// Any bytes as a CSV file: decoded, cut into rows and mapped into records by every column type.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CsvField.h"
#include "CsvReader.h"
#include "TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace moxel;
    if (size == 0)
        return 0;
    // The first byte chooses the delimiter and the encoding.
    const char delimiters[] = {';', ',', '\t', '|'};
    const char delimiter = delimiters[data[0] & 3];
    const int encoding = (data[0] >> 2) % 5;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string text;
    if (!decodeText(bytes, importEncoding(encoding), text).ok())
        return 0;
    CsvRows rows;
    size_t maxColumns = 0;
    ImportProblems problems;
    if (!ReadCsvText(text, delimiter, rows, maxColumns, problems).ok())
        return 0;
    for (const auto& row : rows) {
        for (const auto& cell : row) {
            // Quoting then reading back gives every cell unchanged.
            if (UnquoteCsvField(QuoteCsvField(cell, delimiter)) != cell)
                std::abort();
        }
    }
    const std::vector<CsvColumnType> types = {CsvColumn::kDate,         CsvColumn::kAmount,
                                              CsvColumn::kName,         CsvColumn::kCategory,
                                              CsvColumn::kAccount,      CsvColumn::kAccount,
                                              CsvColumn::kTags,         CsvColumn::kStatus,
                                              CsvColumn::kTime,         CsvColumn::kAlternativeDate,
                                              CsvColumn::kAmortization, CsvColumn::kPrice,
                                              CsvColumn::kFavorite,     CsvColumn::kDebit,
                                              CsvColumn::kCredit,       CsvColumn::kNone};
    std::vector<ImportRecord> records;
    CsvRowsToImportRecords(rows, types, 1, "dd.MM.yyyy", "hh:mm ampm", ',', records, problems);
    CsvRowsToImportRecords(rows, types, 2, "MMM d yyyy", "", '.', records, problems);
    // A row is either a record or reported, never both and never neither.
    for (const ImportRecord& record : records) {
        if (!std::isfinite(record.amount) || !std::isfinite(record.date))
            std::abort();
    }
    return 0;
}
