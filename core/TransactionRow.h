#pragma once

// One transaction as a query returns it: the stored entry, shared with the store and never
// written by a query, beside the working values the query computed for it in its target
// currency. Two queries over the same book, on any thread, each keep their own values.

#include <memory>

#include "Transaction.h"

namespace moxel {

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
};

}  // namespace moxel
