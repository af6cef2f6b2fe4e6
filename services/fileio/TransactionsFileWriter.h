#pragma once

// Transactions as a delimited text table (the CSV and text export): a header row of column
// captions, then one row per transaction with one cell per chosen column (a field id: 9
// description, 93 id, 98 favourite, 400 date, 402 quantity, 403 amount, 404 price, 405 comment,
// 406 category, 407 family member, 408 tags, 409 accounts, 414 status, 415 loan, 419 payee,
// 421/422 source/destination amount, 423/424 source/destination account, 425 tax, 426 amount
// without tax, 427 project, 429 time, 623 version time, 625 amortization, 629 alternative date,
// 2059 links, 16007/16009 custom fields, 23012 balance; 1084 the currency codes of the accounts,
// which the amounts 421, 422, 404 and 425 are in, joined as 409 joins their names; any other id
// an empty cell).
// Every cell is quoted by QuoteCsvField; text cells that a spreadsheet would run as a formula
// get a leading "'". Money has at least the currency's decimals, quantities all their digits.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FileStatus.h"
#include "TextCodec.h"
#include "transactions/TransactionRow.h"

namespace moxel {

class DataBase;

struct TransactionsFileFormat {
    std::string datePattern = "yyyy.MM.dd";
    std::string timePattern = "HH:mm";
    char decimalSeparator = '.';
    char delimiter = ';';
    // The decimals of the export currency.
    int currencyDecimals = 2;
    // The caption of a column by its text id (401 for column 9); the caller's translation.
    std::function<std::string(int32_t)> caption;
};

// The lines of the table. The transactions are those of the register query in the export
// currency (its amount and balance fill columns 403, 426 and 23012).
std::vector<std::string> TransactionsFileLines(const std::vector<TransactionRow>& transactions,
                                               const std::vector<int32_t>& columns,
                                               const TransactionsFileFormat& format,
                                               DataBase& document);

// Writes the lines in the encoding, replacing the file.
FileStatus WriteTransactionsFile(const std::string& path, TextEncoding encoding,
                                 const std::vector<TransactionRow>& transactions,
                                 const std::vector<int32_t>& columns,
                                 const TransactionsFileFormat& format, DataBase& document);

}  // namespace moxel
