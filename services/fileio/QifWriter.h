#pragma once

// QIF files of one account's transactions, and the category list they may open with, in the
// form the QIF reader reads back: the same transactions, split lines included.
//
// file        := ["!Type:Cat" category*] ["!Type:CCard" opening record*]
// category    := "N" path, "E", "^"                    (every category, parents first)
// opening     := "D" date, "T" balance, "POpening balance", "CX", "L[" account "]", "^"
//                (the account's own opening balance when the export begins with it, else the
//                balance before the first record, on the export's first day)
// record      := "D" date, ["T" amount], ["C*" | "CX"], ["P" payee], ["N" number],
//                ["L[" account "]" | "L" category], ["M" description], "^"
// split       := "D" date, "T" total, ["N" number],
//                (["S[" account "]" | "S" category] ["E" description] "$" amount)*,
//                ["M" description], "^"
// Every line ends with CR LF; amounts have "." and at least two decimals.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FileStatus.h"
#include "TextCodec.h"
#include "base/DayTime.h"
#include "transactions/TransactionRow.h"

namespace moxel {

class DataBase;

// Appends, for every category below the parent (each once, parents before their children,
// siblings in the collection's order), "N" + its path joined by the separator, the type line and
// "^". A category whose path is empty adds no lines, but its children are listed.
void AppendQifCategoryList(std::vector<std::string>& lines, std::string_view separator,
                           std::string_view typeLine, DataBase& document, int64_t parentId);

struct QifExport {
    std::string datePattern = "MM/dd/yyyy";
    // The date of the opening-balance record: the first day of the exported interval (unless the
    // export begins with the account's own opening balance, which keeps its day).
    TDateTime openingDate = 0.0;
    int64_t accountId = 0;
    // Where "N" lines come from: 0 none, 1 the first custom text, 2 the second.
    int checkNumberSource = 0;
    bool writeCategories = true;
    bool writeTransactions = true;
};

// The lines of the file. The transactions are the account's, as the register query returns
// them (its balance and amount of the first one give the opening balance).
std::vector<std::string> QifFileLines(const std::vector<TransactionRow>& transactions,
                                      const QifExport& options, DataBase& document);

// Writes the lines in the encoding, replacing the file.
FileStatus WriteQifFile(const std::string& path, TextEncoding encoding,
                        const std::vector<TransactionRow>& transactions, const QifExport& options,
                        DataBase& document);

}  // namespace moxel
