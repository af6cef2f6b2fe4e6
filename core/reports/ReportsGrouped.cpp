// The grouped reports: by classifier, by account and by description.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "accounts/RateMemo.h"
#include "base/Checksums.h"
#include "reports/PeriodKeys.h"
#include "reports/ReportCells.h"
#include "reports/Reports.h"
#include "rows/CellMemory.h"
#include "rows/RowLinks.h"
#include "transactions/Transactions.h"

namespace moxel {

using namespace reportcells;

namespace {

// Balance mode: the running totals of each row with period cells over every period from the
// earliest transaction's to the end day's. A period before the row's first transaction holds
// (0, 0); one without a transaction of the row holds the totals of the period before it.
void carryBalances(const std::map<int64_t, Node::Ptr>& rows, int firstKey, int lastKey) {
    for (const auto& [id, row] : rows) {
        if (!row->pairCells.empty())
            carryForward(*row, firstKey, lastKey, Pair{0, 0});
    }
}

// The accounts whose side of a transaction the expense and income reports count: those of the
// including account conditions with their sub-accounts the user sees, else every visible one.
std::set<int64_t> countedAccounts(Accounts& accounts, const FilterList& filters) {
    std::set<int64_t> result;
    for (const FilterItem& item : filters) {
        if (item.kind == FilterKind::kAccount && (item.exclude & 1) == 0) {
            const std::set<int64_t> ids = accounts.AccessibleAccounts(item.value);
            result.insert(ids.begin(), ids.end());
        }
    }
    if (result.empty())
        result = accounts.VisibleIds();
    return result;
}

}  // namespace

std::shared_ptr<Node> Reports::byClassifier(int64_t dimension, int64_t currency, int32_t startDay,
                                            int32_t endDay, const FilterList& filters,
                                            int periodKind, int reportType, RowsShown showAll,
                                            TotalRow withTotalRow) {
    auto lock = storage_->readLock();
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const auto& transactions = collaborators_.transactions;
    const auto& categories = collaborators_.categories;
    const auto& accounts = collaborators_.accounts;
    const Span span(startDay, endDay, reportType);
    const Uncleared uncleared = unclearedRule(transactions->excludeUncleared(filters));
    const int32_t earliest = transactions->earliestDate();
    const std::set<int64_t> accountSet = countedAccounts(*accounts, filters);
    std::map<int64_t, Node::Ptr> rows = categories->nodeMap();
    const PeriodKeys periodOf(*storage_, periodKind);
    Tallies tallies(rows, root);
    const OpeningBalances openings(*accounts, *collaborators_.loans);

    walkStretches(
        *transactions, currency, span.balanceMode ? earliest : span.previousStart, endDay, filters,
        Transactions::Placement::kByDate, [] { return std::make_unique<Stretch>(); },
        [&](Stretch& stretch, const std::shared_ptr<Transaction>& entry,
            const TransactionRow& listed) {
            const Transaction& t = *entry;
            const double a = listed.amount;
            if (!counted(t, uncleared) || (!span.balanceMode && openings.contains(t)))
                return;
            if (reportType == kExpenses &&
                ((t.isTransfer() && a > 0) || accountSet.count(t.sourceAccountId) == 0))
                return;
            if (reportType == kIncome &&
                ((t.isTransfer() && a < 0) || accountSet.count(t.destinationAccountId) == 0))
                return;
            stretch.amounts.push_back({a, t.quantity(), t.date.days, t.dimensionId(dimension)});
        },
        [&](const Stretch& stretch) {
            // Balance mode: every transaction sets the running totals of its period, also one
            // before the start day, so that the carry starts the interval from the balance
            // before it.
            for (const Counted& each : stretch.amounts)
                countInto(*tallies.of(each.id), each.amount, each.quantity, each.day,
                          periodOf(each.day), span);
        });
    tallies.writeAll(span);
    if (span.balanceMode && earliest <= endDay)
        carryBalances(rows, periodOf(earliest), periodOf(endDay));

    root->children = categories->buildTree(dimension, rows)->children;
    finishTree(root, reportType, showAll, withTotalRow);
    return root;
}

std::shared_ptr<Node> Reports::byAccount(int64_t currency, int32_t startDay, int32_t endDay,
                                         const FilterList& filters, int periodKind, int reportType,
                                         RowsShown showAll, TotalRow withTotalRow) {
    auto lock = storage_->readLock();
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const auto& transactions = collaborators_.transactions;
    const auto& currencies = collaborators_.currencies;
    const auto& accounts = collaborators_.accounts;
    const Span span(startDay, endDay, reportType);
    const Uncleared uncleared = unclearedRule(transactions->excludeUncleared(filters));
    const int32_t earliest = transactions->earliestDate();
    const std::map<int64_t, Node::Ptr> rows = accounts->VisibleById();
    const PeriodKeys periodOf(*storage_, periodKind);
    Tallies tallies(rows, nullptr);
    const OpeningBalances openings(*accounts, *collaborators_.loans);
    // The currency of each account with a row, which the walking threads read.
    std::unordered_map<int64_t, int64_t> currencyOf;
    for (const auto& [id, row] : rows) {
        const auto* account = dynamic_cast<const Account*>(row->entry.get());
        currencyOf.emplace(id, account ? account->currencyId : 0);
    }
    struct AccountStretch : Stretch {
        explicit AccountStretch(Currencies& currencies, int64_t currency)
            : rate(currencies, currency) {}
        RateMemo rate;
    };

    // Each side counts for its account's row, whose running amount in balance mode is the
    // account's balance.
    walkStretches(
        *transactions, currency, span.balanceMode ? earliest : span.previousStart, endDay, filters,
        Transactions::Placement::kByDate,
        [&] { return std::make_unique<AccountStretch>(*currencies, currency); },
        [&](AccountStretch& stretch, const std::shared_ptr<Transaction>& entry,
            const TransactionRow&) {
            const Transaction& t = *entry;
            if (!counted(t, uncleared) || (!span.balanceMode && openings.contains(t)))
                return;
            const int32_t day = t.date.days;
            if (reportType != kIncome) {
                if (auto side = currencyOf.find(t.sourceAccountId); side != currencyOf.end()) {
                    const double v = t.sourceAmount * stretch.rate(side->second, day);
                    stretch.amounts.push_back({-v, t.quantity(), day, side->first});
                }
            }
            if (reportType != kExpenses) {
                if (auto side = currencyOf.find(t.destinationAccountId); side != currencyOf.end()) {
                    const double v = t.destinationAmount * stretch.rate(side->second, day);
                    stretch.amounts.push_back({v, t.quantity(), day, side->first});
                }
            }
        },
        [&](const Stretch& stretch) {
            for (const Counted& each : stretch.amounts)
                countInto(*tallies.of(each.id), each.amount, each.quantity, each.day,
                          periodOf(each.day), span);
        });
    tallies.writeAll(span);
    if (span.balanceMode && earliest <= endDay)
        carryBalances(rows, periodOf(earliest), periodOf(endDay));

    // The account tree. A row whose parent the user may not see, or that sits on a loop of
    // parents, is linked nowhere.
    auto parentOf = [](const Node& row) { return row.entry ? row.entry->parentId() : 0; };
    const std::set<int64_t> looped = RowsOnParentLoops(rows, parentOf);
    for (const auto& [id, row] : rows) {
        const int64_t parent = parentOf(*row);
        if (looped.count(id) != 0)
            continue;
        if (parent == 0)
            root->children.push_back(row);
        else if (auto it = rows.find(parent); it != rows.end())
            it->second->children.push_back(row);
    }
    finishTree(root, reportType, showAll, withTotalRow);
    return root;
}

namespace {

// Descriptions in the order of their bytes taken as signed values; a prefix first.
struct SignedBytesLess {
    bool operator()(std::string_view a, std::string_view b) const {
        // Many descriptions share long beginnings: the common part is compared eight bytes at a
        // time, and only the first byte that differs is then taken as signed.
        const size_t common = std::min(a.size(), b.size());
        size_t i = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; i + 8 <= common; i += 8) {
                uint64_t x = 0;
                uint64_t y = 0;
                std::memcpy(&x, a.data() + i, 8);
                std::memcpy(&y, b.data() + i, 8);
                if (x != y) {
                    i += static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
                    return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
                }
            }
        }
        for (; i < common; ++i) {
            if (a[i] != b[i])
                return static_cast<signed char>(a[i]) < static_cast<signed char>(b[i]);
        }
        return a.size() < b.size();
    }
};

