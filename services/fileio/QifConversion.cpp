// The records of a QIF file into transactions (ImportConversion.h): one per plain record and per
// line of a split; a long split, for the preview, one for all its lines until it is confirmed.

#include <cmath>
#include <unordered_map>

#include "ImportConversion.h"
#include "ImportConversionParts.h"
#include "QifReader.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Category.h"
#include "transactions/Import.h"

namespace moxel {

using namespace importparts;

namespace {

// What a record's transactions share: the whole transaction's values, not a line's.
Transaction sharedPart(const ImportRecord& record, const QifImportOptions& options,
                       Import& importer) {
    Transaction t;
    t.setSplitId(record.splitGroup);
    t.setComment(record.comment);
    t.date = DayTime(record.date);
    t.state.status = record.status;
    t.assignQuantity(1.0);
    if (options.checkNumber != kTargetPayee)
        setText(t, options.checkNumber, record.checkNumber, importer);
    setText(t, options.payee, record.payee, importer);
    return t;
}

// Whether a text the options place (check number, payee) goes into the description: it then
// stands there in place of the line's memo, as it was set after it.
bool textsTakeDescription(const QifImportOptions& options) {
    return options.payee == kTargetDescription || options.checkNumber == kTargetDescription;
}

// A line's own values on a copy of the shared part: its description (unless the texts took it),
// category and project, and its amount on the account, or between the account and `other` for a
// transfer (none: the other side stays empty), at `rate` from the account to the other.
void bookLine(Transaction& t, std::string_view name, int64_t category, int64_t project,
              uint8_t kind, double amount, int64_t accountId, int64_t other, double rate,
              const std::string& openingBalance, bool keepDescription) {
    if (!keepDescription)
        t.description = name == kQifOpeningBalance ? std::string_view(openingBalance) : name;
    t.categoryId = category;
    t.setProjectId(project);
    const double absolute = std::fabs(amount);
    if (kind != kImportTransfer) {
        bookOnAccount(t, accountId, amount, kind == kImportIncome);
    } else if (amount < 0) {
        t.sourceAccountId = accountId;
        t.sourceAmount = absolute;
        t.destinationAccountId = other;
        t.destinationAmount = absolute * rate;
    } else {
        t.sourceAccountId = other;
        t.sourceAmount = absolute * rate;
        t.destinationAccountId = accountId;
        t.destinationAmount = absolute;
    }
}

class QifConversion {
  public:
    QifConversion(const QifImportOptions& options, Import& importer, const Accounts& accounts,
                  std::atomic<int>* progress)
        : options_(options),
          importer_(importer),
          accounts_(accounts),
          visible_(accounts.listVisible()),
          progress_(progress) {}

    // Room for `count` transactions, the progress counted against them.
    void reserve(size_t count) {
        count_ = count;
        list.reserve(count);
    }

    // One transaction of the record's shared values and one line's own.
    void add(const ImportRecord& record, uint8_t kind, double amount, std::string_view account,
             std::string_view name, std::string_view category, std::string_view project) {
        Transaction& t = list.emplace_back(sharedPart(record, options_, importer_));
        countDone(progress_, list.size(), count_);
        const QifLongSplit::Target target = resolve(account, category, project, t.date.days);
        bookLine(t, name, target.category, target.project, kind, amount, options_.accountId,
                 target.otherAccount, target.rate, options_.openingBalanceDescription,
                 textsTakeDescription(options_));
    }

    void addRecord(const ImportRecord& record) {
        if (!record.splitLines.empty()) {
            const ImportSplitLines& lines = record.splitLines;
            for (size_t i = 0; i < lines.size(); ++i) {
                const size_t target = lines.target(i);
                add(record, importKindOf(lines.account(target), lines.amount(i)), lines.amount(i),
                    lines.account(target), lines.memo(i), lines.category(target),
                    lines.project(target));
            }
            return;
        }
        if (record.name == kQifOpeningBalance && options_.skipOpeningBalance)
            return;
        add(record, record.kind, record.amount, record.account, record.name, record.category,
            record.project);
    }

