#pragma once

// The link of a database to a cloud account, in one entry with the fixed id -3. Every field is
// written into the entry's header version:
//   409 account:text   15001 token:text   11001 cloudFileName:text   27002 server:text
//   -1 lastSync := days:i32 ms:u32
//   1068 options := autoSync:u8 cloudBackup:u8 0[6]

#include <cstdint>
#include <string>

#include "base/DayTime.h"
#include "store/Storage.h"

namespace moxel {

namespace SyncSettingsField {
constexpr int32_t kAccount = 409;
constexpr int32_t kToken = 15001;
constexpr int32_t kCloudFileName = 11001;
constexpr int32_t kServer = 27002;
constexpr int32_t kLastSync = -1;
constexpr int32_t kOptions = 1068;
}  // namespace SyncSettingsField

class SyncSettings : public Storage::Entry {
  public:
    // Not linked; lastSync is the moment of construction.
    SyncSettings() = default;
    explicit SyncSettings(const Storage::BlockPtr& block);

    // Fields that are missing or do not fit read as zero, never as the defaults above.
    void read(const Storage::Block& block) override;
    void writeHeader(Storage::Block& block) const override;
    EntryTypeCode typeCode() const override { return EntryType::kSyncSettings; }

    std::string account;
    // The account's secret (sign-in token or password of the advanced dialog). It travels with
    // the database and its sync-changes files.
    std::string token;
    std::string cloudFileName;
    std::string server;  // empty: the built-in service
    DayTime lastSync;    // of the last successful synchronisation

    uint8_t autoSync = 0;
    uint8_t cloudBackup = 0;
};

}  // namespace moxel
