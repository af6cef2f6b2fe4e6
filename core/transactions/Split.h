#pragma once

// The header of a group of transactions (a split): the text of the group row, the date its
// members share and the group's account. A transaction belongs to the group whose id its split
// field (23009) holds.
//
// Stored fields (little-endian; a field that is missing or of another size reads as the default
// in brackets):
//   401 description, 405 comment, 16007 custom field 1, 16008 custom field 2  text     [empty]
//   400 date                                                        days:i32 ms:u32  [now]
//   409 account                                                                 i64  [0]
//   -1  auxiliary value, carried unread so that a stored split is written back whole  i64  [0]

#include <cstdint>
#include <string>
#include <vector>

#include "store/Storage.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace SplitField {
constexpr int32_t kAuxiliary = -1;
constexpr int32_t kDate = 400;
constexpr int32_t kDescription = 401;
constexpr int32_t kComment = 405;
constexpr int32_t kAccount = 409;
constexpr int32_t kCustomField1 = 16007;
constexpr int32_t kCustomField2 = 16008;
}  // namespace SplitField

class Split : public Storage::Entry {
  public:
    // The member status that leaves every member its own (the byte of -100).
    static constexpr uint8_t kKeepMemberStatus = 0x9C;

    // Dated today at midnight; everything else zero or empty.
    Split();
    // A new split with the Block as its first version; the store then composes and reads it.
    explicit Split(const Storage::BlockPtr& block);

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    EntryTypeCode typeCode() const override { return EntryType::kSplit; }
    std::string name() const override { return description; }

    std::string description;
    std::string comment;
    std::string customField1;
    std::string customField2;
    DayTime date;
    int64_t accountId = 0;
    int64_t auxiliary = 0;

    // Not stored: the status an update gives every member (a TransactionStatus), or
    // kKeepMemberStatus.
    uint8_t memberStatus = kStatusCleared;
    // Not stored: a list the split editor carries with the header; the model never reads it.
    std::vector<Transaction> transactions;
};

}  // namespace moxel