// Values by a text's shared copy: open addressing over one array, grown to stay at most half
// full. Equal descriptions share one copy of their text, so its identity stands for the text, and
// a lookup reads neither the text nor a hash of it. A slot keeps the value the text was first
// looked up with, a transaction's own, which lives as long as that transaction: the caller holds
// it.
template <class Value>
class TextTable {
  public:
    explicit TextTable(size_t size = 64) : slots_(std::bit_ceil(std::max<size_t>(size, 64))) {}
    // The value of the text, made as Value{} when the text is new, and whether it is new.
    std::pair<Value&, bool> at(const SharedText& text) {
        if (2 * (used_ + 1) > slots_.size())
            grow();
        Slot& slot = slots_[find(text.identity())];
        const bool fresh = !slot.text;
        if (fresh) {
            slot.key = text.identity();
            slot.text = &text;
            ++used_;
        }
        return {slot.value, fresh};
    }
    size_t size() const { return used_; }
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (const Slot& slot : slots_) {
            if (slot.text)
                visit(slot.text->view(), slot.value);
        }
    }

  private:
    struct Slot {
        const void* key = nullptr;         // the text's identity; null for the empty text
        const SharedText* text = nullptr;  // null while the slot is free
        Value value{};
    };
    size_t find(const void* key) const {
        const size_t mask = slots_.size() - 1;
        // An address's low bits are alignment: multiplied, its middle bits reach the top ones.
        const uint64_t mixed = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
        for (size_t at = static_cast<size_t>(mixed >> 32) & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (!slot.text || slot.key == key)
                return at;
        }
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.text)
                slots_[find(slot.key)] = slot;
        }
    }
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// A description's tally, with the first transaction that has the text until its row is made:
// rows are made once their order is known, each row and its cells in one piece of memory in that
// order, and none for a text the report leaves out.
struct TextTally : Tally {
    std::shared_ptr<Transaction> first;
};

