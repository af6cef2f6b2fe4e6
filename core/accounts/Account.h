#pragma once

// One account. Accounts form a tree through their parent id (1205); a parent is the group of its
// sub-accounts. The opening balance is an ordinary transaction whose id the account keeps.
//
// Stored fields (little-endian; missing or of another size reads as the default in brackets):
//   9 name, 405 comment, -2 extra text        text                            [empty]
//   1084 currency, 6007 icon,
//   -1 opening transaction                    i64                             [0]
//   622 opening date, 25001 last reconciled   days:i32 ms:u32                 [0 0]
//   1068 flags                                closed:u8 favorite:u8 type:u8 hideBalance:u8
//                                             reserved[4]                     [zeros]

#include <array>
#include <cstdint>
#include <string>

#include "store/Storage.h"

namespace moxel {

enum AccountType : uint8_t {
    kAccountCash = 0,
    kAccountCreditCard = 1,  // the opening balance is shown as the credit limit
    kAccountSavings = 2,
    kAccountOffBalance = 3,  // not added into its parent's balance
};

// Field 1068 of an account, exactly 8 bytes.
struct AccountFlags {
    uint8_t closed = 0;
    uint8_t favorite = 0;
    uint8_t accountType = kAccountCash;
    uint8_t hideBalance = 0;
    std::array<uint8_t, 4> reserved{};  // zero when written by this program; not interpreted

    std::array<uint8_t, 8> bytes() const;
    static AccountFlags fromBytes(const std::array<uint8_t, 8>& raw);
    friend bool operator==(const AccountFlags&, const AccountFlags&) = default;
};

namespace AccountField {
constexpr int32_t kComment = 405;
constexpr int32_t kExtraText = -2;
constexpr int32_t kOpeningTransaction = -1;
constexpr int32_t kCurrency = 1084;
constexpr int32_t kOpeningDate = 622;
constexpr int32_t kLastReconciled = 25001;
constexpr int32_t kFlags = 1068;
}  // namespace AccountField

class Account : public Storage::Entry {
  public:
    // Zero throughout except the opening date, today at midnight.
    Account();
    explicit Account(const Storage::BlockPtr& block);

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    // The parent account, when there is one; the currency is no reference.
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
        uint32_t accessFlags) const override;
    EntryTypeCode typeCode() const override { return EntryType::kAccount; }
    bool hasParent() const override { return true; }
    int64_t icon() const override { return iconValue; }
    std::string name() const override { return accountName; }

    std::string accountName;  // the record's name, returned by name()
    std::string comment;
    std::string extraText;  // read, copied and written unchanged
    int64_t currencyId = 0;
    int64_t iconValue = 0;  // the record's icon, returned by icon()
    DayTime openingDate;
    DayTime lastReconciled{0, 0};
    AccountFlags flags;
    double openingBalance = 0.0;  // from and to the opening-balance transaction; not stored
    int64_t openingTransactionId = 0;
    std::string openingText;  // description of a new opening-balance transaction; not stored
};

}  // namespace moxel
