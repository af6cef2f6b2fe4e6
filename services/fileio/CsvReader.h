#pragma once

// The CSV import in two steps: a delimited text file into a table of cell texts (shown as the
// dialog's preview, where the user gives each column a type), then the rows into import records
// by those column types.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"
#include "ImportRecord.h"
#include "transactions/ImportProblem.h"

namespace moxel {

// What a column of an imported CSV file holds (the codes profiles store).
using CsvColumnType = int32_t;
namespace CsvColumn {
constexpr CsvColumnType kNone = -1;
constexpr CsvColumnType kName = 0;
constexpr CsvColumnType kComment = 1;
constexpr CsvColumnType kDate = 2;
constexpr CsvColumnType kAmount = 3;
constexpr CsvColumnType kCategory = 4;
constexpr CsvColumnType kFamilyMember = 5;
constexpr CsvColumnType kPayee = 6;
constexpr CsvColumnType kProject = 7;
constexpr CsvColumnType kTags = 8;
constexpr CsvColumnType kAccount = 9;
constexpr CsvColumnType kWithdrawAccount = 10;
constexpr CsvColumnType kTargetAccount = 11;
constexpr CsvColumnType kDebit = 12;
constexpr CsvColumnType kCredit = 13;
constexpr CsvColumnType kPrice = 14;
constexpr CsvColumnType kQuantity = 15;
constexpr CsvColumnType kTax = 17;
constexpr CsvColumnType kAmountWithoutTax = 18;
constexpr CsvColumnType kCustomField1 = 19;
constexpr CsvColumnType kFavorite = 20;
constexpr CsvColumnType kCustomField2 = 21;
constexpr CsvColumnType kStatus = 22;
constexpr CsvColumnType kTime = 24;
constexpr CsvColumnType kAlternativeDate = 34;
constexpr CsvColumnType kAmortization = 35;
}  // namespace CsvColumn

// Rows of cells; rows may differ in length.
using CsvRows = std::vector<std::vector<std::string>>;

// Reads the file in the encoding (the import list: 0 automatic ... 4 UTF-8) and cuts it into
// RFC 4180 fields: a field that starts with a double quote runs to the matching closing quote
// (delimiters, CR and LF included; doubled quotes give one); records end at CR LF, LF or CR;
// an empty line gives no row. A quote that is not closed within kMaxCsvFieldLines lines, or not
// at all, is a stray one: the row where it opened is reported in `problems` (by its line of the
// file) and left out, and the lines after it are read as rows of their own. `maxColumns`
// receives the length of the longest row. On any failure `rows` and `problems` are left as they
// were.
// REQUIRES: the delimiter is an ASCII character other than a double quote, CR or LF.
FileStatus ReadCsvFile(const std::string& path, char delimiter, int encoding, CsvRows& rows,
                       size_t& maxColumns, ImportProblems& problems);
// The same for text already decoded.
FileStatus ReadCsvText(std::string_view text, char delimiter, CsvRows& rows, size_t& maxColumns,
                       ImportProblems& problems);

// One record per row from `firstRow` (1-based) on that has a non-empty cell in a typed column
// (or any cell in a Favorites or Status column). A row without a date takes the date of the
// nearest dated row before it, today before the first. A row with a date, time or number that
// does not read gives no record: it is reported in `problems` with its row number. False,
// leaving `records` and `problems` as they were, when there are no rows or no column types.
// `progress` counts the rows done; its stop ends the mapping with the records as far as it came.
bool CsvRowsToImportRecords(const CsvRows& rows, const std::vector<CsvColumnType>& columnTypes,
                            int firstRow, std::string_view datePattern,
                            std::string_view timePattern, char decimalSeparator,
                            std::vector<ImportRecord>& records, ImportProblems& problems,
                            const ConversionProgress& progress = {});

}  // namespace moxel
