/*
 * Builds the lines of a QIF file from register rows of one account and passes them to
 * writeTextLines. QifBuilder appends to a single vector in file order: the categories, the opening
 * balance, then the records. A row that belongs to a split pulls in the whole split from the
 * database, and its split id is remembered so that the later rows of the same split add nothing.
 * Amounts and transfer targets are worked out by sideOf from the exported account's point of view,
 * for plain records and split lines alike.
 */
#include "QifWriter.h"

#include <map>
#include <set>
#include <unordered_set>

#include "DatePattern.h"
#include "ExportNumbers.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "book/DataBase.h"
#include "transactions/Split.h"
#include "transactions/Splits.h"
#include "transactions/Transaction.h"
#include "transactions/TransactionRow.h"

namespace moxel {

namespace {

std::string amountText(double value) {
    return formatDecimal(value, 2, '.');
}

// A QIF line: its code and its text, and a closing text for bracketed accounts.
std::string qifLine(std::string_view code, std::string_view text, std::string_view close = {}) {
    std::string line;
    line.reserve(code.size() + text.size() + close.size());
    line.append(code);
    line.append(text);
    line.append(close);
    return line;
}

// The default value stands for a transaction that has the exported account on neither end: amount
// 0 and no other account, so no transfer line follows from it.
struct Side {
    bool touches = false;  // one of the transaction's accounts is the exported one
    double amount = 0.0;   // signed from the exported account's side
    int64_t other = 0;     // the other account of a transfer
};

// The source end is negated because money leaves it. With source 5 giving 100.00 and destination 8
// receiving 90.00, account 5 gets -100.00 with other 8, and account 8 gets 90.00 with other 5. The
// source is tested first, so a transaction with the same account on both ends counts as money
// going out.
Side sideOf(const Transaction& t, int64_t accountId) {
    if (t.sourceAccountId == accountId)
        return {true, -t.sourceAmount, t.destinationAccountId};
    if (t.destinationAccountId == accountId)
        return {true, t.destinationAmount, t.sourceAccountId};
    return {};
}

// Good for one build, which moves the lines out. It keeps references to the options and the
// database, so both must outlive it.
class QifBuilder {
  public:
    QifBuilder(const QifExport& options, DataBase& db)
        : options_(options), db_(db), dates_(options.datePattern) {}

    std::vector<std::string> build(const std::vector<TransactionRow>& list) {
        if (options_.writeCategories) {
            lines_.emplace_back("!Type:Cat");
            AppendQifCategoryList(lines_, ":", "E", db_, CategoryDirectory::kCategories);
        }
        if (options_.writeTransactions) {
            lines_.emplace_back("!Type:CCard");
            // Points into `list` itself, which is why the loop below can recognise the opening row
            // by its address and not write it a second time.
            const TransactionRow* opening = accountOpening(list);
            openingRecord(list, opening);
            for (const TransactionRow& row : list) {
                const Transaction& t = *row.entry;
                if (&row == opening)
                    continue;
                // Split id 0 marks an ordinary transaction. A split is written where its first row
                // stands in the list.
                if (t.splitId() == 0)
                    record(t);
                else if (!written_.count(t.splitId()))
                    split(t.splitId());
            }
        }
        return std::move(lines_);
    }

  private:
    std::string date(const DayTime& d) const { return dates_.format(DayTime::toDateTime(d)); }
    // Id 0 means none and gives an empty text, on which the callers leave the line out. Payees are
    // looked up here too, as they share the collection with the categories.
    std::string path(int64_t id) const {
        return id == 0 ? std::string() : db_.categories->path(id, ":");
    }
    std::string accountName(int64_t id) const {
        return id == 0 ? std::string() : db_.accounts->GetAccount(id).accountName;
    }
    void add(std::string_view code, std::string_view text, std::string_view close = {}) {
        lines_.push_back(qifLine(code, text, close));
    }
    // A source other than 1 or 2 gives an empty text and so no line. The conditional yields a
    // temporary string, which the reference keeps alive to the end of the method.
    void checkNumber(const std::string& custom1, const std::string& custom2) {
        const std::string& text = options_.checkNumberSource == 1   ? custom1
                                  : options_.checkNumberSource == 2 ? custom2
                                                                    : std::string();
        if (!text.empty())
            add("N", text);
    }

    // The first exported row when it is the account's own opening balance, else null.
    const TransactionRow* accountOpening(const std::vector<TransactionRow>& list) const {
        // Only the first row is compared: an opening transaction further down is written as an
        // ordinary record. An opening id of 0 means the account has none.
        if (list.empty() || options_.accountId == 0)
            return nullptr;
        const int64_t id = db_.accounts->GetAccount(options_.accountId).openingTransactionId;
        return id != 0 && list.front().entry->id() == id ? &list.front() : nullptr;
    }

