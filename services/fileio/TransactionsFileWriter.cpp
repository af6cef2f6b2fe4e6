/*
 * Turns transaction rows into the lines of a delimited table and passes them on to be written.
 * TransactionsFileLines makes the header from the captions, then asks a Table for the cell of each
 * row and column. The Table looks names up by id, formats dates and numbers, and reports beside
 * each cell whether it is text. appendCell reads that flag to decide on formula protection, then
 * quotes the cell and adds it to the line.
 */
#include "TransactionsFileWriter.h"

#include "CsvField.h"
#include "DatePattern.h"
#include "ExportNumbers.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "book/DataBase.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "rows/ColumnTag.h"
#include "transactions/Transaction.h"
#include "transactions/TransactionRow.h"

namespace moxel {

namespace {

namespace Column = ColumnTag;

constexpr int64_t kStampsPerSecond = 1'000'000'000;
// The currency's field id.
constexpr int32_t kCurrencyColumn = 1084;

// Keeps references to the format and the database, so both must outlive it; the date formatters
// are built once for all rows.
class Table {
  public:
    Table(const TransactionsFileFormat& format, DataBase& db)
        : format_(format), db_(db), dates_(format.datePattern), times_(format.timePattern) {}

    // The cell and whether it is text (which a spreadsheet could take for a formula).
    std::string cell(const TransactionRow& row, int32_t column, bool& text) const {
        // The entry is dereferenced without a test, so each row must point to a transaction that
        // lives through the call.
        const Transaction& t = *row.entry;
        text = false;
        const bool planned = t.templateId() != 0;
        switch (column) {
            case Column::kId:
                return planned ? std::string() : std::to_string(t.id());
            case Column::kFavourite:
                // Returned while the text flag is still false, so the plus sign gets no leading
                // "'".
                return t.state.favorite ? "+" : "";
            case Column::kDate:
                return dates_.format(DayTime::toDateTime(t.date));
            case Column::kQuantity:
                return formatDecimal(t.quantity(), 0, format_.decimalSeparator);
            case Column::kAmount:
                return money(row.amount);
            case Column::kPrice:
                return money(t.price());
            case Column::kSourceAmount:
                return t.sourceAccountId != 0 ? money(t.sourceAmount) : std::string();
            case Column::kDestinationAmount:
                return t.destinationAccountId != 0 ? money(t.destinationAmount) : std::string();
            case Column::kTax:
                return money(t.tax());
            case Column::kAmountAfterTax:
                // Tax is added when there is no destination account and subtracted otherwise. With
                // a tax of 10, -100 without a destination gives -90, and 100 with one gives 90.
                return money(t.destinationAccountId == 0 ? row.amount + t.tax()
                                                         : row.amount - t.tax());
            case Column::kTime:
                return times_.format(DayTime::toDateTime(t.date));
            case Column::kUpdated:
                return planned ? std::string() : std::to_string(t.stamp() / kStampsPerSecond);
            case Column::kAmortization:
                return t.amortization() == 0 ? std::string() : std::to_string(t.amortization());
            case Column::kAlternativeDate:
                // Day 0 stands for no alternative date and must not be formatted as one.
                return t.alternativeDate().days == 0
                           ? std::string()
                           : dates_.format(DayTime::toDateTime(t.alternativeDate()));
            case Column::kStatus:
                return t.state.status == kStatusCleared      ? "C"
                       : t.state.status == kStatusReconciled ? "R"
                                                             : "";
            case Column::kBalance:
                return money(row.balance);
            default:
                break;
        }
        // Only columns the first switch did not answer get here. A numeric column belongs above:
        // down here it would count as text, and a value such as -5 could be given a leading "'".
        text = true;
        switch (column) {
            case Column::kName:
                return t.description.str();
            case Column::kComment:
                return t.comment();
            case Column::kCategory:
                return path(t.categoryId);
            case Column::kFamilyMember:
                return path(t.familyMemberId());
            case Column::kPayee:
                return path(t.payeeId);
            case Column::kProject:
                return path(t.projectId());
            case Column::kTags: {
                std::string tags;
                // Tags are parted by line feeds within one cell, so a row can span several lines
                // of the file and depends on quoting to stay one record. No tags give an empty
                // cell.
                for (size_t i = 0; i < t.tags().size(); ++i) {
                    if (i > 0)
                        tags.push_back('\n');
                    tags += db_.categories->path(t.tags()[i], ":");
                }
                return tags;
            }
            case Column::kAccount:
                return joined(accountName(t.sourceAccountId), t.destinationAccountId,
                              accountName(t.destinationAccountId));
            case kCurrencyColumn:
                // The currency of the amounts kept in the accounts' own currencies (withdraw and
                // target amount, price, tax), as column 409 names the accounts.
                return joined(currencyCode(t.sourceAccountId), t.destinationAccountId,
                              currencyCode(t.destinationAccountId));
            case Column::kLoan:
                return t.loanId() == 0 ? std::string() : db_.loans->get(t.loanId()).title;
            case Column::kSourceAccount:
                return accountName(t.sourceAccountId);
            case Column::kDestinationAccount:
                return accountName(t.destinationAccountId);
            case Column::kLinks:
                return t.linksText();
            case Column::kCustomField1:
                return t.customField1();
            case Column::kCustomField2:
                return t.customField2();
            default:
                return {};
        }
    }

