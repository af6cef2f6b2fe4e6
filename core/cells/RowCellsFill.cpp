// RowCells::Fill: the frame (favourite marks, dispatch by row kind, the steps every row gets) and
// the branches of group, user, filter-set, category and account rows. Transaction and split rows
// are in RowCellsTransaction.cpp.

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <typeinfo>

#include "accounts/Account.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currency.h"
#include "accounts/FiltersSet.h"
#include "base/FixedText.h"
#include "cells/CellWriter.h"
#include "cells/RowCellsBranches.h"
#include "format/GiveWay.h"
#include "format/Parallelism.h"
#include "plans/Budget.h"
#include "plans/Loan.h"
#include "plans/LoanBudgetCells.h"
#include "rows/CellMemory.h"
#include "rows/RowCells.h"
#include "rows/RowWalk.h"
#include "store/User.h"
#include "store/Wired.h"
#include "transactions/Split.h"
#include "transactions/Transaction.h"

namespace moxel::RowCells {

namespace {

// The entry as a T: checked first for exactly T, which costs a fraction of a dynamic cast; a
// register fills a hundred thousand transaction rows.
template <class T>
const T* entryAs(const Storage::Entry* entry) {
    if (!entry)
        return nullptr;
    if (typeid(*entry) == typeid(T))
        return static_cast<const T*>(entry);
    return dynamic_cast<const T*>(entry);
}

// The favourite mark the row's entry carries; none for rows whose marks their builders set.
std::optional<uint8_t> entryFavourite(const Node& row) {
    const Storage::Entry* entry = row.entry.get();
    if (!entry)
        return std::nullopt;
    switch (row.kind) {
        case EntryType::kAccount:
            if (auto* a = dynamic_cast<const Account*>(entry))
                return a->flags.favorite;
            break;
        case EntryType::kCategory:
            if (auto* c = dynamic_cast<const Category*>(entry))
                return c->favorite;
            break;
        case EntryType::kBudget:
            if (auto* b = dynamic_cast<const Budget*>(entry))
                return b->isFavourite;
            break;
        case EntryType::kTransaction:
            if (auto* t = entryAs<Transaction>(entry))
                return t->state.favorite;
            break;
        case EntryType::kCurrency:
            if (auto* c = dynamic_cast<const Currency*>(entry))
                return c->options.favorite ? 1 : 0;
            break;
        case EntryType::kLoan:
            if (auto* l = dynamic_cast<const Loan*>(entry))
                return l->isFavourite;
            break;
        case EntryType::kUser:
            if (auto* u = dynamic_cast<const User*>(entry))
                return u->favorite;
            break;
        case EntryType::kFilterSet:
            if (auto* f = dynamic_cast<const FiltersSet*>(entry))
                return f->flags[FiltersSet::kFavouriteByte];
            break;
        default:
            break;
    }
    return std::nullopt;
}

// Names and comments: the branches of group, user, filter-set, category and account rows.
void fillNamedRow(Node& row, CellWriter& cells) {
    using namespace ColumnTag;
    const Storage::Entry* entry = row.entry.get();
    switch (row.kind) {
        case RowKind::kGroup:
            cells.text(row, kName, row.name);
            break;
        case EntryType::kUser:
            if (auto* u = dynamic_cast<const User*>(entry)) {
                cells.entryText(row, kUserName, row.id, u->iconValue, u->userName);
                cells.text(row, kComment, u->comment);
            }
            break;
        case EntryType::kFilterSet:
            if (auto* f = dynamic_cast<const FiltersSet*>(entry)) {
                cells.entryText(row, kName, row.id, f->iconValue, f->title);
                cells.text(row, kComment, f->comment);
            }
            break;
        case EntryType::kCategory:
            if (auto* c = dynamic_cast<const Category*>(entry)) {
                cells.entryText(row, kName, row.id, c->iconValue, c->categoryName);
                cells.text(row, kComment, c->comment);
            }
            break;
        case EntryType::kAccount:
            if (auto* a = dynamic_cast<const Account*>(entry)) {
                cells.text(row, kName, a->accountName);
                cells.text(row, kComment, a->comment);
            }
            break;
        default:
            break;
    }
}

// Numeric cells whose texts come from their row's own branch, never from the common steps.
bool ownTextOnly(int tag) {
    switch (tag) {
        case ColumnTag::kDate:
        case ColumnTag::kProgress:
        case ColumnTag::kTime:
        case ColumnTag::kCreated:
        case ColumnTag::kUpdated:
        case ColumnTag::kAmortization:
        case ColumnTag::kAlternativeDate:
            return true;
        default:
            return false;
    }
}

void commonSteps(Node& row, CellWriter& cells) {
    using namespace ColumnTag;
    cells.text(row, kFavourite, row.favorite != 0 ? "*" : "");
    if (row.entry && cells.visible(kEditLock))
        CellWriter::addText(row, kEditLock, cells.editDenied(row.entry) ? "\u2713" : "");
    for (const auto& [tag, value] : row.numberCells) {
        if (ownTextOnly(tag) || !cells.visible(tag))
            continue;
        // A text the branch wrote stays; it is not worth formatting another to drop it.
        const bool hasText = row.textCells.count(tag) != 0;
        if (tag == kShare) {
            if (row.kind >= 1 && !hasText)
                CellWriter::addText(row, tag, cells.percent(value));
        } else if (tag == kQuantity) {
            if (!hasText)
                CellWriter::addText(row, tag, cells.formatNumber(value, 0, 4));
        } else if (cells.currencyId() != 0) {
            if (!hasText)
                CellWriter::addText(row, tag, cells.amount(value, cells.currencyId()));
            CellWriter::addRawValue(row, tag, value);
        }
    }
}

void fillRow(Node& row, CellWriter& cells) {
    if (auto favourite = entryFavourite(row))
        row.favorite = *favourite;
    switch (row.kind) {
        case RowKind::kGroup:
        case EntryType::kUser:
        case EntryType::kFilterSet:
        case EntryType::kCategory:
        case EntryType::kAccount:
            fillNamedRow(row, cells);
            break;
        case EntryType::kTransaction:
            if (auto* t = entryAs<Transaction>(row.entry.get()))
                fillTransactionRow(row, *t, cells);
            break;
        case EntryType::kSplit:
            if (auto* s = entryAs<Split>(row.entry.get()))
                fillSplitRow(row, *s, cells);
            break;
        case EntryType::kLoan:
        case EntryType::kBudget:
        case EntryType::kCurrency:
            if (cells.formatter()) {
                const StepContext context{cells.visibleTags(), cells.currencies(),
                                          cells.categories(), *cells.formatter()};
                if (row.kind == EntryType::kLoan)
                    FillLoanCells(row, context);
                else if (row.kind == EntryType::kBudget)
                    FillBudgetCells(row, context);
                else
                    FillCurrencyCells(row, context);
            }
            break;
        default:
            break;
    }
    commonSteps(row, cells);
}

// Memory for the text cells of that many rows, when they are many: a row takes about a text per
// visible column and a raw value per number (a register's rows some eight). A row past the
// estimate takes from the heap.
std::shared_ptr<CellMemory> cellMemoryFor(size_t rows, size_t visibleTags) {
    constexpr size_t kFewRows = 1000;
    if (rows < kFewRows)
        return nullptr;
    const size_t perRow = (visibleTags + 16) * NodeCells<TextCell>::kBytesPerCell + 64;
    return std::make_shared<CellMemory>(rows * perRow);
}

// The cells moved into arrays of exactly their number, taken from the memory while it hands
// anything out: a row is filled with room for every visible column and most fill a fraction of
// them, and a long list keeps its rows' cells for as long as it is shown. Given memory, the rows
// share their keys (the rows of a list fill the same few sets of columns).
void pack(NodeCells<TextCell>& cells, const std::shared_ptr<CellMemory>& memory) {
    NodeCells<TextCell> packed;
    packed.useMemory(memory);
    packed.takeCompact(cells);
    cells = std::move(packed);
}

// printf's conversion letter as to_chars' format.
std::optional<std::chars_format> conversion(char letter) {
    switch (letter) {
        case 'f':
        case 'F':
            return std::chars_format::fixed;
        case 'e':
        case 'E':
            return std::chars_format::scientific;
        case 'g':
        case 'G':
            return std::chars_format::general;
        default:
            return std::nullopt;
    }
}

}  // namespace

RowFiller::RowFiller(const FillOptions& options, size_t rows)
    : options_(options),
      cells_(std::make_unique<CellWriter>(options.visibleTags, options.storage, options.collections,
                                          options.currencyId)),
      memory_(cellMemoryFor(rows, options.visibleTags.size())) {}

RowFiller::RowFiller(const RowFiller& sharing, size_t rows) : RowFiller(sharing.options_, rows) {
    cells_->readDatesOf(*sharing.cells_);
}

void RowFiller::formatDays(int32_t firstDay, int32_t lastDay) {
    if (cells_->visible(ColumnTag::kDate))
        cells_->formatDays(firstDay, lastDay);
}

RowFiller::~RowFiller() {
    // Sealed, the memory hands nothing out: cells that grow later take from the heap on any
    // thread.
    if (memory_)
        memory_->seal();
}

void RowFiller::fill(Node& row) {
    // A step of the build's walk (format/GiveWay.h), taken before the row is touched.
    format::giveWayStep();
    // Filled on the heap with room for every visible column, then kept in exactly the room its
    // cells take: most rows fill a fraction of the columns.
    fillRow(row, *cells_);
    pack(row.textCells, memory_);
}

void Fill(Node& row, const std::set<int>& visibleTags, std::shared_ptr<Storage> storage,
          const Collections& collections, int64_t currencyId) {
    // Checked on the caller's thread, before the rows are shared out: a wiring fault reaches
    // the caller instead of ending a worker thread.
    wired(collections.settings, "Settings");
    wired(collections.currencies, "Currencies");
    wired(collections.accounts, "Accounts");
    wired(collections.categories, "Categories");
    if (!storage)
        return;
    const FillOptions options{visibleTags, std::move(storage), collections, currencyId};
    // A row's cells come from the row alone, so the rows are filled in ranges on several
    // threads, each with a filler of its own; every row is listed once, so no two threads meet
    // on one.
    std::vector<Node*> rows;
    RowWalk::postOrder(row, [&rows](Node& each) { rows.push_back(&each); });
    const unsigned threads = options.storage->parallelism().threadsFor(rows.size());
    format::forRanges(rows.size(), threads, [&](size_t begin, size_t end) {
        RowFiller filler(options, end - begin);
        for (size_t i = begin; i < end; ++i) {
            format::giveWayPoint();
            filler.fill(*rows[i]);
        }
    });
}

std::string FormatDouble(std::string_view format, double value) {
    // One conversion, "%[.precision]letter"; printf's default precision is 6.
    if (format.size() < 2 || format.front() != '%')
        return {};
    std::string_view precisionText = format.substr(1, format.size() - 2);
    int precision = 6;
    if (!precisionText.empty()) {
        if (precisionText.front() != '.')
            return {};
        precisionText.remove_prefix(1);
        precision = 0;  // "%.f" as printf takes it
        if (!precisionText.empty()) {
            const char* last = precisionText.data() + precisionText.size();
            const auto [end, error] = std::from_chars(precisionText.data(), last, precision);
            if (error != std::errc() || end != last || precision > 300)
                return {};
        }
    }
    const auto style = conversion(format.back());
    if (!style)
        return {};
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    if (*style == std::chars_format::fixed) {
        char fixed[kFixedTextRoom];
        if (char* begin = writeFixed(value, precision, fixed + sizeof fixed))
            return std::string(begin, fixed + sizeof fixed);
    }
    // Enough for every finite double with 300 decimals.
    char text[700];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, *style, precision);
    if (error != std::errc())
        return {};
    std::string result(text, end);
    if (std::isupper(static_cast<unsigned char>(format.back())))
        for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

const Category* FindClassifier(const Storage& storage, const Categories& categories, int64_t id,
                               std::shared_ptr<Category>& held) {
    const Category* found = nullptr;
    held = storage.getCategory(id);
    if (held && held->status() == Status::kRemoved)
        held.reset();  // kept in the store, but gone for the rows
    if (held) {
        found = held.get();
    } else if (auto pending = categories.pending.find(id); pending != categories.pending.end()) {
        found = &pending->second;
    }
    return found && found->id() != 0 ? found : nullptr;
}

void SetClassifierCell(Node& row, int tag, int64_t classifierId, const Storage& storage,
                       const Categories& categories) {
    if (row.textCells.count(tag))
        return;
    std::shared_ptr<Category> held;
    if (const Category* found = FindClassifier(storage, categories, classifierId, held))
        CellWriter::addEntryText(row, tag, found->id(), found->iconValue, found->categoryName);
}

}  // namespace moxel::RowCells
