/*
 * Turns an account's values into the numbered fields of a storage block and back, after the base
 * entry has handled its own. The opening balance and the text for its transaction take no part in
 * either direction; only that transaction's id is stored. The parent account is the one reference
 * reported.
 */
#include "accounts/Account.h"

#include <algorithm>

namespace moxel {

using Block = Storage::Block;
namespace F = AccountField;

// A closed credit card gives 1 0 1 0, then the reserved bytes as they were read, so a read and
// write keeps them.
std::array<uint8_t, 8> AccountFlags::bytes() const {
    std::array<uint8_t, 8> raw{closed, favorite, accountType, hideBalance};
    std::copy(reserved.begin(), reserved.end(), raw.begin() + 4);
    return raw;
}

AccountFlags AccountFlags::fromBytes(const std::array<uint8_t, 8>& raw) {
    AccountFlags f;
    f.closed = raw[0];
    f.favorite = raw[1];
    f.accountType = raw[2];
    f.hideBalance = raw[3];
    std::copy(raw.begin() + 4, raw.end(), f.reserved.begin());
    return f;
}

Account::Account() : openingDate(DayTime::today(), 0) {}

Account::Account(const Storage::BlockPtr& block) : Account() {
    addVersion(block);
}

void Account::read(const Block& b) {
    Entry::read(b);
    accountName = getField(b, Field::kName);
    comment = getField(b, F::kComment);
    extraText = getField(b, F::kExtraText);
    currencyId = getInt64(b, F::kCurrency);
    iconValue = getInt64(b, Field::kIcon);
    lastReconciled = getDate(b, F::kLastReconciled);
    // A block without this field gives day 0 here, replacing the constructor's today.
    openingDate = getDate(b, F::kOpeningDate);
    flags = AccountFlags::fromBytes(getRaw8(b, F::kFlags));
    openingTransactionId = getInt64(b, F::kOpeningTransaction);
}

// Mirrors read: a field handled in only one of the two is lost between saving and loading.
void Account::write(Block& b) const {
    Entry::write(b);
    setField(b, Field::kName, accountName);
    setField(b, F::kComment, comment);
    setField(b, F::kExtraText, extraText);
    setInt64(b, F::kCurrency, currencyId);
    setInt64(b, Field::kIcon, iconValue);
    setDate(b, F::kLastReconciled, lastReconciled);
    setDate(b, F::kOpeningDate, openingDate);
    setRaw8(b, F::kFlags, flags.bytes());
    setInt64(b, F::kOpeningTransaction, openingTransactionId);
}

std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> Account::references(uint32_t) const {
    if (parentId() == 0)
        return {};
    return {{{EntryType::kAccount, parentId()}}};
}

}  // namespace moxel
