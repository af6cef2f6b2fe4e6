#pragma once

// One currency of a database.
//
//   field 9    := name bytes            field 4006 := code bytes       field 4001 := symbol bytes
//   field 1068 := CurrencyOptions[8]
//   CurrencyOptions := rightAlign:u8 decimals:u8 favorite:u8 notRemovable:u8 type:u8 0[3]
//
// A field 1068 of any length but 8 reads as all zero (not as the constructor defaults): the store
// drops an all-zero option record, so that is what such a currency looks like when read back.

#include <array>
#include <cstdint>
#include <string>

#include "store/Storage.h"

namespace moxel {

struct CurrencyOptions {
    bool rightAlign = false;
    uint8_t decimals = 2;
    bool favorite = true;
    bool notRemovable = false;
    uint8_t type = 0;  // kind number of a currency document; nothing in the model interprets it

    static CurrencyOptions fromBytes(const std::array<uint8_t, 8>& bytes);
    std::array<uint8_t, 8> toBytes() const;
};

class Currency : public Storage::Entry {
  public:
    static constexpr int32_t kCodeField = 4006;
    static constexpr int32_t kSymbolField = 4001;
    static constexpr int32_t kOptionsField = 1068;

    Currency() = default;
    explicit Currency(const Storage::BlockPtr& block) { addVersion(block); }

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    EntryTypeCode typeCode() const override { return EntryType::kCurrency; }
    std::string name() const override { return displayName; }

    // "United States Dollar"; field 9. Named apart from the name() operation it backs.
    std::string displayName;
    std::string code;
    // Joined to a formatted amount as it stands: whatever space it needs is part of it.
    std::string symbol;
    CurrencyOptions options;
};

}  // namespace moxel
