/*
 * Converts a transaction to and from the fields of a stored block, names the accounts its rights
 * depend on, and puts transactions in date order. The store composes an entry through read and
 * takes its fields back through write, so the two must agree on the id and type of each field.
 * references feeds the rights walk, and the shape of its groups decides whether one account is
 * enough or both are needed.
 */
#include "Transaction.h"

#include <algorithm>

namespace moxel {

using Block = Storage::Block;
namespace F = TransactionField;

std::array<uint8_t, 8> TransactionState::bytes() const {
    std::array<uint8_t, 8> raw{};
    raw[0] = status;
    raw[1] = favorite;
    // Bytes 2 to 7 are carried in kept as they came, so that values this code does not interpret
    // survive a read followed by a write.
    std::copy(kept.begin(), kept.end(), raw.begin() + 2);
    return raw;
}

TransactionState TransactionState::fromBytes(const std::array<uint8_t, 8>& raw) {
    TransactionState s;
    s.status = raw[0];
    s.favorite = raw[1];
    std::copy(raw.begin() + 2, raw.end(), s.kept.begin());
    return s;
}

// A new transaction starts on the current day with ms 0, so among those of the same day it sorts
// with the earliest.
Transaction::Transaction() : date(DayTime::today(), 0) {}

// The date is read from the versions right after; asking the clock here would cost a time-zone
// conversion per entry of every file loaded.
Transaction::Transaction(const Storage::BlockPtr& block) : date(0, 0) { addVersion(block); }

namespace {

// A stored version without its date field still carries one: the present moment.
DayTime dateOrNow(const Block& b, int32_t id) {
    auto it = b.fields.find(id);
    // A value that is not exactly 8 bytes long is treated like a missing one and is not passed to
    // getDate.
    if (it == b.fields.end() || it->second.size() != 8)
        return DayTime();
    return Storage::Entry::getDate(b, id);
}

}  // namespace

// Sets every member that write puts out, including those whose field is absent, so reading again
// leaves nothing behind from the block before.
void Transaction::read(const Block& b) {
    Entry::read(b);
    description = getField(b, F::kDescription);
    comment = getField(b, F::kComment);
    customField1 = getField(b, F::kCustomField1);
    customField2 = getField(b, F::kCustomField2);
    categoryId = getInt64(b, F::kCategory);
    payeeId = getInt64(b, F::kPayee);
    familyMemberId = getInt64(b, F::kFamilyMember);
    projectId = getInt64(b, F::kProject);
    splitId = getInt64(b, F::kSplit);
    loanId = getInt64(b, F::kLoan);
    sourceAccountId = getInt64(b, F::kSourceAccount);
    destinationAccountId = getInt64(b, F::kDestinationAccount);
    sourceAmount = getDouble(b, F::kSourceAmount);
    destinationAmount = getDouble(b, F::kDestinationAmount);
    quantity = getDouble(b, F::kQuantity);
    tax = getDouble(b, F::kTax);
    amountToPay = getDouble(b, F::kAmountToPay);
    date = dateOrNow(b, F::kDate);
    // An unset alternative date is all zeros, which the store drops: a missing field means unset.
    alternativeDate = getDate(b, F::kAlternativeDate);
    // Stored as a signed number with the same bits: 3000000000 is written as -1294967296 and the
    // cast brings it back.
    amortization = static_cast<uint32_t>(getInt32(b, F::kAmortization));
    tags = getIdList(b, F::kTags);
    links = getStringList(b, F::kLinks);
    state = TransactionState::fromBytes(getRaw8(b, F::kState));
}

// A member added here must be added to read as well. An update compares this output with the
// stored fields, so a member left out here would never be saved.
void Transaction::write(Block& b) const {
    Entry::write(b);
    setField(b, F::kDescription, description);
    setField(b, F::kComment, comment);
    setField(b, F::kCustomField1, customField1);
    setField(b, F::kCustomField2, customField2);
    setInt64(b, F::kCategory, categoryId);
    setInt64(b, F::kPayee, payeeId);
    setInt64(b, F::kFamilyMember, familyMemberId);
    setInt64(b, F::kProject, projectId);
    setInt64(b, F::kSplit, splitId);
    setInt64(b, F::kLoan, loanId);
    setInt64(b, F::kSourceAccount, sourceAccountId);
    setInt64(b, F::kDestinationAccount, destinationAccountId);
    setDouble(b, F::kSourceAmount, sourceAmount);
    setDouble(b, F::kDestinationAmount, destinationAmount);
    setDouble(b, F::kQuantity, quantity);
    setDouble(b, F::kTax, tax);
    setDouble(b, F::kAmountToPay, amountToPay);
    setDate(b, F::kDate, date);
    setDate(b, F::kAlternativeDate, alternativeDate);
    setInt32(b, F::kAmortization, static_cast<int32_t>(amortization));
    setIdList(b, F::kTags, tags);
    setStringList(b, F::kLinks, links);
    setRaw8(b, F::kState, state.bytes());
}

// For viewing, both accounts share one group, so a right on either is enough; for other requests
// each has its own group and both must allow. Accounts 5 and 9 give {5, 9} for viewing and {5},
// {9} for editing. Flags that include kAccessView take the first shape whatever else they ask.
std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> Transaction::references(
    uint32_t accessFlags) const {
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> groups;
    if (accessFlags & kAccessView) {
        std::vector<std::pair<EntryTypeCode, int64_t>> either;
        if (sourceAccountId != 0)
            either.push_back({EntryType::kAccount, sourceAccountId});
        if (destinationAccountId != 0)
            either.push_back({EntryType::kAccount, destinationAccountId});
        // An empty group must not be added: no entry could meet it, and the rights walk would deny
        // the request.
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

// Orders by day, then ms, then id. The id breaks ties, so two different transactions do not
// compare as equal and the order is the same on each run.
bool Transaction::before(const Transaction& a, const Transaction& b) {
    if (a.date.days != b.date.days)
        return a.date.days < b.date.days;
    if (a.date.ms != b.date.ms)
        return a.date.ms < b.date.ms;
    return a.id < b.id;
}

// The pointers are dereferenced in each comparison, so the list must not hold null.
void Transaction::sortChronologically(std::vector<std::shared_ptr<Transaction>>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const std::shared_ptr<Transaction>& a,
                        const std::shared_ptr<Transaction>& b) { return before(*a, *b); });
}

}  // namespace moxel
