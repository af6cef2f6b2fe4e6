#pragma once

// One transaction as a query returns it: the stored entry, shared with the store and never
// written by a query, beside the working values the query computed for it in its target
// currency. Two queries over the same book, on any thread, each keep their own values.

#include <cstdint>
#include <memory>

#include "transactions/Transaction.h"

namespace moxel {

// Number cells of register and reconciliation rows (column tags).
namespace RegisterCell {
constexpr int32_t kDate = 400;  // TDateTime of the date shown
// Not a field: the order in which one build made the transaction rows; ties of the date column
// sort by it. Kept apart from the date, which it must never change.
constexpr int32_t kSequence = -400;
// Not fields, only on a row with a figure converted without a recorded rate: the running
// total's, the balance's and the amounts' currencies without a rate (their
// Currencies::missingRateBit), and the WithoutRate bits of the figures they went into.
constexpr int32_t kRunningTotalWithoutRate = -406;
constexpr int32_t kBalanceWithoutRate = -405;
constexpr int32_t kAmountsWithoutRate = -404;
constexpr int32_t kWithoutRate = -403;
constexpr int32_t kQuantity = 402;
constexpr int32_t kAmount = 403;  // the effect on the selected accounts; money in positive
constexpr int32_t kPrice = 404;
constexpr int32_t kShare = 410;  // of the parent's money in or out, a signed fraction
constexpr int32_t kSourceAmount = 421;
constexpr int32_t kDestinationAmount = 422;
constexpr int32_t kTax = 425;
constexpr int32_t kNet = 426;  // amount with the tax
constexpr int32_t kTime = 429;  // the date's number again: the time column sorts by it
constexpr int32_t kCreated = 622;   // creation stamp in seconds
constexpr int32_t kModified = 623;  // version stamp in seconds
constexpr int32_t kAmortization = 625;
constexpr int32_t kAlternativeDate = 629;
constexpr int32_t kRunningTotal = 23007;
constexpr int32_t kBalance = 23012;
}  // namespace RegisterCell

// Which figures of a register row were converted without a recorded rate, counted at 1.0: a view
// marks them.
namespace WithoutRate {
constexpr uint8_t kAmounts = 1;  // the amounts (403, 421, 422, 426)
constexpr uint8_t kBalance = 2;  // the balance (23012)
constexpr uint8_t kRunningTotal = 4;  // the running total (23007)
}  // namespace WithoutRate

struct TransactionRow {
    std::shared_ptr<const Transaction> entry;
    // The net effect on the selected accounts: + the destination amount when the destination
    // account is selected, - the source amount when the source account is.
    double amount = 0.0;
    // The source and destination amounts converted; 0 where the account is not selected.
    double sourceAmount = 0.0;
    double destinationAmount = 0.0;
    // The tax or discount converted; 0 for a transfer.
    double tax = 0.0;
    // The opening total plus the amounts of the rows up to and including this one.
    double runningTotal = 0.0;
    // The balance of the selected accounts after this transaction, revalued at its date.
    double balance = 0.0;
    // WithoutRate bits: which of these figures were converted without a rate.
    uint8_t withoutRate = 0;
    // And from which currencies (Currencies::missingRateBit), for each of them.
    uint32_t amountsWithoutRate = 0;
    uint32_t balanceWithoutRate = 0;
    uint32_t runningTotalWithoutRate = 0;
};

}  // namespace moxel
