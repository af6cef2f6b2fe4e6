#include "TransactionsFileWriter.h"

#include "Account.h"
#include "Accounts.h"
#include "Categories.h"
#include "CsvField.h"
#include "DataBase.h"
#include "DatePattern.h"
#include "Loan.h"
#include "Loans.h"
#include "NumberText.h"
#include "Transaction.h"

namespace moxel {

namespace {

// The column ids of the table.
namespace Column {
constexpr int32_t kDescription = 9;
constexpr int32_t kId = 93;
constexpr int32_t kFavorite = 98;
constexpr int32_t kDate = 400;
constexpr int32_t kQuantity = 402;
constexpr int32_t kAmount = 403;
constexpr int32_t kPrice = 404;
constexpr int32_t kComment = 405;
constexpr int32_t kCategory = 406;
constexpr int32_t kFamilyMember = 407;
constexpr int32_t kTags = 408;
constexpr int32_t kAccounts = 409;
constexpr int32_t kStatus = 414;
constexpr int32_t kLoan = 415;
constexpr int32_t kPayee = 419;
constexpr int32_t kSourceAmount = 421;
constexpr int32_t kDestinationAmount = 422;
constexpr int32_t kSourceAccount = 423;
constexpr int32_t kDestinationAccount = 424;
constexpr int32_t kTax = 425;
constexpr int32_t kAmountWithoutTax = 426;
constexpr int32_t kProject = 427;
constexpr int32_t kTime = 429;
constexpr int32_t kVersionTime = 623;
constexpr int32_t kAmortization = 625;
constexpr int32_t kAlternativeDate = 629;
constexpr int32_t kLinks = 2059;
constexpr int32_t kCustomField1 = 16007;
constexpr int32_t kCustomField2 = 16009;
constexpr int32_t kBalance = 23012;
// The text id of the description column's caption.
constexpr int32_t kDescriptionCaption = 401;
}  // namespace Column

constexpr int64_t kStampsPerSecond = 1'000'000'000;

class Table {
  public:
    Table(const TransactionsFileFormat& format, DataBase& db)
        : format_(format), db_(db), dates_(format.datePattern), times_(format.timePattern) {}

    // The cell and whether it is text (which a spreadsheet could take for a formula).
    std::string cell(const Transaction& t, int32_t column, bool& text) const {
        text = false;
        const bool planned = t.templateId != 0;
        switch (column) {
            case Column::kId: return planned ? std::string() : std::to_string(t.id);
            case Column::kFavorite: return t.state.favorite ? "+" : "";
            case Column::kDate: return dates_.format(DayTime::toDateTime(t.date));
            case Column::kQuantity: return formatDecimal(t.quantity, 0, format_.decimalSeparator);
            case Column::kAmount: return money(t.queryAmount);
            case Column::kPrice: return money(t.price());
            case Column::kSourceAmount:
                return t.sourceAccountId != 0 ? money(t.sourceAmount) : std::string();
            case Column::kDestinationAmount:
                return t.destinationAccountId != 0 ? money(t.destinationAmount) : std::string();
            case Column::kTax: return money(t.tax);
            case Column::kAmountWithoutTax:
                return money(t.destinationAccountId == 0 ? t.queryAmount + t.tax
                                                         : t.queryAmount - t.tax);
            case Column::kTime: return times_.format(DayTime::toDateTime(t.date));
            case Column::kVersionTime:
                return planned ? std::string() : std::to_string(t.stamp / kStampsPerSecond);
            case Column::kAmortization:
                return t.amortization == 0 ? std::string() : std::to_string(t.amortization);
            case Column::kAlternativeDate:
                return t.alternativeDate.days == 0
                           ? std::string()
                           : dates_.format(DayTime::toDateTime(t.alternativeDate));
            case Column::kStatus:
                return t.state.status == kStatusCleared      ? "C"
                       : t.state.status == kStatusReconciled ? "R"
                                                             : "";
            case Column::kBalance: return money(t.queryBalance);
            default: break;
        }
        text = true;
        switch (column) {
            case Column::kDescription: return t.description;
            case Column::kComment: return t.comment;
            case Column::kCategory: return path(t.categoryId);
            case Column::kFamilyMember: return path(t.familyMemberId);
            case Column::kPayee: return path(t.payeeId);
            case Column::kProject: return path(t.projectId);
            case Column::kTags: {
                std::string tags;
                for (size_t i = 0; i < t.tags.size(); ++i) {
                    if (i > 0) tags.push_back('\n');
                    tags += db_.categories->path(t.tags[i], ":");
                }
                return tags;
            }
            case Column::kAccounts: {
                std::string names = accountName(t.sourceAccountId);
                if (t.destinationAccountId != 0) {
                    if (!names.empty()) names.push_back(':');
                    names += accountName(t.destinationAccountId);
                }
                return names;
            }
            case Column::kLoan: return t.loanId == 0 ? std::string() : db_.loans->get(t.loanId).title;
            case Column::kSourceAccount: return accountName(t.sourceAccountId);
            case Column::kDestinationAccount: return accountName(t.destinationAccountId);
            case Column::kLinks: return t.linksText();
            case Column::kCustomField1: return t.customField1;
            case Column::kCustomField2: return t.customField2;
            default: return {};
        }
    }

  private:
    std::string money(double value) const {
        return formatFixed(value, format_.currencyDecimals, format_.decimalSeparator);
    }
    std::string path(int64_t id) const {
        return id == 0 ? std::string() : db_.categories->path(id, ":");
    }
    std::string accountName(int64_t id) const {
        return id == 0 ? std::string() : db_.accounts->GetAccount(id).accountName;
    }

    const TransactionsFileFormat& format_;
    DataBase& db_;
    const DateFormatter dates_;
    const DateFormatter times_;
};

void appendCell(std::string& line, std::string_view cell, bool text, char delimiter, bool first) {
    if (!first)
        line.push_back(delimiter);
    line += QuoteCsvField(text ? ProtectCsvFormula(cell) : std::string(cell), delimiter);
}

}  // namespace

std::vector<std::string> TransactionsFileLines(
    const std::vector<std::shared_ptr<Transaction>>& transactions,
    const std::vector<int32_t>& columns, const TransactionsFileFormat& format,
    DataBase& document) {
    std::vector<std::string> lines;
    lines.reserve(transactions.size() + 1);
    std::string header;
    for (size_t i = 0; i < columns.size(); ++i) {
        const int32_t id = columns[i] == Column::kDescription ? Column::kDescriptionCaption
                                                              : columns[i];
        appendCell(header, format.caption ? format.caption(id) : std::string(), true,
                   format.delimiter, i == 0);
    }
    lines.push_back(std::move(header));
    const Table table(format, document);
    for (const auto& t : transactions) {
        std::string line;
        for (size_t i = 0; i < columns.size(); ++i) {
            bool text = false;
            const std::string cell = table.cell(*t, columns[i], text);
            appendCell(line, cell, text, format.delimiter, i == 0);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

FileStatus WriteTransactionsFile(const std::string& path, TextEncoding encoding,
                                 const std::vector<std::shared_ptr<Transaction>>& transactions,
                                 const std::vector<int32_t>& columns,
                                 const TransactionsFileFormat& format, DataBase& document) {
    return writeTextLines(path, TransactionsFileLines(transactions, columns, format, document),
                          encoding);
}

}  // namespace moxel
