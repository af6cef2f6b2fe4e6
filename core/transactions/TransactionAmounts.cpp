// The linked amounts of a transaction and its small derived accessors.
//
// Every test against 0 below is "greater than 0", so a value that is not a number fails it.

#include <algorithm>

#include "accounts/Category.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace {

enum Slot : uint8_t {
    kSlotAmount = 0,    // also the source amount
    kSlotPrice = 1,     // also the destination amount
    kSlotQuantity = 2,  // also the rate
};

constexpr std::array<uint8_t, 3> kStartOrder{kSlotAmount, kSlotPrice, kSlotQuantity};

// The editor types into one transaction at a time, and the order carries over to the next one,
// so it lives with the process rather than with a transaction.
std::array<uint8_t, 3> editOrderList = kStartOrder;

// Moves the slot to the back of the edit order and returns the slot now at the front: the one
// set longest ago, which the caller recomputes.
uint8_t touch(uint8_t slot) {
    auto it = std::find(editOrderList.begin(), editOrderList.end(), slot);
    std::rotate(it, it + 1, editOrderList.end());
    return editOrderList.front();
}

}  // namespace

std::array<uint8_t, 3> Transaction::editOrder() {
    return editOrderList;
}

void Transaction::resetEditOrder() {
    editOrderList = kStartOrder;
}

namespace {

double effectiveAmount(const Transaction& t) {
    return t.sourceAccountId != 0 ? t.sourceAmount : t.destinationAmount;
}

void setBothAmounts(Transaction& t, double amount) {
    t.sourceAmount = amount;
    t.destinationAmount = amount;
}

}  // namespace

double Transaction::price() const {
    const double amount = effectiveAmount(*this);
    return quantity() > 0 ? amount / quantity() : amount;
}

double Transaction::rate() const {
    if (sourceAmount > 0 && destinationAmount > 0)
        return destinationAmount / sourceAmount;
    return manualRate() > 0 ? manualRate() : 1.0;
}

void Transaction::setPrice(double unitPrice) {
    if (touch(kSlotPrice) == kSlotAmount) {
        setBothAmounts(*this, unitPrice * quantity());
    } else {
        assignQuantity(unitPrice > 0 ? effectiveAmount(*this) / unitPrice : 1.0);
    }
}

void Transaction::setQuantity(double units) {
    if (touch(kSlotQuantity) == kSlotAmount)
        setBothAmounts(*this, price() * units);
    assignQuantity(units);
}

void Transaction::setAmount(double amount) {
    if (touch(kSlotAmount) == kSlotQuantity) {
        const double unitPrice = price();
        if (unitPrice > 0)
            assignQuantity(amount / unitPrice);
    }
    setBothAmounts(*this, amount);
}

void Transaction::setSourceAmount(double amount) {
    if (touch(kSlotAmount) == kSlotPrice)
        destinationAmount = amount * rate();
    sourceAmount = amount;
}

void Transaction::setDestinationAmount(double amount) {
    if (touch(kSlotPrice) == kSlotAmount)
        sourceAmount = amount / rate();
    destinationAmount = amount;
}

void Transaction::setRate(double exchangeRate) {
    const uint8_t oldest = touch(kSlotQuantity);
    setManualRate(exchangeRate);
    if (oldest == kSlotPrice) {
        destinationAmount = exchangeRate * sourceAmount;
    } else {
        sourceAmount = exchangeRate > 0 ? destinationAmount / exchangeRate : destinationAmount;
    }
}

std::vector<int64_t> Transaction::classifierIds(Tags withTags) const {
    std::vector<int64_t> ids{categoryId, familyMemberId(), payeeId, projectId()};
    if (withTags == Tags::kIncluded)
        ids.insert(ids.end(), tags().begin(), tags().end());
    return ids;
}

int64_t Transaction::dimensionId(int64_t code) const {
    switch (code) {
        case CategoryDirectory::kCategories:
            return categoryId;
        case CategoryDirectory::kFamilyMembers:
            return familyMemberId();
        case CategoryDirectory::kPayees:
            return payeeId;
        case CategoryDirectory::kProjects:
            return projectId();
        default:
            return 0;
    }
}

std::string Transaction::linksText() const {
    std::string text;
    for (const auto& link : links()) {
        if (!text.empty())
            text += '\n';
        text += link;
    }
    return text;
}

}  // namespace moxel
