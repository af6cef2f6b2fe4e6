#include "transactions/ImportPreview.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "rows/ColumnTag.h"
#include "transactions/Import.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace {

namespace Tag = ColumnTag;

constexpr uint32_t kTimeTolerance = 60'000;  // ms: times within a minute are the same
constexpr double kRelativeTolerance = 1e-13;

// Same sign and equal within a relative tolerance. Two zeros are equal: a zero row of a
// statement imported twice is the same row.
bool sameAmount(double r, double e) {
    return r == e || (r * e >= 0.0 &&
                      std::fabs(r - e) < kRelativeTolerance * std::max(std::fabs(r), std::fabs(e)));
}

const Transaction& transactionOf(const Node& row) {
    return static_cast<const Transaction&>(*row.entry);
}

}  // namespace

ImportPreview::ImportPreview(const std::vector<Transaction>& transactions, ImportProblems reported)
    : reported_(std::move(reported)) {
    presentTags_.insert(Tag::kDate);
    rows_.reserve(transactions.size());
    for (const Transaction& t : transactions) {
        auto add = [&](bool filled, std::initializer_list<int32_t> tags) {
            if (filled)
                presentTags_.insert(tags);
        };
        add(t.date.ms != 0, {Tag::kTime});
        add(t.sourceAccountId != 0, {Tag::kSourceAccount, Tag::kSourceAmount});
        add(t.destinationAccountId != 0, {Tag::kDestinationAccount, Tag::kDestinationAmount});
        add(t.categoryId != 0, {Tag::kCategory});
        add(t.payeeId != 0, {Tag::kPayee});
        add(t.familyMemberId() != 0, {Tag::kFamilyMember});
        add(t.projectId() != 0, {Tag::kProject});
        add(!t.tags().empty(), {Tag::kTags});
        add(!(t.tax() == 0.0), {Tag::kTax, Tag::kAmountAfterTax});
        add(!(t.quantity() == 1.0), {Tag::kQuantity});
        add(t.state.status != kStatusCleared, {Tag::kStatus});
        add(!t.description.empty(), {Tag::kName});
        add(!t.comment().empty(), {Tag::kComment});
        add(!t.customField1().empty(), {Tag::kCustomField1});
        add(!t.customField2().empty(), {Tag::kCustomField2});
        add(t.state.favorite != 0, {Tag::kFavourite});
        add(t.amortization() != 0, {Tag::kAmortization});
        add(t.alternativeDate().days != 0, {Tag::kAlternativeDate});

        auto row = std::make_shared<Node>(std::make_shared<Transaction>(t));
        if (t.sourceAccountId != 0)
            row->numberCells[Tag::kSourceAmount] = t.sourceAmount;
        if (t.destinationAccountId != 0)
            row->numberCells[Tag::kDestinationAmount] = t.destinationAmount;
        row->numberCells[Tag::kDate] = DayTime::toDateTime(t.date);
        row->numberCells[Tag::kQuantity] = t.isTransfer() ? 1.0 : t.quantity();
        rows_.push_back(std::move(row));
    }
}

bool ImportPreview::detectDuplicates(Transactions& books, const Progress& progress) {
    // Only the books' transactions on an imported transaction's day and accounts can match.
    existing_.clear();
    starts_.clear();
    byAmount_.clear();
    keys_.clear();
    keys_.reserve(rows_.size());
    std::vector<Key> wanted;
    for (const auto& row : rows_) {
        if (!row->entry)
            continue;
        const Transaction& r = transactionOf(*row);
        const Key key{r.date.days, r.sourceAccountId, r.destinationAccountId};
        if (keys_.try_emplace(key, wanted.size()).second)
            wanted.push_back(key);
    }
    Transactions::OnDays found;
    if (!books.readOnDays(wanted, found, progress.stop))
        return false;
    existing_ = std::move(found.transactions);
    starts_ = std::move(found.starts);
    // Each key's transactions by the amount its rows are compared by first, so that a row meets
    // only those of about its own amount: a day of one account may hold thousands.
    byAmount_.resize(existing_.size());
    for (size_t k = 0; k < wanted.size(); ++k) {
        const auto first = byAmount_.begin() + static_cast<std::ptrdiff_t>(starts_[k]);
        const auto last = byAmount_.begin() + static_cast<std::ptrdiff_t>(starts_[k + 1]);
        std::iota(first, last, static_cast<uint32_t>(starts_[k]));
        const bool bySource = wanted[k].source != 0;
        if (!bySource && wanted[k].destination == 0)
            continue;
        const auto amount = [&](uint32_t e) {
            return bySource ? existing_[e]->sourceAmount : existing_[e]->destinationAmount;
        };
        std::sort(first, last, [&](uint32_t a, uint32_t b) {
            const double x = amount(a), y = amount(b);
            if (std::isnan(x) || std::isnan(y))
                return std::isnan(x) == std::isnan(y) ? a < b : std::isnan(y);
            return x < y || (x == y && a < b);
        });
    }
    // Each transaction of the books stands for one row of the file: a statement that holds the
    // same payment twice, once in the books, brings the second one in.
    std::vector<uint8_t> paired(existing_.size(), 0);
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (progress.at(i))
            return false;
        const Node::Ptr& row = rows_[i];
        row->unchecked = 0;
        if (!row->entry)
            continue;
        const Transaction& r = transactionOf(*row);
        const size_t twin =
            twinOf(r, keys_.at({r.date.days, r.sourceAccountId, r.destinationAccountId}), &paired);
        if (twin != kNone) {
            paired[twin] = 1;
            row->unchecked = 1;
        }
    }
    progress.tell(rows_.size());
    return true;
}

