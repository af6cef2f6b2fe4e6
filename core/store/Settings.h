#pragma once

// The collection of the two settings entries of a database (its own settings, id -2, and its link
// to a cloud account, id -3): current settings with defaults while a database has stored none,
// cached until a version of them is stored, storing of changed copies, and the formatter through
// which the model turns numbers and dates into display text.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/DayTime.h"
#include "store/DBSettings.h"
#include "store/Storage.h"
#include "store/SyncSettings.h"

namespace moxel {

class Settings : public Storage::Interface {
  public:
    // Display texts of numbers and dates, in the user's locale; implemented by the user
    // interface. Every result is UTF-8.
    class IFormatter {
      public:
        virtual ~IFormatter() = default;
        // The value grouped by thousands with greatestDecimals decimals, then at most
        // greatest - least trailing zeros removed and a decimal separator left at the end removed.
        virtual std::string formatNumber(double value, int32_t leastDecimals,
                                         int32_t greatestDecimals) const = 0;
        // The short date of a day number.
        virtual std::string formatDate(int32_t day) const = 0;
        virtual std::string formatTime(uint32_t msOfDay) const = 0;
        virtual std::string formatDateTime(DayTime value) const = 0;
        // 1970-01-01 00:00 plus the seconds, with no conversion between UTC and local time.
        virtual std::string formatUnixTime(int32_t seconds) const = 0;
    };

    // Used when the database's sync settings name no server of their own.
    static constexpr const char* kBuiltInSyncServer = "https://sync.moxel.finance";

    explicit Settings(std::shared_ptr<Storage> storage);

    // A SyncSettings for type 55, a DBSettings for 1057, else nothing.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override {
        return {EntryType::kDatabaseSettings, EntryType::kSyncSettings};
    }
    // Drops the cached entry whose version was stored (whatever the type code).
    void onChanged(EntryTypeCode type, int64_t id) override;

    // Never empty: the stored entry, or defaults that are not stored until a change is saved.
    // To change settings, copy the entry, change the copy and save it.
    std::shared_ptr<const DBSettings> getDBSettings();
    std::shared_ptr<const SyncSettings> getSyncSettings();
    // Store as the store's current user; true when the store took the change.
    bool saveDBSettings(const DBSettings& settings);
    bool saveSyncSettings(const SyncSettings& settings);

    // Links the database with an account (three empty texts unlink it): automatic
    // synchronisation follows whether there is a token; the cloud backup is switched off.
    bool setSyncAccount(const std::string& account, const std::string& token,
                        const std::string& cloudFileName);
    // False, storing nothing, when both captions are as they are.
    bool setCustomFieldNames(const std::string& caption1, const std::string& caption2);
    static std::string defaultSyncServer(const SyncSettings& settings);

    // The database's formatter, set by the database right after it makes the collection.
    std::shared_ptr<IFormatter> formatter;

  private:
    // Filled by readers on any thread that holds the store's read lock.
    std::mutex cacheMutex_;
    std::shared_ptr<DBSettings> dbSettings_;
    std::shared_ptr<SyncSettings> syncSettings_;
};

// The settings collection registered with the store, or empty.
std::shared_ptr<Settings> GetSettingsInterface(const Storage& storage);

}  // namespace moxel