    // The file's opening balance: the account's own, on its day, when the export begins with it
    // (a record of 0.00 ahead of it would make a reader open the account with nothing and take
    // the real opening balance for a transaction); otherwise the balance just before the first
    // exported transaction, on the export's first day.
    void openingRecord(const std::vector<TransactionRow>& list, const TransactionRow* opening) {
        if (opening) {
            add("D", date(opening->entry->date));
            add("T", amountText(opening->balance));
        } else {
            // A row's balance already includes its own amount, so taking it off gives the balance
            // before: 150.00 after a row of -50.00 means 200.00.
            const double balance =
                list.empty() ? 0.0 : list.front().balance - list.front().amount;
            add("D", dates_.format(options_.openingDate));
            add("T", amountText(balance));
        }
        lines_.emplace_back("POpening balance");
        lines_.emplace_back("CX");
        add("L[", accountName(options_.accountId), "]");
        lines_.emplace_back("^");
    }

    void record(const Transaction& t) {
        const Side side = sideOf(t, options_.accountId);
        add("D", date(t.date));
        if (side.touches)
            add("T", amountText(side.amount));
        if (t.state.status == kStatusCleared)
            lines_.emplace_back("C*");
        else if (t.state.status == kStatusReconciled)
            lines_.emplace_back("CX");
        if (const std::string payee = path(t.payeeId); !payee.empty())
            add("P", payee);
        checkNumber(t.customField1(), t.customField2());
        // The transfer target takes the place of the category. The category is written only when
        // there is no other account or its name is empty.
        const std::string other = accountName(side.other);
        if (side.other != 0 && !other.empty())
            add("L[", other, "]");
        else if (const std::string category = path(t.categoryId); !category.empty())
            add("L", category);
        if (!t.description.empty())
            add("M", t.description.view());
        lines_.emplace_back("^");
    }

    // The members come from the database and not from the exported rows, so the record is complete
    // even if the list holds just one of them.
    void split(int64_t splitId) {
        const std::vector<Transaction> members = db_.splits->listTransactions(splitId);
        if (members.empty())
            return;
        const Split header = db_.splits->get(splitId);
        add("D", date(header.date));
        // The total stands ahead of the split lines but is known only after them, so a placeholder
        // is filled in later. Its index is kept, as a reference would not survive the vector
        // growing. Members of -30.00 and -20.00 turn it into "T-50.00".
        const size_t totalLine = lines_.size();
        lines_.emplace_back("T0.00");
        checkNumber(header.customField1, header.customField2);
        double total = 0.0;
        for (const Transaction& member : members) {
            const Side side = sideOf(member, options_.accountId);
            const std::string other = accountName(side.other);
            if (side.other != 0 && !other.empty())
                add("S[", other, "]");
            else if (const std::string category = path(member.categoryId); !category.empty())
                add("S", category);
            if (!member.description.empty())
                add("E", member.description.view());
            add("$", amountText(side.amount));
            total += side.amount;
        }
        lines_[totalLine] = qifLine("T", amountText(total));
        if (!header.description.empty())
            add("M", header.description);
        lines_.emplace_back("^");
        written_.insert(splitId);
    }

    const QifExport& options_;
    DataBase& db_;
    const DateFormatter dates_;
    std::vector<std::string> lines_;
    std::unordered_set<int64_t> written_;
};

}  // namespace

// Groups the ids by parent first, then walks them with an explicit stack of (parent, index of its
// next child), so deep trees do not deepen the call stack. If 1 and 2 are below the parent and 3
// is below 1, the order is 1, 3, 2.
void AppendQifCategoryList(std::vector<std::string>& lines, std::string_view separator,
                           std::string_view typeLine, DataBase& document, int64_t parentId) {
    Categories& categories = *document.categories;
    // The tree once, in the collection's order: listed categories, then pending ones.
    std::map<int64_t, std::vector<int64_t>> children;
    for (const auto& category : categories.list())
        children[category->parentId()].push_back(category->id());
    for (const auto& [id, category] : categories.pending)
        children[category.parentId()].push_back(id);

    // Depth first, parents before children; an id met before ends its branch (a loop read from
    // a file).
    std::set<int64_t> visited{parentId};
    std::vector<std::pair<int64_t, size_t>> stack{{parentId, 0}};
    while (!stack.empty()) {
        auto& [parent, next] = stack.back();
        const auto it = children.find(parent);
        if (it == children.end() || next >= it->second.size()) {
            stack.pop_back();
            continue;
        }
        // The index must move on before the push at the end of the loop: growing the vector
        // invalidates `parent` and `next`.
        const int64_t id = it->second[next++];
        if (!visited.insert(id).second)
            continue;
        if (const std::string path = categories.path(id, separator); !path.empty()) {
            lines.push_back(qifLine("N", path));
            lines.emplace_back(typeLine);
            lines.emplace_back("^");
        }
        stack.emplace_back(id, 0);
    }
}

std::vector<std::string> QifFileLines(const std::vector<TransactionRow>& transactions,
                                      const QifExport& options, DataBase& document) {
    return QifBuilder(options, document).build(transactions);
}

FileStatus WriteQifFile(const std::string& path, TextEncoding encoding,
                        const std::vector<TransactionRow>& transactions, const QifExport& options,
                        DataBase& document) {
    return writeTextLines(path, QifFileLines(transactions, options, document), encoding);
}

}  // namespace moxel
