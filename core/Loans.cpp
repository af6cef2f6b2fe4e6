/*
 * Fetches, copies and removes loans through the store, and works out what a loan costs in total.
 * Lookups go by entry type and id and end in a cast, so an entry of another class counts as
 * missing. The payment total is pure arithmetic and reads nothing from the store.
 */
#include "Loans.h"

#include <cmath>

namespace moxel {

namespace {

// A monthly rate at or below this counts as no interest.
constexpr double kMinMonthlyRate = 0.000001;

}  // namespace

std::shared_ptr<Loan> Storage::getLoan(int64_t id) const {
    return std::dynamic_pointer_cast<Loan>(getEntry(EntryType::kLoan, id));
}

Storage::EntryPtr Loans::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<Loan>(block);
}

Loan Loans::get(int64_t id) const {
    if (auto live = storage_->getLoan(id))
        return *live;
    return Loan();
}

bool Loans::remove(int64_t id) {
    return storage_->removeEntry(EntryType::kLoan, id);
}

double Loans::totalPayment(double principal, double ratePercent, uint8_t isOnceInterest,
                           uint8_t isAnnuity, uint16_t paymentCount) {
    const double r = (ratePercent / 12) * 0.01;
    // Written as a negation so that a NaN rate ends here too, along with zero and negative rates.
    if (!(r > kMinMonthlyRate))
        return principal;
    // Twelve months of interest, whatever the payment count: 1000 at 12 percent gives r = 0.01 and
    // 1000 + 10 * 12 = 1120.
    if (isOnceInterest)
        return principal + (r * principal) * 12;
    // No payments, nothing to repay; the annuity formula would divide by zero.
    if (paymentCount == 0)
        return 0.0;
    const int n = paymentCount;
    if (isAnnuity) {
        // Here r is above the minimum and n at least 1, so f exceeds 1 and the divisor below is
        // not zero.
        const double f = std::pow(1 + r, n);
        return n * (principal * ((r * f) / (f - 1)));
    }
    const double part = principal / n;
    double remainder = principal;
    double sum = 0.0;
    // 1200 at 12 percent over 2 payments: 12 + 600, then 6 + 600, together 1218.
    for (int i = 0; i < n; ++i) {
        sum += r * remainder + part;
        remainder -= part;
    }
    return sum;
}

std::vector<std::shared_ptr<Loan>> listLoans(const Storage& storage) {
    std::vector<std::shared_ptr<Loan>> result;
    for (const auto& entry : storage.listEntries(EntryType::kLoan, storage.actingUser())) {
        if (auto loan = std::dynamic_pointer_cast<Loan>(entry))
            result.push_back(std::move(loan));
    }
    return result;
}

}  // namespace moxel
