/*
 * Moves a transaction between its members and the numbered fields of a Block, and gives
 * transactions their order in time. Common values are plain members, while the rare ones live
 * together in extras_, which read replaces in one go at its end and write takes apart again. The
 * stored state field is shared between the two: its first two bytes are in state, the other six in
 * the extras. The remaining functions report the accounts a transaction depends on and compare
 * transactions by date and id.
 */
#include "transactions/Transaction.h"

#include <algorithm>
#include <string_view>

#include "format/Bytes.h"

namespace moxel {

using Block = Storage::Block;
namespace F = TransactionField;

// True when every rare value equals its default, which is zero or empty except for the quantity,
// where it is 1. The working values queryAmount, manualRate and templateId count as well, although
// write stores none of them. A new member of the extras needs its test here, or a record holding
// only that member would pass for empty.
bool TransactionExtras::empty() const {
    const auto zero = [](double amount) { return alikeAsWritten(amount, 0.0); };
    return comment.empty() && customField1.empty() && customField2.empty() && tags.empty() &&
           links.empty() && familyMemberId == 0 && projectId == 0 && loanId == 0 && splitId == 0 &&
           zero(tax) && zero(amountToPay) && alternativeDate == DayTime(0, 0) &&
           amortization == 0 && alikeAsWritten(quantity, 1.0) &&
           keptState == decltype(keptState){} && zero(queryAmount) && zero(manualRate) &&
           templateId == 0;
}

namespace {

// Field 1068 as stored: the state's two bytes, then the six kept ones.
void splitState(const std::array<uint8_t, 8>& raw, TransactionState& state,
                std::array<uint8_t, 6>& kept) {
    state = {raw[0], raw[1]};
    std::copy(raw.begin() + 2, raw.end(), kept.begin());
}

}  // namespace

// Inverse of splitState: status, favorite, then the six kept bytes in their old order, so that
// what this class doesn't interpret survives a read and a write.
std::array<uint8_t, 8> Transaction::stateBytes() const {
    std::array<uint8_t, 8> raw{state.status, state.favorite};
    const auto& kept = extras_.get().keptState;
    std::copy(kept.begin(), kept.end(), raw.begin() + 2);
    return raw;
}

void Transaction::setStateBytes(const std::array<uint8_t, 8>& raw) {
    std::array<uint8_t, 6> kept;
    // Fills all six bytes of kept, which is why the array above needs no initial value.
    splitState(raw, state, kept);
    extras_.put(&TransactionExtras::keptState, kept);
}

Transaction::Transaction() : date(DayTime::today(), 0) {}

// The date is read from the versions right after; asking the clock here would cost a time-zone
// conversion per entry of every file loaded.
Transaction::Transaction(const Storage::BlockPtr& block) : date(0, 0) {
    addVersion(block);
}

void Transaction::read(const Block& b) {
    Entry::read(b);
    // One pass over the fields: a load reads every transaction of the book this way. A field
    // that is missing or of another size reads as its default, as the typed getters read it.
    auto i64 = [](std::string_view v) { return v.size() == 8 ? getI64(v.data()) : 0; };
    // The qualified name selects the namespace's function on raw bytes, past any inherited member
    // called getDouble.
    auto f64 = [](std::string_view v) { return v.size() == 8 ? moxel::getDouble(v.data()) : 0.0; };
    auto day = [](std::string_view v) {
        // The first four bytes are the signed day, the next four the milliseconds within it.
        return v.size() == 8 ? DayTime(getI32(v.data()), getU32(v.data() + 4)) : DayTime(0, 0);
    };
    // The loop below visits only fields that are present. Without these resets, reading a second
    // version into the same object would leave values of the earlier one wherever the new block
    // has no such field.
    description.clear();
    categoryId = payeeId = 0;
    sourceAccountId = destinationAccountId = 0;
    sourceAmount = destinationAmount = 0.0;
    state = TransactionState{};
    // The rare fields are gathered here and held only when one is set. The alternative date starts
    // all zeros, which the store drops: a missing field is unset. The working values are no
    // stored fields, so reading keeps them.
    TransactionExtras extras;
    // These three must be copied before extras_.set at the end, which replaces the whole record.
    extras.queryAmount = queryAmount();
    extras.manualRate = manualRate();
    extras.templateId = templateId();
    // A block without a quantity reads as 0, not as the 1 that empty() takes for the default.
    extras.quantity = 0.0;
    bool dated = false;
    for (const auto& [id, v] : b.fields) {
        switch (id) {
            case F::kDescription:
                description = v;
                break;
            case F::kComment:
                extras.comment.assign(v);
                break;
            case F::kCustomField1:
                extras.customField1.assign(v);
                break;
            case F::kCustomField2:
                extras.customField2.assign(v);
                break;
            case F::kCategory:
                categoryId = i64(v);
                break;
            case F::kPayee:
                payeeId = i64(v);
                break;
            case F::kFamilyMember:
                extras.familyMemberId = i64(v);
                break;
            case F::kProject:
                extras.projectId = i64(v);
                break;
            case F::kSplit:
                extras.splitId = i64(v);
                break;
            case F::kLoan:
                extras.loanId = i64(v);
                break;
            case F::kSourceAccount:
                sourceAccountId = i64(v);
                break;
            case F::kDestinationAccount:
                destinationAccountId = i64(v);
                break;
            case F::kSourceAmount:
                sourceAmount = f64(v);
                break;
            case F::kDestinationAmount:
                destinationAmount = f64(v);
                break;
            case F::kQuantity:
                extras.quantity = f64(v);
                break;
            case F::kTax:
                extras.tax = f64(v);
                break;
            case F::kAmountToPay:
                extras.amountToPay = f64(v);
                break;
            case F::kDate:
                // A date field of the wrong size leaves dated false, so it ends up as the present
                // moment, just like a missing one.
                dated = v.size() == 8;
                if (dated)
                    date = day(v);
                break;
            case F::kAlternativeDate:
                extras.alternativeDate = day(v);
                break;
            case F::kAmortization:
                // This field is 4 bytes long, unlike the 8-byte numbers around it, so i64 would
                // turn it into 0.
                extras.amortization = v.size() == 4 ? getU32(v.data()) : 0;
                break;
            case F::kTags:
                extras.tags = getIdList(b, id);
                break;
            case F::kLinks:
                extras.links = getStringList(b, id);
                break;
            case F::kState:
                // One field fills two places: state directly, and the kept bytes in the extras
                // that are stored after the loop.
                splitState(getRaw8(b, id), state, extras.keptState);
                break;
            default:
                break;
        }
    }
    // A stored version without its date field still carries one: the present moment.
    if (!dated)
        date = DayTime();
    extras_.set(std::move(extras));
}

// Covers the same 23 fields as the switch in read; a field handled in only one of the two would be
// lost on the way through storage.
void Transaction::write(Block& b) const {
    Entry::write(b);
    setField(b, F::kDescription, description.view());
    const TransactionExtras& extras = extras_.get();
    setField(b, F::kComment, extras.comment);
    setField(b, F::kCustomField1, extras.customField1);
    setField(b, F::kCustomField2, extras.customField2);
    setInt64(b, F::kCategory, categoryId);
    setInt64(b, F::kPayee, payeeId);
    setInt64(b, F::kFamilyMember, extras.familyMemberId);
    setInt64(b, F::kProject, extras.projectId);
    setInt64(b, F::kSplit, extras.splitId);
    setInt64(b, F::kLoan, extras.loanId);
    setInt64(b, F::kSourceAccount, sourceAccountId);
    setInt64(b, F::kDestinationAccount, destinationAccountId);
    setDouble(b, F::kSourceAmount, sourceAmount);
    setDouble(b, F::kDestinationAmount, destinationAmount);
    setDouble(b, F::kQuantity, extras.quantity);
    setDouble(b, F::kTax, extras.tax);
    setDouble(b, F::kAmountToPay, extras.amountToPay);
    setDate(b, F::kDate, date);
    setDate(b, F::kAlternativeDate, extras.alternativeDate);
    // The cast keeps the bit pattern, and read takes it back as unsigned.
    setInt32(b, F::kAmortization, static_cast<int32_t>(extras.amortization));
    setIdList(b, F::kTags, extras.tags);
    setStringList(b, F::kLinks, extras.links);
    setRaw8(b, F::kState, stateBytes());
}

// The grouping depends on the access asked for. With accounts 5 and 7, viewing gives one group {5,
// 7}, while other access gives two groups, {5} and {7}. Flags that contain view among others take
// the view form. An account id of 0 means none and is left out.
std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> Transaction::references(
    uint32_t accessFlags) const {
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> groups;
    if (accessFlags & kAccessView) {
        std::vector<std::pair<EntryTypeCode, int64_t>> either;
        if (sourceAccountId != 0)
            either.push_back({EntryType::kAccount, sourceAccountId});
        if (destinationAccountId != 0)
            either.push_back({EntryType::kAccount, destinationAccountId});
        // Without this test a transaction with no account would return one empty group instead of
        // no groups.
        if (!either.empty())
            groups.push_back(std::move(either));
        return groups;
    }
    if (sourceAccountId != 0)
        groups.push_back({{EntryType::kAccount, sourceAccountId}});
    if (destinationAccountId != 0)
        groups.push_back({{EntryType::kAccount, destinationAccountId}});
    return groups;
}

// Orders by day, then time of day, then id. The id settles ties, so two transactions at the same
// moment with ids 3 and 8 keep that order in every sort. Equal keys give false both ways, as the
// standard sorts require.
bool Transaction::before(const Transaction& a, const Transaction& b) {
    if (a.date.days != b.date.days)
        return a.date.days < b.date.days;
    if (a.date.ms != b.date.ms)
        return a.date.ms < b.date.ms;
    return a.id() < b.id();
}

// Sorts the pointers in place; each must be non-null, since the comparison dereferences them.
void Transaction::sortChronologically(std::vector<std::shared_ptr<Transaction>>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const std::shared_ptr<Transaction>& a,
                        const std::shared_ptr<Transaction>& b) { return before(*a, *b); });
}

}  // namespace moxel