size_t ImportPreview::twinOf(const Transaction& r, size_t key,
                             const std::vector<uint8_t>* paired) const {
    const auto taken = [&](size_t e) { return paired && (*paired)[e] != 0; };
    const size_t begin = starts_[key];
    const size_t end = starts_[key + 1];
    if (r.sourceAccountId == 0 && r.destinationAccountId == 0) {
        for (size_t e = begin; e < end; ++e)
            if (!taken(e) && matches(r, *existing_[e]))
                return e;
        return kNone;
    }
    // A twin's amount lies within sameAmount's tolerance of the row's, a tenth of this margin;
    // a NaN equals nothing.
    const bool bySource = r.sourceAccountId != 0;
    const double a = bySource ? r.sourceAmount : r.destinationAmount;
    if (std::isnan(a))
        return kNone;
    const double margin = std::isinf(a) ? 0.0 : std::fabs(a) * 10 * kRelativeTolerance + 1e-300;
    const double low = a - margin, high = a + margin;
    const auto amount = [&](uint32_t e) {
        return bySource ? existing_[e]->sourceAmount : existing_[e]->destinationAmount;
    };
    const auto first = byAmount_.begin() + static_cast<std::ptrdiff_t>(begin);
    const auto last = byAmount_.begin() + static_cast<std::ptrdiff_t>(end);
    auto e = std::partition_point(first, last, [&](uint32_t p) {
        const double x = amount(p);
        return !std::isnan(x) && x < low;
    });
    // Among the amounts in reach, the first in the books' order.
    size_t twin = kNone;
    for (; e != last; ++e) {
        const double x = amount(*e);
        if (std::isnan(x) || x > high)
            break;
        if (*e < twin && !taken(*e) && matches(r, *existing_[*e]))
            twin = *e;
    }
    return twin;
}

bool ImportPreview::matches(const Transaction& r, const Transaction& e) const {
    if (r.sourceAccountId != 0 && !sameAmount(r.sourceAmount, e.sourceAmount))
        return false;
    if (r.destinationAccountId != 0 && !sameAmount(r.destinationAmount, e.destinationAmount))
        return false;
    if (present(Tag::kTime)) {
        const uint32_t gap = r.date.ms > e.date.ms ? r.date.ms - e.date.ms : e.date.ms - r.date.ms;
        if (gap > kTimeTolerance)
            return false;
    }
    if (present(Tag::kCategory) && r.categoryId != e.categoryId)
        return false;
    if (present(Tag::kFamilyMember) && r.familyMemberId() != 0 &&
        r.familyMemberId() != e.familyMemberId())
        return false;
    if (present(Tag::kPayee) && r.payeeId != 0 && r.payeeId != e.payeeId)
        return false;
    if (present(Tag::kProject) && r.projectId() != 0 && r.projectId() != e.projectId())
        return false;
    if (present(Tag::kAlternativeDate) && r.alternativeDate().days != e.alternativeDate().days)
        return false;
    if (present(Tag::kAmortization) && r.amortization() != e.amortization())
        return false;
    if (present(Tag::kName) && !r.description.empty() && r.description != e.description)
        return false;
    if (present(Tag::kComment) && !r.comment().empty() && r.comment() != e.comment())
        return false;
    if (present(Tag::kCustomField1) && !r.customField1().empty() &&
        r.customField1() != e.customField1())
        return false;
    if (present(Tag::kCustomField2) && !r.customField2().empty() &&
        r.customField2() != e.customField2())
        return false;
    return true;
}

bool ImportPreview::IsDuplicate(const Node& row) const {
    if (!row.entry)
        return false;
    const Transaction& r = transactionOf(row);
    const auto it = keys_.find({r.date.days, r.sourceAccountId, r.destinationAccountId});
    return it != keys_.end() && starts_.size() > it->second + 1 &&
           twinOf(r, it->second, nullptr) != kNone;
}

void ImportPreview::setSkipped(size_t row, bool skipped) {
    if (row < rows_.size())
        rows_[row]->unchecked = skipped ? 1 : 0;
}

size_t ImportPreview::checkedCount() const {
    return static_cast<size_t>(std::count_if(
        rows_.begin(), rows_.end(), [](const Node::Ptr& row) { return row->unchecked == 0; }));
}

std::string ImportPreview::completionText(const ImportResult& result) const {
    return importCompletionText(result.imported, result.refused, reported_);
}

std::vector<Transaction> ImportPreview::kept(const Progress& progress) const {
    std::vector<Transaction> list;
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (progress.at(i))
            return list;
        if (rows_[i]->unchecked == 0)
            list.push_back(transactionOf(*rows_[i]));
    }
    progress.tell(rows_.size());
    return list;
}

}  // namespace moxel