    // One transaction for the whole split, its total on the account; the lines as they are,
    // each of their targets found or made in the books once.
    QifLongSplit addLong(ImportRecord& record) {
        QifLongSplit split;
        split.group = record.splitGroup;
        split.accountId = options_.accountId;
        split.openingBalance = options_.openingBalanceDescription;
        split.textsTakeDescription = textsTakeDescription(options_);
        split.shared = sharedPart(record, options_, importer_);
        split.lines = std::move(record.splitLines);
        split.targets.reserve(split.lines.targets());
        for (size_t t = 0; t < split.lines.targets(); ++t)
            split.targets.push_back(resolve(split.lines.account(t), split.lines.category(t),
                                            split.lines.project(t), split.shared.date.days));
        split.head = list.size();
        Transaction& head = list.emplace_back(split.shared);
        countDone(progress_, list.size(), count_);
        bookOnAccount(head, options_.accountId, record.amount, record.amount >= 0);
        return split;
    }

    std::vector<Transaction> list;

  private:
    QifLongSplit::Target resolve(std::string_view account, std::string_view category,
                                 std::string_view project, int32_t day) {
        QifLongSplit::Target target;
        target.category = ResolveImportPath(importer_, CategoryDirectory::kCategories, category);
        target.project = ResolveImportPath(importer_, CategoryDirectory::kProjects, project);
        if (!account.empty()) {
            target.otherAccount = FindImportAccount(visible_, account);
            // The rate of the transaction's own day, not today's: an old statement keeps its
            // value.
            if (target.otherAccount != 0)
                target.rate =
                    accounts_.exchangeRateOn(options_.accountId, target.otherAccount, day);
        }
        return target;
    }

    const QifImportOptions& options_;
    Import& importer_;
    const Accounts& accounts_;
    const std::vector<std::shared_ptr<Account>> visible_;
    std::atomic<int>* const progress_;
    size_t count_ = 0;
};

bool isLong(const ImportRecord& record) {
    return record.splitLines.size() > kSplitLinesPreviewed;
}

}  // namespace

std::vector<Transaction> QifRecordsToTransactions(const std::vector<ImportRecord>& records,
                                                  const QifImportOptions& options, Import& importer,
                                                  const Accounts& accounts,
                                                  std::atomic<int>* progress) {
    QifConversion conversion(options, importer, accounts, progress);
    size_t count = 0;
    for (const ImportRecord& record : records)
        count += record.splitLines.empty() ? 1 : record.splitLines.size();
    conversion.reserve(count);
    for (const ImportRecord& record : records) conversion.addRecord(record);
    return std::move(conversion.list);
}

std::vector<Transaction> QifRecordsToTransactions(std::vector<ImportRecord>&& records,
                                                  const QifImportOptions& options, Import& importer,
                                                  const Accounts& accounts,
                                                  std::vector<QifLongSplit>& longSplits,
                                                  std::atomic<int>* progress) {
    QifConversion conversion(options, importer, accounts, progress);
    size_t count = 0;
    for (const ImportRecord& record : records)
        count += record.splitLines.empty() || isLong(record) ? 1 : record.splitLines.size();
    conversion.reserve(count);
    for (ImportRecord& record : records) {
        if (isLong(record))
            longSplits.push_back(conversion.addLong(record));
        else
            conversion.addRecord(record);
    }
    records = {};
    return std::move(conversion.list);
}

std::vector<Transaction> ExpandQifSplits(std::vector<Transaction> kept,
                                         const std::vector<QifLongSplit>& longSplits,
                                         std::atomic<int>* progress) {
    if (longSplits.empty())
        return kept;
    std::unordered_map<int64_t, const QifLongSplit*> byGroup;
    for (const QifLongSplit& split : longSplits) byGroup.emplace(split.group, &split);
    size_t count = 0;
    for (const Transaction& t : kept) {
        const auto split = byGroup.find(t.splitId());
        count += split == byGroup.end() ? 1 : split->second->lines.size();
    }
    std::vector<Transaction> all;
    all.reserve(count);
    for (Transaction& t : kept) {
        const auto found = byGroup.find(t.splitId());
        if (found == byGroup.end()) {
            all.push_back(std::move(t));
            countDone(progress, all.size(), count);
            continue;
        }
        const QifLongSplit& split = *found->second;
        const ImportSplitLines& lines = split.lines;
        for (size_t i = 0; i < lines.size(); ++i) {
            const size_t target = lines.target(i);
            const QifLongSplit::Target& resolved = split.targets[target];
            Transaction& line = all.emplace_back(split.shared);
            bookLine(line, lines.memo(i), resolved.category, resolved.project,
                     importKindOf(lines.account(target), lines.amount(i)), lines.amount(i),
                     split.accountId, resolved.otherAccount, resolved.rate, split.openingBalance,
                     split.textsTakeDescription);
            countDone(progress, all.size(), count);
        }
    }
    return all;
}

}  // namespace moxel
