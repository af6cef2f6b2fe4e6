#include "legacy/Converter.h"

#include <iostream>
#include <limits>

#include "base/DayTime.h"
#include "store/User.h"

namespace moxel {

namespace {

constexpr int64_t kIdStep = 10;
// Version keys: a record time (100-microsecond ticks) is taken when it lies after this and
// before the run, and scaled to the store's stamps.
constexpr int64_t kEarliestTime = 10'000'000'000'000;
constexpr int64_t kTimeToStamp = 100'000;
constexpr int64_t kTicksPerSecond = 10'000;
// Transactions whose id is taken get one made from their date: noon of the day before, with the
// reduced old id (cut to at most this) as the lowest digits.
constexpr uint64_t kDateIdMaxTail = 1'000'000'000;
constexpr uint64_t kDateIdPerDay = 86'400'000'000'000;
constexpr uint64_t kDateIdNoon = 43'200'000'000'000;

uint64_t magnitude(int64_t v) {
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

format::Status Converter::convertFile(std::istream& in, const std::shared_ptr<Storage>& storage,
                                      uint64_t& stamp) {
    format::LegacyFile file;
    if (format::Status status = file.read(in); !status.ok())
        return status;
    std::cout << "Converting to the new format..." << std::endl;
    Converter converter(std::move(file));
    converter.convert(storage);
    stamp = converter.file_.properties.stamp;
    return {};
}

void Converter::convert(const std::shared_ptr<Storage>& storage) {
    storage_ = storage;
    baseId_ = storage_->newId();
    startTime_ = DayTime::nowSeconds() * kTicksPerSecond;
    storage_->setCurrentUser(std::make_shared<User>());  // the conversion user, id 0
    usersByOldId_.clear();
    assignIds();

    convertAdministrator();
    convertSyncSettings();
    convertDatabaseSettings();
    convertUsers();
    convertExchangeRates();
    convertCurrencies();
    convertAccounts();
    convertCategories();
    convertLoans();
    convertBudgets();
    convertSplits();
    convertScheduledTransactions();
    convertTransactions();

    // The converted book is where its history starts: nothing to undo, nothing to sync.
    storage_->clearUndoRedo();
    storage_->clearPendingChanges();
    usersByOldId_.clear();
    takenIds_.clear();
}

// Ids are handed out in the order the steps store their entries, so that an old id that is
// free keeps its value and the first of two equal ones wins, as a step-by-step run would give.
void Converter::assignIds() {
    // Ids share their keys' magnitude in the store (an entry's versions are keyed +-|id|): the
    // fixed entries (-1 to -3) and the rates of each day (id = day) are taken from the start.
    takenIds_.clear();
    for (int64_t key = 0; key <= kLastFixedKey; ++key) takenIds_.insert(key);
    for (const auto& [oldId, rate] : file_.exchangeRates) {
        takenIds_.insert(static_cast<int64_t>(magnitude(rate.day)));
    }
    for (const auto& [oldId, r] : file_.users) userIds_[oldId] = carryOverId(r.header.id, true);
    for (const auto& [oldId, r] : file_.currencies) {
        currencyIds_[oldId] = carryOverId(r.header.id, false);
    }
    for (const auto& [oldId, r] : file_.accountGroups) {
        groupIds_[oldId] = accountIds_[oldId] = carryOverId(r.header.id, true);
    }
    for (const auto& [oldId, r] : file_.accounts) {
        const int64_t id = accountIds_[oldId] = carryOverId(r.header.id, true);
        if (r.openingBalance != 0) openingIds_[oldId] = claim(id + kIdStep);
    }
    for (const auto& [oldId, r] : file_.categories) {
        categoryIds_[oldId] = carryOverId(r.header.id, true);
    }
    for (const auto& [oldId, r] : file_.loans) loanIds_[oldId] = carryOverId(r.header.id, true);
    for (const auto& [oldId, r] : file_.budgets) {
        budgetIds_[oldId] = carryOverId(r.header.id, true);
    }
    for (const auto& [oldId, r] : file_.splits) splitIds_[oldId] = carryOverId(r.header.id, true);
    for (const auto& [oldId, r] : file_.scheduledTransactions) {
        templateIds_[oldId] = templateId(static_cast<int64_t>(r.header.id));
    }
    for (const auto& [oldId, r] : file_.transactions) {
        transactionIds_[oldId] = transactionId(static_cast<int64_t>(r.header.id),
                                               r.transaction.day);
    }
}

int64_t Converter::carryOverId(int64_t oldId, bool reduce) {
    uint64_t value = magnitude(oldId);
    const uint64_t ceiling = reduce ? static_cast<uint64_t>(baseId_)
                                    : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    while (value > ceiling) value /= 10;
    return claim(static_cast<int64_t>(value));
}

int64_t Converter::claim(int64_t id) {
    while (!takenIds_.insert(id).second) {
        if (id > std::numeric_limits<int64_t>::max() - kIdStep) return claimFresh();
        id += kIdStep;
    }
    return id;
}

int64_t Converter::claimFresh() {
    int64_t id = storage_->newId();
    while (!takenIds_.insert(id).second) id = storage_->newId();
    return id;
}

// A and A + 1 when both are free (A + 1 stays unused), else a fresh clock id.
int64_t Converter::templateId(int64_t oldId) {
    const int64_t a = reduced(oldId);
    if (takenIds_.insert(a).second && takenIds_.insert(a + 1).second) return a;
    return claimFresh();
}

int64_t Converter::transactionId(int64_t oldId, int32_t day) {
    const int64_t a = reduced(oldId);
    if (takenIds_.insert(a).second) return a;
    uint64_t tail = static_cast<uint64_t>(a);
    while (tail > kDateIdMaxTail) tail /= 10;
    // Wraps like the 64-bit arithmetic it stands for; an id that comes out not positive or
    // taken (two records of one day, or dates before 1970) gets a fresh clock id instead.
    const auto dated = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(day)) *
                                                kDateIdPerDay -
                                            kDateIdNoon + tail);
    if (dated > 0 && takenIds_.insert(dated).second) return dated;
    return claimFresh();
}

int64_t Converter::reduced(int64_t oldId) const {
    uint64_t value = magnitude(oldId);
    while (value > static_cast<uint64_t>(baseId_)) value /= 10;
    return static_cast<int64_t>(value);
}

// An old id names its record whatever its sign (ids are carried over by magnitude): the record
// of exactly that id first, else the one of the opposite sign.
const int64_t* Converter::find(const IdMap& ids, int64_t oldId) {
    auto it = ids.find(static_cast<uint64_t>(oldId));
    if (it == ids.end()) it = ids.find(0 - static_cast<uint64_t>(oldId));
    return it != ids.end() ? &it->second : nullptr;
}

int64_t Converter::resolve(const IdMap& ids, int64_t oldId) const {
    if (oldId == 0) return 0;
    const int64_t* id = find(ids, oldId);
    return id != nullptr ? *id : reduced(oldId);
}

// Currency ids were never reduced; one that names no currency keeps its magnitude.
int64_t Converter::resolveCurrency(int64_t oldId) const {
    if (oldId == 0) return 0;
    if (const int64_t* id = find(currencyIds_, oldId)) return *id;
    const uint64_t value = magnitude(oldId);
    return value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
               ? std::numeric_limits<int64_t>::max()
               : static_cast<int64_t>(value);
}

// A tree node of a sort order may be any entry; accounts first, as most trees show them.
int64_t Converter::resolveNode(uint64_t oldId) const {
    for (const IdMap* ids : {&accountIds_, &userIds_, &categoryIds_, &loanIds_, &budgetIds_,
                             &currencyIds_, &templateIds_, &splitIds_, &transactionIds_}) {
        auto it = ids->find(oldId);
        if (it != ids->end()) return it->second;
    }
    while (oldId > static_cast<uint64_t>(baseId_)) oldId /= 10;
    return static_cast<int64_t>(oldId);
}

int64_t Converter::versionKey(const LegacyRecordHeader& header) const {
    const auto time = static_cast<int64_t>(header.time);
    return time > kEarliestTime && time < startTime_ ? time * kTimeToStamp : 0;
}

Storage::UserPtr Converter::ownerOf(const LegacyRecordHeader& header) const {
    if (header.userId != 0) {
        auto it = usersByOldId_.find(header.userId);
        if (it != usersByOldId_.end()) return it->second;
    }
    return storage_->currentUser();
}

// Hidden: only the owner sees the entry. Read-only: the others see it but may not change it.
void Converter::restrictAccess(Storage::Entry& entry, const LegacyRecordHeader& header,
                               int64_t ownerId) {
    if (header.othersHidden == 0 && header.othersReadOnly == 0) return;
    const uint8_t view = header.othersReadOnly != 0 && header.othersHidden == 0 ? 1 : 0;
    entry.setAccessRow(0, {view, 1, 0, 0, 0, 1, 1, 1});
    if (ownerId >= 1) entry.setAccessRow(ownerId, {1, 1, 1, 1, 1, 1, 1, 1});
}

void Converter::add(Storage::Entry& entry, const LegacyRecordHeader& header, bool restricted) {
    const Storage::UserPtr owner = ownerOf(header);
    if (restricted) restrictAccess(entry, header, owner->id());
    storage_->addEntryAs(entry, owner, entry.id(), versionKey(header), Storage::Rights::kForced);
}

std::string Converter::currencyCode(const TCurrency& record) {
    std::string code;
    for (uint8_t c : record.code) {
        if (c != 0) code.push_back(static_cast<char>(c));
    }
    return code;
}

std::vector<std::string> Converter::splitLinks(const std::string& text) {
    std::vector<std::string> links;
    std::string piece;
    for (char c : text) {
        if (c == ';') {
            links.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) links.push_back(piece);
    return links;
}

}  // namespace moxel