// Tallies made one after another in blocks of many: their addresses hold while more are made,
// and a tally costs no allocation of its own (a report by description makes one per text).
class TallyPool {
  public:
    TextTally& add() {
        if (used_ == kBlock) {
            blocks_.push_back(std::make_unique<TextTally[]>(kBlock));
            used_ = 0;
        }
        return blocks_.back()[used_++];
    }
    void clear() {
        blocks_.clear();
        used_ = kBlock;
    }

  private:
    static constexpr size_t kBlock = 2048;
    std::vector<std::unique_ptr<TextTally[]>> blocks_;
    size_t used_ = kBlock;
};

// Room in one piece for the description rows: each row with its share counts, its seven report
// cells, and its period cells (with the keys' and blocks' records and some alignment slack).
size_t cellBytesFor(size_t rows, size_t periodCells) {
    constexpr size_t kPerRow = sizeof(Node) + 64 + 2 * 64 + 8 * (16 + 8) + 2 * 32;
    constexpr size_t kPerPeriodCell = 16 + 16;
    return rows * kPerRow + periodCells * kPerPeriodCell + 64;
}

// What a stretch of days brings to the report by description: its amounts in order, each with
// the number of its text among the stretch's (as id), and per number the first transaction with
// the text, which also keeps the text the number is found by.
struct DescriptionStretch : Stretch {
    TextTable<int64_t> numbers;
    std::vector<std::shared_ptr<Transaction>> firsts;
};

}  // namespace

