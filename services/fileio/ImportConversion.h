#pragma once

// Import records of an OFX or QIF file into transactions of one account of the books, as the
// import dialogs build them before the preview. Classifier paths are found or made as pending
// categories of the import (see Import), so the caller either commits or discards them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ImportRecord.h"
#include "QifLongSplit.h"
#include "transactions/ImportProblem.h"
#include "transactions/Transaction.h"

namespace moxel {

class Account;
class Accounts;
class Currencies;
class Import;

// Where a text of the file goes in the transaction: the item lists of the dialogs' field boxes.
enum ImportTarget : int {
    kTargetNone = 0,
    kTargetCustomField1 = 1,
    kTargetCustomField2 = 2,
    kTargetDescription = 3,
    kTargetComment = 4,
    kTargetPayee = 5,  // found or made by path in the payees directory
};

struct OfxImportOptions {
    // The account of a file with one statement.
    int64_t accountId = 0;
    int memo = kTargetDescription;            // MEMO
    int transactionId = kTargetCustomField1;  // FITID
    int checkNumber = kTargetCustomField2;    // CHECKNUM
    int payee = kTargetPayee;                 // NAME
    // With several statements, the account the user picked for each, in the order of
    // ListImportStatements; 0 leaves that statement out.
    std::vector<int64_t> statementAccounts;
};

// A statement of an OFX file and how many of the records are its.
struct ImportStatement {
    ImportStatementAccount account;
    size_t records = 0;
};

// The statements of the records, in the order of their first record.
std::vector<ImportStatement> ListImportStatements(const std::vector<ImportRecord>& records);

struct QifImportOptions {
    int64_t accountId = 0;
    int checkNumber = kTargetCustomField2;
    int payee = kTargetPayee;
    bool skipOpeningBalance = true;
    // The description the opening-balance record gets when it is kept (the caller translates it).
    std::string openingBalanceDescription = "Opening balance";
};

// Whether the options may import the statements of the records: with several statements each
// needs its own choice (an account, or 0 to leave it out), and a statement whose currency is not
// that of its account is reported, since its amounts would be booked in the wrong currency.
// Empty when the import may go on; a problem's row is 0 (it is about the file).
ImportProblems CheckOfxStatementAccounts(const std::vector<ImportRecord>& records,
                                         const OfxImportOptions& options, const Accounts& accounts,
                                         const Currencies& currencies);

// One transaction per record of an imported statement, into the statement's account: income
// for an amount of zero or more, expense otherwise, amounts as absolute values; the four texts
// by the options, in the order MEMO, FITID, CHECKNUM, NAME (a later one wins a shared field).
// Nothing is made, not a category either, when CheckOfxStatementAccounts finds a problem: then
// `problems` lists them and the list is empty. `progress`, when given, counts the records done
// in thousandths (a worker converts a large file while its window shows how far it is).
std::vector<Transaction> OfxRecordsToTransactions(const std::vector<ImportRecord>& records,
                                                  const OfxImportOptions& options, Import& importer,
                                                  const Accounts& accounts,
                                                  const Currencies& currencies,
                                                  ImportProblems& problems,
                                                  std::atomic<int>* progress = nullptr);

// One transaction per plain record and one per line of a split record, its split id the
// record's split group (the lines of one split of the file, until Import::commit gathers them).
// A transfer goes to the first account the user sees whose name matches without regard to letter
// case (none: the other side stays 0), converted at the rate of the transaction's day. The QIF
// class becomes the project. `progress` as for OFX.
std::vector<Transaction> QifRecordsToTransactions(const std::vector<ImportRecord>& records,
                                                  const QifImportOptions& options, Import& importer,
                                                  const Accounts& accounts,
                                                  std::atomic<int>* progress = nullptr);

// A split of more lines than this is previewed as one row: a person does not look through them
// one by one, and a row for each of a million lines held the preview's memory at 200 times the
// file's size.
constexpr size_t kSplitLinesPreviewed = 1000;

// The same for the import's preview, which takes the records: a split of more than
// kSplitLinesPreviewed lines gives one transaction in the list (its split id the split's group,
// its total on the account, the record's date, status, comment and texts) and goes, its lines
// as they were read, into `longSplits`. Its categories are made as the others' are.
std::vector<Transaction> QifRecordsToTransactions(std::vector<ImportRecord>&& records,
                                                  const QifImportOptions& options, Import& importer,
                                                  const Accounts& accounts,
                                                  std::vector<QifLongSplit>& longSplits,
                                                  std::atomic<int>* progress = nullptr);

// The transactions to store: `kept` with each transaction that stands for one of `longSplits`
// replaced by the transactions of that split's lines, as QifRecordsToTransactions makes them
// for a short split; the others as they are, in their order. `progress` counts the lines made.
std::vector<Transaction> ExpandQifSplits(std::vector<Transaction> kept,
                                         const std::vector<QifLongSplit>& longSplits,
                                         std::atomic<int>* progress = nullptr);

// The first of the accounts whose name equals the text without regard to letter case (the
// process locale's rules); 0 for an empty text or when none matches. Never makes an account.
int64_t FindImportAccount(const std::vector<std::shared_ptr<Account>>& visible,
                          std::string_view name);

// One transaction per record of a CSV file: expense, income or transfer by the accounts the
// record names (withdraw and target columns, "From:To" in the account column, else the default
// account, which an account column naming a known account replaces for that row and the rows
// after it), amounts from the amount, debit and credit columns, price times quantity when there
// is none, tax from the amount without tax. The two amounts of a transfer between currencies
// are converted at the rate of the transaction's day. `progress` counts the records done; its
// stop ends the conversion with the list as far as it came (the caller discards it and the
// categories made).
std::vector<Transaction> CsvRecordsToTransactions(std::vector<ImportRecord> records,
                                                  int64_t defaultAccount, Import& importer,
                                                  const Accounts& accounts,
                                                  const ConversionProgress& progress = {});

}  // namespace moxel
