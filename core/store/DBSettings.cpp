/*
 * Carries the database settings between the members and the header fields of a Block. read() and
 * writeHeader() mirror each other field by field, each after the base class has done its part, so
 * a change to one needs the same change in the other.
 */
#include "store/DBSettings.h"

namespace moxel {

using Block = Storage::Block;

DBSettings::DBSettings(const Storage::BlockPtr& block) {
    addVersion(block);
}

void DBSettings::read(const Block& block) {
    Entry::read(block);
    customField1Caption = getField(block, DBSettingsField::kCustomField1Caption);
    customField2Caption = getField(block, DBSettingsField::kCustomField2Caption);
    spare1 = getInt64(block, DBSettingsField::kSpare1);
    spare2 = getInt64(block, DBSettingsField::kSpare2);
    lastQuotesTime = getInt32(block, DBSettingsField::kLastQuotesTime);
    // The position of a byte is its meaning, as in writeHeader(): 6, 1, 1, 0 is a week from Sunday
    // with historical rates on.
    const auto options = getRaw8(block, DBSettingsField::kOptions);
    firstDayOfWeek = options[0];
    reserved = options[1];
    useHistoricalRates = options[2];
    excludeUncleared = options[3];
}

void DBSettings::writeHeader(Block& block) const {
    Entry::writeHeader(block);
    setField(block, DBSettingsField::kCustomField1Caption, customField1Caption);
    setField(block, DBSettingsField::kCustomField2Caption, customField2Caption);
    setInt64(block, DBSettingsField::kSpare1, spare1);
    setInt64(block, DBSettingsField::kSpare2, spare2);
    setInt32(block, DBSettingsField::kLastQuotesTime, lastQuotesTime);
    // The last four bytes are written as zero whatever was read.
    setRaw8(block, DBSettingsField::kOptions,
            {firstDayOfWeek, reserved, useHistoricalRates, excludeUncleared, 0, 0, 0, 0});
}

}  // namespace moxel
