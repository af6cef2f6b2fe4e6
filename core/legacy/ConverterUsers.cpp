// The users and the settings of a file of the older format.

#include <nlohmann/json.hpp>

#include "legacy/Converter.h"
#include "store/DBSettings.h"
#include "store/SyncSettings.h"
#include "store/User.h"

namespace moxel {

using format::LegacyFileProperties;
using format::LegacyFileTexts;

namespace {

// A User takes an older file's plain password only as read from its stored field: it is handed
// over that way, so that the first login verifies it once and replaces it by its hash.
void carryPlainPassword(User& user, const std::string& plain) {
    Storage::Block block;
    user.write(block);
    user.writeHeader(block);
    Storage::Entry::setField(block, UserField::kPassword, plain);
    user.read(block);
}

std::string jsonText(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void Converter::setViewFlags(User& user) const {
    const LegacyFileProperties& p = file_.properties;
    user.showOverallBalance = static_cast<uint8_t>(p.hideOverallBalance ^ 1);
    user.showClosedAccounts = p.showClosedAccounts;
    user.showFutureTransactions = static_cast<uint8_t>(p.hideFutureTransactions ^ 1);
}

// The sort orders of one owner (0: the built-in user); a later one for a node replaces an
// earlier one.
void Converter::applySortOrders(User& user, uint64_t ownerId) const {
    for (const auto& [id, order] : file_.sortOrders) {
        if (order.userId != ownerId)
            continue;
        const int64_t node = resolveNode(order.nodeId);
        user.rowOrder[node] = order.position;
        if (order.expanded != 0)
            user.setNodeExpanded(ViewKey::kAccounts, node, true);
    }
}

void Converter::convertAdministrator() {
    const LegacyFileProperties& p = file_.properties;
    User user;
    user.setId(FixedId::kAdministrator);
    user.userName = "Administrator";
    user.passwordHint = text(file_.texts.textIds[LegacyFileTexts::kPasswordHintSlot]);
    user.defaultCurrency = resolveCurrency(p.defaultCurrencyId);
    user.defaultTemplate = resolve(templateIds_, p.templateId);
    user.periodStart = p.periodStart;
    user.periodEnd = p.periodEnd;
    user.iconValue = kAdministratorIcon;
    setViewFlags(user);
    applySortOrders(user, 0);
    // Whole UTF-16 characters: a password is never cut down to the low bytes of its units.
    const size_t length = std::min<size_t>(p.passwordLength, LegacyFileProperties::kPasswordUnits);
    std::u16string units(length, u'\0');
    for (size_t i = 0; i < length; ++i) units[i] = static_cast<char16_t>(p.password[i]);
    carryPlainPassword(user, format::utf16ToUtf8(units));
    storage_->updateEntry(user);
}

void Converter::convertSyncSettings() {
    SyncSettings sync;
    sync.setId(FixedId::kSyncSettings);
    const nlohmann::json parsed = nlohmann::json::parse(
        text(file_.texts.textIds[LegacyFileTexts::kSyncSettingsSlot]), nullptr, false, false);
    if (parsed.is_object()) {
        sync.account = jsonText(parsed, "sync_account");
        sync.token = jsonText(parsed, "sync_token");
        sync.cloudFileName = jsonText(parsed, "sync_file");
    }
    // Option byte 1 is the backup copy in the cloud, in the stored files of both formats; a
    // server of its own the older format never had.
    sync.autoSync = file_.properties.autoSync;
    sync.cloudBackup = file_.properties.cloudBackup;
    storage_->updateEntry(sync);
}

void Converter::convertDatabaseSettings() {
    DBSettings settings;
    settings.setId(FixedId::kDatabaseSettings);
    settings.customField1Caption = text(file_.texts.textIds[LegacyFileTexts::kCustomField1Slot]);
    settings.customField2Caption = text(file_.texts.textIds[LegacyFileTexts::kCustomField2Slot]);
    settings.firstDayOfWeek = file_.properties.firstDayOfWeek;
    settings.reserved = 1;
    settings.useHistoricalRates = 0;
    settings.excludeUncleared = 0;
    storage_->updateEntry(settings);
}

void Converter::convertUsers() {
    for (const auto& [oldId, r] : file_.users) {
        auto user = std::make_shared<User>();
        user->setId(userIds_.at(oldId));
        user->userName = text(r.nameText);
        user->comment = text(r.commentText);
        user->passwordHint = text(r.hintText);
        user->iconValue = r.icon;
        user->defaultCurrency = resolveCurrency(r.defaultCurrencyId);
        user->defaultTemplate = resolve(templateIds_, r.templateId);
        user->periodStart = r.periodStart;
        user->periodEnd = r.periodEnd;
        setViewFlags(*user);
        applySortOrders(*user, oldId);
        carryPlainPassword(*user, text(r.passwordText));
        storage_->addEntryAs(*user, storage_->currentUser(), user->id(), versionKey(r.header),
                             Storage::Rights::kForced);
        usersByOldId_[oldId] = user;
    }
}

}  // namespace moxel
