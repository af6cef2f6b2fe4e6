#pragma once

// The collection of loans (collection id 1102). Its operations open no undoable action: the
// calling screen begins one first.

#include <cstdint>
#include <memory>
#include <vector>

#include "Loan.h"
#include "Storage.h"

namespace moxel {

class Loans : public Storage::Interface {
  public:
    explicit Loans(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

    // A Loan from any version: the store hands this collection only versions of type 415.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kLoan}; }

    // A copy of the loan, or a default loan (id 0) when no loan has the id.
    Loan get(int64_t id) const;
    // Removes the loan only, as the store's current user; its opening transaction and its
    // repayments stay, still naming it. False when refused or missing.
    bool remove(int64_t id);

    // The total to repay a principal at a rate in percent over paymentCount monthly payments:
    // the principal plus the rate once, equal (annuity) payments, or differentiated payments
    // (an even share of the principal plus the month's interest on what remains).
    static double totalPayment(double principal, double ratePercent, uint8_t isOnceInterest,
                               uint8_t isAnnuity, uint16_t paymentCount);
};

// The live loans the store's current user may view, ascending id; shared, not copies.
std::vector<std::shared_ptr<Loan>> listLoans(const Storage& storage);

}  // namespace moxel