std::shared_ptr<Node> Reports::byDescription(int64_t currency, int32_t startDay, int32_t endDay,
                                             const FilterList& filters, int periodKind,
                                             int reportType, RowsShown showAll,
                                             TotalRow withTotalRow) {
    auto lock = storage_->readLock();
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const auto& transactions = collaborators_.transactions;
    Span span(startDay, endDay, reportType);
    span.periodsBeforeStart = false;  // the carry over the interval starts from cells 2 and 3
    const Uncleared uncleared = unclearedRule(transactions->excludeUncleared(filters));
    const int32_t earliest = transactions->earliestDate();
    const int32_t firstListed =
        span.balanceMode || showAll == RowsShown::kAll ? earliest : span.previousStart;
    const int32_t lastListed =
        showAll == RowsShown::kAll ? std::max(DayTime::today(), endDay) : endDay;
    const PeriodKeys periodOf(*storage_, periodKind);
    const OpeningBalances openings(*collaborators_.accounts, *collaborators_.loans);

    // Looked up by the text's address per first transaction of a stretch, in one flat table (no
    // node per text to make and free); ordered once at the end. The walking threads number the
    // texts of their stretches; the tallies then count the stretches' amounts in order.
    TallyPool tallies;
    TextTable<TextTally*> byText(4096);
    std::vector<TextTally*> tallyOf;  // by the number of a text in the stretch
    walkStretches(
        *transactions, currency, firstListed, lastListed, filters, Transactions::Placement::kByDate,
        [] { return std::make_unique<DescriptionStretch>(); },
        [&](DescriptionStretch& stretch, const std::shared_ptr<Transaction>& entry,
            const TransactionRow& listed) {
            const Transaction& t = *entry;
            const double a = listed.amount;
            if ((reportType == kIncome && a < 0) || (reportType == kExpenses && a > 0) ||
                !counted(t, uncleared) || (!span.balanceMode && openings.contains(t)))
                return;
            auto [number, fresh] = stretch.numbers.at(t.description);
            if (fresh) {
                number = static_cast<int64_t>(stretch.firsts.size());
                stretch.firsts.push_back(entry);
            }
            stretch.amounts.push_back({a, t.quantity(), t.date.days, number});
        },
        [&](DescriptionStretch& stretch) {
            tallyOf.clear();
            for (auto& first : stretch.firsts) {
                auto [tally, fresh] = byText.at(first->description);
                if (fresh) {
                    tally = &tallies.add();
                    // The text lives with the first transaction, which its row will hold.
                    tally->first = std::move(first);
                }
                tallyOf.push_back(tally);
            }
            for (const auto& each : stretch.amounts)
                countInto(*tallyOf[static_cast<size_t>(each.id)], each.amount, each.quantity,
                          each.day, periodOf(each.day), span);
        });
    // Sorted by the first sixteen bytes held beside each text, so that most comparisons read
    // no text: the bytes flipped in their top bit compare unsigned as the texts' signed bytes
    // do, and a text shorter than sixteen bytes is padded with zeros, which sort first. Where
    // those bytes are equal, the texts decide.
    struct Description {
        uint64_t high;
        uint64_t low;
        std::string_view text;
        TextTally* tally;
    };
    std::vector<Description> descriptions;
    descriptions.reserve(byText.size());
    byText.forEach([&descriptions](std::string_view text, TextTally* tally) {
        uint64_t words[2] = {0, 0};
        for (size_t i = 0; i < 16 && i < text.size(); ++i)
            words[i / 8] |= uint64_t{static_cast<unsigned char>(text[i]) ^ 0x80u}
                            << (8 * (7 - i % 8));
        descriptions.push_back({words[0], words[1], text, tally});
    });
    std::sort(descriptions.begin(), descriptions.end(),
              [](const Description& x, const Description& y) {
                  if (x.high != y.high)
                      return x.high < y.high;
                  if (x.low != y.low)
                      return x.low < y.low;
                  return SignedBytesLess()(x.text, y.text);
              });

    // A text gets a row unless the report would leave the row out: without period cells, with
    // cells of the previous interval, and no balance carried over the interval to give it some.
    const bool carried = span.balanceMode && startDay <= endDay;
    auto listedRow = [&](const Tally& tally) {
        return showAll == RowsShown::kAll || carried || tally.hasCurrent ||
               !tally.periods.empty() || !tally.hasPrevious;
    };
    // The rows and their cells take one piece of memory, made for them all, and are made in
    // the order they are listed in; sealed before the rows leave, so that cells growing later
    // take from the heap on any thread.
    size_t rowCount = 0;
    size_t periodCells = 0;
    for (const Description& each : descriptions) {
        if (listedRow(*each.tally)) {
            ++rowCount;
            periodCells += each.tally->periods.size() + (each.tally->hasCurrent ? 1 : 0);
        }
    }
    const auto cellMemory = std::make_shared<CellMemory>(cellBytesFor(rowCount, periodCells));
    double negative = 0;
    double positive = 0;
    const int firstKey = periodOf(startDay);
    const int lastKey = periodOf(endDay);
    // First the rows with their period cells, the balance carried, and the totals of their
    // report cells kept in their tallies (as the cells would hold them, made from 0); the
    // shares need every row's amount.
    for (const Description& each : descriptions) {
        TextTally& tally = *each.tally;
        if (!listedRow(tally)) {
            // Its amount still counts towards the shares, as the row's would.
            const double amount = tally.hasTotals ? tally.amount : 0.0;
            if (amount < 0)
                negative -= amount;
            if (amount > 0)
                positive += amount;
            continue;
        }
        const std::shared_ptr<Storage::Entry> entry = std::move(tally.first);
        tally.row = std::allocate_shared<Node>(SharedCellAllocator<Node>(cellMemory), entry);
        Node& row = *tally.row;
        row.id = each.text.empty() ? 0 : static_cast<int64_t>(crc64(each.text));
        row.numberCells.useMemory(cellMemory);
        row.numberCells.reserve(8);
        row.pairCells.useMemory(cellMemory);
        row.pairCells.reserve(tally.periods.size() + (tally.hasCurrent ? 1 : 0));
        addPeriodsInto(tally, span.balanceMode ? PeriodCells::kSet : PeriodCells::kAdded);
        const double zero = 0.0;
        tally.previousAmount = tally.hasPrevious ? zero + tally.previousAmount : zero;
        tally.previousQuantity = tally.hasPrevious ? zero + tally.previousQuantity : zero;
        tally.amount = tally.hasTotals ? zero + tally.amount : zero;
        tally.quantity = tally.hasTotals ? zero + tally.quantity : zero;
        // Balance mode: the running totals over the interval's periods, starting from the totals
        // before the interval, so that a description used before it shows its balance from the
        // first period on.
        if (carried && (!row.pairCells.empty() || tally.hasPrevious)) {
            carryForward(row, firstKey, lastKey, Pair{tally.previousAmount, tally.previousQuantity});
            const Pair last = row.pairCells.rbegin()->second;
            tally.amount = last.first;
            tally.quantity = last.second;
        }
        if (tally.amount < 0)
            negative -= tally.amount;
        if (tally.amount > 0)
            positive += tally.amount;
        row.unchecked = row.pairCells.empty() ? 1 : 0;
        root->children.push_back(tally.row);
    }

    auto share = [&](double amount) {
        if (negative > 0 && amount < 0)
            return amount / negative;
        if (positive > 0 && amount > 0)
            return amount / positive;
        return 0.0;
    };
    // Then each row's report cells, written once in ascending tags (no search, no shift): an
    // expense report's amounts, previous amounts and shares negated, its period cells by
    // flipSigns while they are the row's only cells; prices from the signed totals.
    auto flipped = [reportType](double value) {
        return reportType == kExpenses && value != 0 ? -value : value;
    };
    double totals[4] = {0, 0, 0, 0};  // amount, quantity, previous amount, previous quantity
    for (const Description& each : descriptions) {
        const TextTally& tally = *each.tally;
        if (!tally.row)
            continue;
        const double rowShare = flipped(share(tally.amount));
        if (reportType == kExpenses)
            flipSigns(tally.row);
        const double amount = flipped(tally.amount);
        const double previousAmount = flipped(tally.previousAmount);
        const double quantity = tally.quantity;
        const double previousQuantity = tally.previousQuantity;
        auto& cells = tally.row->numberCells;
        auto put = [&cells](int32_t tag, double value) {
            cells.emplace_hint(cells.end(), tag, value);
        };
        put(ReportColumn::kPreviousAmount, previousAmount);
        put(ReportColumn::kPreviousQuantity, previousQuantity);
        put(ReportColumn::kPreviousPrice,
            previousQuantity > 0 ? previousAmount / previousQuantity : 0);
        put(ReportColumn::kQuantity, quantity);
        put(ReportColumn::kAmount, amount);
        put(ReportColumn::kPrice, quantity > 0 ? amount / quantity : 0);
        put(ReportColumn::kShare, rowShare);
        totals[0] += amount;
        totals[1] += quantity;
        totals[2] += previousAmount;
        totals[3] += previousQuantity;
    }
    descriptions.clear();
    tallies.clear();
    if (!root->children.empty()) {
        auto& cells = root->numberCells;
        cells[ReportColumn::kAmount] = totals[0];
        cells[ReportColumn::kQuantity] = totals[1];
        cells[ReportColumn::kPreviousAmount] = totals[2];
        cells[ReportColumn::kPreviousQuantity] = totals[3];
    }
    // The totals' price and share come from the totals themselves: prices and shares of rows
    // do not add up.
    if (!root->children.empty()) {
        auto& cells = root->numberCells;
        const double sign = reportType == kExpenses ? -1 : 1;
        cells[ReportColumn::kShare] = sign * share(sign * cells[ReportColumn::kAmount]);
        setPrices(*root);
    }
    if (withTotalRow == TotalRow::kAppended)
        appendTotalRow(*root);
    cellMemory->seal();
    return root;
}

}  // namespace moxel
