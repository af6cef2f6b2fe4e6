/*
 * Creates the two settings entries for the store and hands out the current ones from a cache
 * guarded by cacheMutex_. A getter fills an empty slot from the live entry, or else from defaults;
 * onChanged refills it once a version is stored. Setters change a copy and pass it to updateEntry,
 * since the cached object may be the live entry that other threads are reading.
 */
#include "store/Settings.h"

namespace moxel {

Settings::Settings(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

Storage::EntryPtr Settings::createEntry(const Storage::BlockPtr& block) {
    switch (block->entryType()) {
        case EntryType::kSyncSettings:
            return std::make_shared<SyncSettings>(block);
        case EntryType::kDatabaseSettings:
            return std::make_shared<DBSettings>(block);
        default:
            // For a null result Storage::createWith makes a bare Entry, so the block is still
            // kept.
            return nullptr;
    }
}

// Storage calls this after refreshEntry, so getEntry already sees the new version.
void Settings::onChanged(EntryTypeCode, int64_t id) {
    // The live entry, when there is one, is the new state; an empty cache falls back to the
    // defaults at the next call.
    std::lock_guard<std::mutex> guard(cacheMutex_);
    if (id == FixedId::kSyncSettings) {
        // The cast also gives null when the live entry is a bare Entry rather than a SyncSettings.
        syncSettings_ = std::dynamic_pointer_cast<SyncSettings>(
            storage_->getEntry(EntryType::kSyncSettings, FixedId::kSyncSettings));
    } else if (id == FixedId::kDatabaseSettings) {
        dbSettings_ = std::dynamic_pointer_cast<DBSettings>(
            storage_->getEntry(EntryType::kDatabaseSettings, FixedId::kDatabaseSettings));
    }
}

std::shared_ptr<const DBSettings> Settings::getDBSettings() {
    std::lock_guard<std::mutex> guard(cacheMutex_);
    if (!dbSettings_) {
        dbSettings_ = std::dynamic_pointer_cast<DBSettings>(
            storage_->getEntry(EntryType::kDatabaseSettings, FixedId::kDatabaseSettings));
    }
    if (!dbSettings_) {
        dbSettings_ = std::make_shared<DBSettings>();
        // A saved copy carries this id, under which getEntry and onChanged look for it.
        dbSettings_->setId(FixedId::kDatabaseSettings);
    }
    return dbSettings_;
}

std::shared_ptr<const SyncSettings> Settings::getSyncSettings() {
    std::lock_guard<std::mutex> guard(cacheMutex_);
    if (!syncSettings_) {
        syncSettings_ = std::dynamic_pointer_cast<SyncSettings>(
            storage_->getEntry(EntryType::kSyncSettings, FixedId::kSyncSettings));
    }
    if (!syncSettings_) {
        syncSettings_ = std::make_shared<SyncSettings>();
        syncSettings_->setId(FixedId::kSyncSettings);
    }
    return syncSettings_;
}

bool Settings::saveDBSettings(const DBSettings& settings) {
    return storage_->updateEntry(settings);
}

bool Settings::saveSyncSettings(const SyncSettings& settings) {
    return storage_->updateEntry(settings);
}

bool Settings::setSyncAccount(const std::string& account, const std::string& token,
                              const std::string& cloudFileName) {
    // The getter has released cacheMutex_ by the time it returns; storing a version runs
    // onChanged, which locks it again. Fields not set below, such as server, keep their values.
    SyncSettings copy = *getSyncSettings();
    copy.account = account;
    copy.token = token;
    copy.cloudFileName = cloudFileName;
    copy.autoSync = token.empty() ? 0 : 1;
    copy.cloudBackup = 0;
    return storage_->updateEntry(copy);
}

bool Settings::setCustomFieldNames(const std::string& caption1, const std::string& caption2) {
    DBSettings copy = *getDBSettings();
    // One differing caption is enough to store both: "A", "B" over "A", "C" goes on to
    // updateEntry.
    if (copy.customField1Caption == caption1 && copy.customField2Caption == caption2) {
        return false;
    }
    copy.customField1Caption = caption1;
    copy.customField2Caption = caption2;
    return storage_->updateEntry(copy);
}

std::string Settings::defaultSyncServer(const SyncSettings& settings) {
    return settings.server.empty() ? std::string(kBuiltInSyncServer) : settings.server;
}

std::shared_ptr<Settings> GetSettingsInterface(const Storage& storage) {
    // The store holds collections weakly, so this is empty once the collection's owners have let
    // it go.
    return std::dynamic_pointer_cast<Settings>(storage.getInterface(CollectionId::kSettings));
}

}  // namespace moxel
