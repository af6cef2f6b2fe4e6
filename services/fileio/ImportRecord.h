#pragma once

// One transaction as a reader found it in a foreign file (CSV, OFX, QIF), before it is turned
// into a transaction of the books: accounts and classifiers are still the file's texts. Nothing
// in it refers to the books, so a reader can run, fail or be repeated without touching them.
// Texts are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ImportSplitLines.h"
#include "base/DayTime.h"
#include "base/WorkProgress.h"

namespace moxel {

class Import;

// What a long step of an import counts (rows, records) and how it is stopped.
using ConversionProgress = WorkProgress;

enum ImportKind : uint8_t {
    kImportExpense = 0,
    kImportIncome = 1,
    kImportTransfer = 2,
};

// The account a statement of an OFX file is about, as the file names it; empty for the other
// readers.
struct ImportStatementAccount {
    std::string bankId;       // BANKID
    std::string accountId;    // ACCTID
    std::string accountType;  // ACCTTYPE (CHECKING, SAVINGS ...); CREDITCARD for a card statement
    std::string currency;     // CURDEF, the ISO 4217 code of the statement's amounts

    friend bool operator==(const ImportStatementAccount&, const ImportStatementAccount&) = default;
};

struct ImportRecord {
    // Today at midnight; quantity 1; cleared; everything else zero or empty.
    ImportRecord();
    // Back to the values of a new record (the date becomes today again).
    void reset();

    // A split transaction of a QIF file: its number in the file (from 1), and its lines, which
    // take the date, payee, check number, status and comment (the transaction's memo) of the
    // record; the record's own amount, accounts, name, category and project stay unused.
    int64_t splitGroup = 0;
    ImportSplitLines splitLines;
    uint8_t kind = kImportExpense;  // an ImportKind
    // Which amount columns the CSV row had.
    bool hasAmount = false;
    bool hasDebit = false;
    bool hasCredit = false;
    bool hasPrice = false;
    bool hasQuantity = false;
    bool hasTax = false;
    bool hasAmountWithoutTax = false;
    TDateTime date = 0.0;
    int32_t time = 0;             // milliseconds since midnight (CSV time column)
    int32_t alternativeDate = 0;  // days since 1970-01-01; 0 none
    int32_t amortization = 0;
    double amount = 0.0;  // signed: negative is money out
    double debit = 0.0;
    double credit = 0.0;
    double quantity = 1.0;
    double price = 0.0;  // never negative
    double tax = 0.0;
    double amountWithoutTax = 0.0;
    uint8_t status = 0;  // a TransactionStatus: 0 cleared, 1 reconciled, 255 uncleared
    // The account of the transaction; in a QIF transfer, the other account.
    std::string account;
    std::string withdrawAccount;
    std::string targetAccount;
    std::string name;  // description
    std::string comment;
    // Classifier paths, levels joined by ":".
    std::string category;
    std::string familyMember;
    std::string payee;
    std::string project;
    std::vector<std::string> tags;
    std::string checkNumber;
    std::string transactionId;
    std::string customField1;
    bool favorite = false;
    std::string customField2;
    // The statement the record belongs to (OFX): a file may hold several, of several accounts.
    ImportStatementAccount statement;

    friend bool operator==(const ImportRecord&, const ImportRecord&) = default;
};

// A line's kind by what it books: a transfer when it names another account, else income for an
// amount of zero or more and expense below.
ImportKind importKindOf(std::string_view otherAccount, double amount);

// The id of the classifier the path names in the directory (4 categories, 5 tags, 6 family
// members, 7 payees, 11 projects), levels split at every ":" and found without regard to ASCII
// letter case; missing levels are made as pending categories of the import. 0 for an empty path.
int64_t ResolveImportPath(Import& importer, int64_t directoryKind, std::string_view path);

// The path's levels: the text split at every ":", empty levels kept.
std::vector<std::string> splitImportPath(std::string_view path);

}  // namespace moxel
