#pragma once

// The transactions of a QIF file into import records, in file order. A split transaction gives
// one record per split line, the lines of one transaction sharing a splitGroup number that
// counts up from 1 through the file. Category lists are not returned as records: each category
// they name is found or made at once (as a pending category of the import). Account lists,
// investment and security sections and unknown sections are skipped. A category or transfer
// may carry a QIF class after "/" ("LFood/Home", "L[Savings]/Home"): the class goes into the
// record's project.

#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"
#include "ImportRecord.h"
#include "transactions/ImportProblem.h"

namespace moxel {

class Import;

// The marker name of the record that holds a file's opening balance.
constexpr std::string_view kQifOpeningBalance = "<OPENING_BALANCE>";

// Reads the file in the encoding (the import list), dates by the pattern, amounts with the
// decimal separator. A transaction whose date or an amount does not read gives no record, none
// of its split lines either: it is reported in `problems` by the line where it began. So is a
// transaction the end of the file cuts off, unless all of it is there but its "^" (a date, a
// total and, for a split, lines that add up to the total). On any failure `records` and
// `problems` are left as they were and no category is made: a file whose only transactions are
// investment records is refused.
FileStatus ParseQifFile(const std::string& path, std::string_view datePattern,
                        char decimalSeparator, int encoding, std::vector<ImportRecord>& records,
                        Import* importer, ImportProblems& problems);
// The same for text already decoded. `importer` may be null: category lists are then skipped.
FileStatus ParseQifText(std::string_view text, std::string_view datePattern, char decimalSeparator,
                        std::vector<ImportRecord>& records, Import* importer,
                        ImportProblems& problems);

}  // namespace moxel
