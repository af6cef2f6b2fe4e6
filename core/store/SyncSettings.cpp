/*
 * Maps the cloud link settings to and from a block. All of them go into the header version, so a
 * change replaces the earlier values instead of adding to the content history. read and
 * writeHeader must agree on field keys and byte positions.
 */
#include "store/SyncSettings.h"

namespace moxel {

using Block = Storage::Block;

SyncSettings::SyncSettings(const Storage::BlockPtr& block) {
    addVersion(block);
}

void SyncSettings::read(const Block& block) {
    Entry::read(block);
    account = getField(block, SyncSettingsField::kAccount);
    token = getField(block, SyncSettingsField::kToken);
    cloudFileName = getField(block, SyncSettingsField::kCloudFileName);
    server = getField(block, SyncSettingsField::kServer);
    lastSync = getDate(block, SyncSettingsField::kLastSync);
    const auto options = getRaw8(block, SyncSettingsField::kOptions);
    autoSync = options[0];
    cloudBackup = options[1];
}

void SyncSettings::writeHeader(Block& block) const {
    Entry::writeHeader(block);
    setField(block, SyncSettingsField::kAccount, account);
    setField(block, SyncSettingsField::kToken, token);
    setField(block, SyncSettingsField::kCloudFileName, cloudFileName);
    setField(block, SyncSettingsField::kServer, server);
    setDate(block, SyncSettingsField::kLastSync, lastSync);
    // The order matters: read takes autoSync from byte 0 and cloudBackup from byte 1.
    setRaw8(block, SyncSettingsField::kOptions, {autoSync, cloudBackup, 0, 0, 0, 0, 0, 0});
}

}  // namespace moxel
