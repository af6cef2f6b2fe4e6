#pragma once

// The transactions of a QIF file into import records, in file order. A split transaction gives
// one record that holds its lines (ImportRecord::splitLines), numbered by splitGroup from 1
// through the file. Category lists are not returned as records: each category they name is found
// or made (as a pending category of the import) once the file is read to its end. Account lists,
// investment and security sections and unknown sections are skipped. A category or transfer may
// carry a QIF class after "/" ("LFood/Home", "L[Savings]/Home"): the class goes into the
// record's project (a split line's project).
//
// A file may hold at most kMaxImportRecords records, each split line and each category of a
// category list counted as one; a file with more is refused before any record is made.

#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"
#include "ImportRecord.h"
#include "ReadProgress.h"
#include "transactions/ImportProblem.h"

namespace moxel {

class Import;

// The marker name of the record that holds a file's opening balance.
constexpr std::string_view kQifOpeningBalance = "<OPENING_BALANCE>";

// What a QIF file holds, read without touching the books.
struct QifFileContent {
    std::vector<ImportRecord> records;
    ImportProblems problems;
    std::vector<std::string> categoryNames;  // of its category lists, in file order
};

// Reads the file in the encoding (the import list), dates by the pattern, amounts with the
// decimal separator. A transaction whose date or an amount does not read gives no record: it is
// reported in `problems` by the line where it began. So is a transaction the end of the file
// cuts off, unless all of it is there but its "^" (a date, a total and, for a split, lines that
// add up to the total). On any failure `content` is left empty: a file whose only transactions
// are investment records is refused. May run on any thread; `progress`, when given, is told how
// far the reading has come and may stop it.
FileStatus ReadQifFile(const std::string& path, std::string_view datePattern, char decimalSeparator,
                       int encoding, QifFileContent& content, ReadProgress* progress = nullptr);
// The same for text already decoded.
FileStatus ReadQifText(std::string_view text, std::string_view datePattern, char decimalSeparator,
                       QifFileContent& content, ReadProgress* progress = nullptr);
// Finds or makes each category the category lists named, as pending categories of the import.
// It changes the books' pending entries: only while nothing else reads or changes the books (the
// window's thread, or a worker the windows wait for).
void MakeQifCategories(Import& importer, const std::vector<std::string>& names);

// Reading and making the categories in one: on any failure `records` and `problems` are left as
// they were and no category is made. `importer` may be null: category lists are then skipped.
FileStatus ParseQifFile(const std::string& path, std::string_view datePattern,
                        char decimalSeparator, int encoding, std::vector<ImportRecord>& records,
                        Import* importer, ImportProblems& problems);
FileStatus ParseQifText(std::string_view text, std::string_view datePattern, char decimalSeparator,
                        std::vector<ImportRecord>& records, Import* importer,
                        ImportProblems& problems);

}  // namespace moxel
