#pragma once

// The settings a database keeps for itself, in one entry with the fixed id -2. Every field is
// written into the entry's header version, so a save replaces that version and the settings never
// show in the action log:
//   16007 customField1Caption:text   16009 customField2Caption:text
//   -1 spare1:i64   -2 spare2:i64    -3 lastQuotesTime:i32
// Retired: -4 held a secret key that every copy of the book shared, in the book file alone; any
// holder of a copy could sign with it. It is dropped when read and never written (each user
// signs with a key of their own, User.h).
//   1068 options := firstDayOfWeek:u8 reserved:u8 useHistoricalRates:u8 excludeUncleared:u8 0[4]

#include <cstdint>
#include <string>

#include "store/Storage.h"

namespace moxel {

namespace DBSettingsField {
constexpr int32_t kCustomField1Caption = 16007;
constexpr int32_t kCustomField2Caption = 16009;
constexpr int32_t kSpare1 = -1;
constexpr int32_t kSpare2 = -2;
constexpr int32_t kLastQuotesTime = -3;
constexpr int32_t kRetiredSharedKey = -4;  // dropped when read
constexpr int32_t kOptions = 1068;
}  // namespace DBSettingsField

class DBSettings : public Storage::Entry {
  public:
    // The defaults of a database that has stored no settings yet (id 0; the collection sets -2).
    DBSettings() = default;
    // The defaults with the Block attached as the first version; the store composes and reads it.
    explicit DBSettings(const Storage::BlockPtr& block);

    // Fields that are missing or do not fit read as zero, never as the defaults above.
    void read(const Storage::Block& block) override;
    void writeHeader(Storage::Block& block) const override;
    EntryTypeCode typeCode() const override { return EntryType::kDatabaseSettings; }

    std::string customField1Caption;
    std::string customField2Caption;
    // Read, copied and written with the entry; nothing else uses them.
    int64_t spare1 = 0;
    int64_t spare2 = 0;
    // Local wall-clock seconds (DayTime::nowSeconds) of the last exchange-rate download.
    int32_t lastQuotesTime = 0;

    // Options, byte by byte.
    uint8_t firstDayOfWeek = 0;  // 0 Monday to 6 Sunday
    uint8_t reserved = 1;        // 1 in new and converted databases; nothing reads it
    uint8_t useHistoricalRates = 0;
    uint8_t excludeUncleared = 0;
};

}  // namespace moxel
