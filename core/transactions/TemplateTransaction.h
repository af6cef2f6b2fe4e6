#pragma once

// A template or scheduled transaction: the transaction to repeat, its recurrence rule and the
// occurrence days already dealt with, in one entry of type 1223.
//
// content version := the transaction's fields (see Transaction.h), then the template's own
//                    common fields over them (id, type 1223, 1205, 25), then
//   2040  scheduleId   i64 (only files of version 519 and older name a schedule entry)
//   17000 rule         dayNumber:u16 months:u16(bits 0-11) kind:u8 weekParity:u8
//                      weekdays:u8(bits 0-6) flags:u8(bit 0 hasEnd, bit 1 isVirtual)
// header version  :=
//   26001 period       start:i32 end:i32
//   6     handled days i32* ascending; only days from start on are kept
// Each record reads as zeros when it is missing or not of its size.

#include <cstdint>
#include <set>

#include "transactions/Schedule.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace TemplateField {
constexpr int32_t kHandledDates = 6;
constexpr int32_t kScheduleId = 2040;
constexpr int32_t kRule = 17000;
constexpr int32_t kPeriod = 26001;
}  // namespace TemplateField

class TemplateTransaction : public Storage::Entry {
  public:
    TemplateTransaction() = default;
    explicit TemplateTransaction(const Storage::BlockPtr& block);
    // A template of the transaction (its id and access restrictions too) with the default rule;
    // what the rights of a template made from it are asked on.
    explicit TemplateTransaction(const Transaction& model);

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    void writeHeader(Storage::Block& block) const override;
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
        uint32_t accessFlags) const override {
        return transaction.references(accessFlags);
    }
    EntryTypeCode typeCode() const override { return EntryType::kTemplateTransaction; }
    std::string name() const override { return transaction.description.str(); }

    int64_t scheduleId = 0;
    Transaction transaction;
    Schedule schedule;  // its entry part is carried along, never stored
    std::set<int32_t> handledDates;
};

}  // namespace moxel