  private:
    std::string money(double value) const {
        return formatFixed(value, format_.currencyDecimals, format_.decimalSeparator);
    }
    // Id 0 means none and is not looked up; the account and currency helpers below keep the same
    // rule.
    std::string path(int64_t id) const {
        return id == 0 ? std::string() : db_.categories->path(id, ":");
    }
    std::string accountName(int64_t id) const {
        return id == 0 ? std::string() : db_.accounts->GetAccount(id).accountName;
    }
    std::string currencyCode(int64_t accountId) const {
        return accountId == 0 ? std::string()
                              : db_.currencies->get(db_.accounts->currencyOf(accountId)).code;
    }
    // The source side, then ":" and the destination side when there is a destination.
    static std::string joined(std::string source, int64_t destination,
                              const std::string& destinationText) {
        // Source "Cash" with destination "Bank" gives "Cash:Bank", and "Cash" alone stays "Cash".
        // An empty source text drops the colon, so a destination alone is just "Bank".
        if (destination != 0) {
            if (!source.empty())
                source.push_back(':');
            source += destinationText;
        }
        return source;
    }

    const TransactionsFileFormat& format_;
    DataBase& db_;
    const DateFormatter dates_;
    const DateFormatter times_;
};

// Protection comes before quoting, so that the added "'" ends up inside the field. The caller says
// which cell is first, since a line that is still empty may already hold an empty first cell.
void appendCell(std::string& line, std::string_view cell, bool text, char delimiter, bool first) {
    if (!first)
        line.push_back(delimiter);
    line += QuoteCsvField(text ? ProtectCsvFormula(cell) : std::string(cell), delimiter);
}

}  // namespace

std::vector<std::string> TransactionsFileLines(const std::vector<TransactionRow>& transactions,
                                               const std::vector<int32_t>& columns,
                                               const TransactionsFileFormat& format,
                                               DataBase& document) {
    std::vector<std::string> lines;
    // One more than the rows for the header, which is written even when there are no transactions.
    lines.reserve(transactions.size() + 1);
    std::string header;
    for (size_t i = 0; i < columns.size(); ++i) {
        // Only the caption is looked up under the other id; the cells below still use the id from
        // the column list.
        const int32_t id = columns[i] == Column::kName ? Column::kDescription : columns[i];
        // Calling an empty std::function would throw, so without a caption function the header
        // gets empty cells, still one per column.
        appendCell(header, format.caption ? format.caption(id) : std::string(), true,
                   format.delimiter, i == 0);
    }
    lines.push_back(std::move(header));
    const Table table(format, document);
    for (const TransactionRow& row : transactions) {
        std::string line;
        for (size_t i = 0; i < columns.size(); ++i) {
            bool text = false;
            // cell() sets the flag that appendCell reads, so it runs in its own statement: the
            // arguments of a single call have no fixed order.
            const std::string cell = table.cell(row, columns[i], text);
            appendCell(line, cell, text, format.delimiter, i == 0);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The whole table is built in memory before writing starts. The lines carry no line ends, because
// writeTextLines adds them.
FileStatus WriteTransactionsFile(const std::string& path, TextEncoding encoding,
                                 const std::vector<TransactionRow>& transactions,
                                 const std::vector<int32_t>& columns,
                                 const TransactionsFileFormat& format, DataBase& document) {
    return writeTextLines(path, TransactionsFileLines(transactions, columns, format, document),
                          encoding);
}

}  // namespace moxel
