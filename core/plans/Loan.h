#pragma once

// A loan (entry type 415): money borrowed from or lent to someone, with its principal, the total
// to repay, the repayment terms, the classifiers and account it is filed under, and the id of the
// opening transaction that moved the principal. Stored attributes:
//
//   9      title:text
//   405    comment:text
//   406 419 407 427 1084 409 6007    categoryId payeeId familyMemberId projectId currencyId
//                                    accountId icon, each i64
//   2010   date     := days:i32 ms:u32
//   33101  payDate  := days:i32 ms:u32
//   403    amount:f64
//   33014  amountToPay:f64
//   1068   flags := isBorrowed:u8 isPaid:u8 isFavourite:u8 spare:u8[5]
//   33008  terms := interestRate:f32 paymentCount:u16 isOnceInterest:u8 isAnnuity:u8
//   -1     openingTransactionId:i64
//
// A date that is missing or not 8 bytes long reads as the current moment. flags and terms read as
// zero bytes unless stored exactly 8 bytes long, whatever the defaults of a new loan: a loan
// stored without 33008 reads with 0 payments, a yearly rate and differentiated payments.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/DayTime.h"
#include "store/Storage.h"

namespace moxel {

namespace LoanField {
constexpr int32_t kComment = 405;
constexpr int32_t kCategory = 406;
constexpr int32_t kPayee = 419;
constexpr int32_t kFamilyMember = 407;
constexpr int32_t kProject = 427;
constexpr int32_t kCurrency = 1084;
constexpr int32_t kAccount = 409;
constexpr int32_t kDate = 2010;
constexpr int32_t kPayDate = 33101;
constexpr int32_t kAmount = 403;
constexpr int32_t kAmountToPay = 33014;
constexpr int32_t kFlags = 1068;
constexpr int32_t kTerms = 33008;
constexpr int32_t kOpeningTransaction = -1;
}  // namespace LoanField

class Loan final : public Storage::Entry {
  public:
    // date is today at 0 ms, payDate 30 days later.
    Loan() = default;
    // Holds the version; the store then reads the members from the composed content.
    explicit Loan(const Storage::BlockPtr& block) { addVersion(block); }

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    // Viewing depends on the loan's own rights only; any other action also needs the rights on
    // each classifier and the account it names, one group each.
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
        uint32_t accessFlags) const override;
    EntryTypeCode typeCode() const override { return EntryType::kLoan; }
    int64_t icon() const override { return iconValue; }
    std::string name() const override { return title; }

    std::string title;
    std::string comment;
    // Classifiers (all category entries) and the account; 0 = none.
    int64_t categoryId = 0;
    int64_t payeeId = 0;
    int64_t familyMemberId = 0;
    int64_t projectId = 0;
    int64_t currencyId = 0;
    // Received the borrowed or paid out the lent principal; 0 = no opening transaction.
    int64_t accountId = 0;
    int64_t iconValue = 0;  // chosen in the image picker; 0 = none
    int64_t openingTransactionId = 0;
    DayTime date{DayTime::today(), 0};
    DayTime payDate{date.days + 30, 0};
    double amount = 0.0;       // the principal
    double amountToPay = 0.0;  // the total to repay
    uint8_t isBorrowed = 1;    // 0: money lent
    uint8_t isPaid = 0;
    uint8_t isFavourite = 0;
    std::array<uint8_t, 5> flagsSpare{};  // bytes 3-7 of 1068, carried unchanged
    float interestRate = 0.0f;            // percent
    uint16_t paymentCount = 12;           // monthly payments
    uint8_t isOnceInterest = 1;           // 1: charged once on the principal; 0: a yearly rate
    uint8_t isAnnuity = 1;                // with a yearly rate: 1 equal payments, 0 differentiated

    // Working totals of the loans page: copied with the loan, never stored.
    double totalToDate = 0.0;
    double repaidToDate = 0.0;
};

}  // namespace moxel
