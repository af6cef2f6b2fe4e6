#include "transactions/ImportPreview.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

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

size_t ImportPreview::KeyHash::operator()(const Key& k) const {
    uint64_t h = static_cast<uint32_t>(k.day);
    h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(k.source);
    h = h * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(k.destination);
    return static_cast<size_t>(h ^ (h >> 29));
}

ImportPreview::ImportPreview(const std::vector<Transaction>& transactions, ImportProblems reported)
    : reported_(std::move(reported)), lowDay_(DayTime::today()), highDay_(lowDay_) {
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
        lowDay_ = std::min(lowDay_, t.date.days);
        highDay_ = std::max(highDay_, t.date.days);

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

void ImportPreview::detectDuplicates(Transactions& books) {
    existing_ = books.readPeriod(lowDay_, highDay_, Transactions::Placement::kByDate);
    // Only the books' transactions on an imported transaction's day and accounts can match:
    // index those, not the whole period.
    existingByKey_.clear();
    existingByKey_.reserve(rows_.size());
    for (const auto& row : rows_) {
        const Transaction& r = transactionOf(*row);
        existingByKey_.try_emplace({r.date.days, r.sourceAccountId, r.destinationAccountId});
    }
    for (const auto& e : existing_) {
        const auto it =
            existingByKey_.find({e->date.days, e->sourceAccountId, e->destinationAccountId});
        if (it != existingByKey_.end())
            it->second.push_back(e.get());
    }
    // Each transaction of the books stands for one row of the file: a statement that holds the
    // same payment twice, once in the books, brings the second one in.
    std::unordered_set<const Transaction*> paired;
    for (const auto& row : rows_) {
        row->unchecked = 0;
        if (!row->entry)
            continue;
        const Transaction& r = transactionOf(*row);
        const auto it =
            existingByKey_.find({r.date.days, r.sourceAccountId, r.destinationAccountId});
        if (it == existingByKey_.end())
            continue;
        for (const Transaction* e : it->second) {
            if (!paired.count(e) && matches(r, *e)) {
                paired.insert(e);
                row->unchecked = 1;
                break;
            }
        }
    }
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
    const auto it = existingByKey_.find({r.date.days, r.sourceAccountId, r.destinationAccountId});
    if (it == existingByKey_.end())
        return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Transaction* e) { return matches(r, *e); });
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

std::vector<Transaction> ImportPreview::kept() const {
    std::vector<Transaction> list;
    for (const auto& row : rows_) {
        if (row->unchecked == 0)
            list.push_back(transactionOf(*row));
    }
    return list;
}

}  // namespace moxel
