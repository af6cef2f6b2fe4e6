/*
 * Stores a user's identity, defaults and view state in blocks, and hashes and checks the password.
 * write puts the name, comment, icon and options into content versions, while writeHeader puts the
 * rest, password and keys included, into the header that is replaced whole; read takes both back
 * from one composed block. setPassword and checkPassword work on the same stored text, which may
 * be an Argon2id hash or an older plain text. The choice of fast hashing is shared by the whole
 * process.
 */
#include "store/User.h"

#include <sodium.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>

#include "base/DayTime.h"
#include "base/SigningKey.h"
#include "format/Bytes.h"

namespace moxel {

using Block = Storage::Block;

namespace {

constexpr size_t kViewFlagCount = 7;
// An 8-byte id and a 4-byte position; the record below holds two 8-byte ids.
constexpr size_t kRowOrderRecord = 12;
constexpr size_t kCategoryParentRecord = 16;
// The view keys in the order they are read and written.
constexpr int32_t kViewKeys[] = {ViewKey::kAccounts, ViewKey::kCategories, ViewKey::kProfitAndLoss,
                                 ViewKey::kLoans,    ViewKey::kBudget,     ViewKey::kSpare8,
                                 ViewKey::kSpare9};

std::atomic<bool> fastHashing{false};

bool sodiumReady() {
    // The static runs sodium_init once, and its outcome holds for the rest of the process. A
    // result of 1 means already initialised, which is why the test is >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool isPasswordHash(const std::string& stored) {
    return stored.compare(0, std::strlen(crypto_pwhash_STRPREFIX), crypto_pwhash_STRPREFIX) == 0;
}

// Takes `prefix` off the front of `text`; false when it is not there.
bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Takes a decimal number of 1 to 10 digits off the front of `text`.
std::optional<uint64_t> takeNumber(std::string_view& text) {
    // `text` is shortened only on success. Ten digits at most keep the value far below the limit
    // of uint64_t, so the multiplication cannot overflow.
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        if (++digits > 10) return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(text[digits - 1] - '0');
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

// Record lists: a record the remaining bytes cannot fill ends the list; a repeated key keeps its
// first record.
std::map<int64_t, int32_t> readRowOrder(const std::string& bytes) {
    std::map<int64_t, int32_t> map;
    // 30 bytes hold two records of 12; the 6 left over are ignored. emplace does not overwrite,
    // which is what keeps the first of two equal keys.
    for (size_t i = 0; i + kRowOrderRecord <= bytes.size(); i += kRowOrderRecord) {
        map.emplace(getI64(bytes.data() + i), getI32(bytes.data() + i + 8));
    }
    return map;
}

std::map<int64_t, int64_t> readCategoryParents(const std::string& bytes) {
    std::map<int64_t, int64_t> map;
    for (size_t i = 0; i + kCategoryParentRecord <= bytes.size(); i += kCategoryParentRecord) {
        map.emplace(getI64(bytes.data() + i), getI64(bytes.data() + i + 8));
    }
    return map;
}

}  // namespace

// periodEnd can copy periodStart because the class declares periodStart first, and members are
// initialised in that order.
User::User() : periodStart(DayTime::today()), periodEnd(periodStart) {}

User::User(const Storage::BlockPtr& block) : User() {
    addVersion(block);
}

void User::read(const Block& block) {
    Entry::read(block);
    userName = getField(block, Field::kName);
    comment = getField(block, UserField::kComment);
    password_ = getField(block, UserField::kPassword);
    passwordHint = getField(block, UserField::kPasswordHint);
    signingKey_ = getField(block, UserField::kSigningKey);
    sealedKey_ = getField(block, UserField::kSealedKey);
    iconValue = getInt64(block, Field::kIcon);
    defaultCurrency = getInt64(block, UserField::kDefaultCurrency);
    defaultTemplate = getInt64(block, UserField::kDefaultTemplate);
    defaultAccount = getInt64(block, UserField::kDefaultAccount);
    std::tie(periodStart, periodEnd) = getPair(block, UserField::kPeriod);

    // A stored user never gets the constructor's defaults back: a field that does not fit reads
    // as zeros.
    std::string flags = getField(block, UserField::kViewFlags);
    if (flags.size() != kViewFlagCount) {
        flags.assign(kViewFlagCount, '\0');
    }
    showOverallBalance = static_cast<uint8_t>(flags[0]);
    showClosedAccounts = static_cast<uint8_t>(flags[1]);
    showFutureTransactions = static_cast<uint8_t>(flags[2]);
    showReconciledBalance = static_cast<uint8_t>(flags[3]);
    showFavoritesOnly = static_cast<uint8_t>(flags[4]);
    viewFlagsSpare = {static_cast<uint8_t>(flags[5]), static_cast<uint8_t>(flags[6])};

    const auto options = getRaw8(block, UserField::kOptions);
    favorite = options[0];
    blocked = options[1];
    readOnly = options[2];

    rowOrder = readRowOrder(getField(block, UserField::kRowOrder));
    lastCategoryParent = readCategoryParents(getField(block, UserField::kLastCategoryParent));
    // The other members are assigned anew, but this map is filled by inserting, so rows from an
    // earlier read would otherwise stay.
    expandedRows.clear();
    for (int32_t key : kViewKeys) {
        // A view without rows gets no set at all; writeHeader writes such a view as an empty list.
        for (int64_t rowId : getIdList(block, key)) expandedRows[key].insert(rowId);
    }
}

void User::write(Block& block) const {
    Entry::write(block);
    setField(block, Field::kName, userName);
    setField(block, UserField::kComment, comment);
    setInt64(block, Field::kIcon, iconValue);
    setRaw8(block, UserField::kOptions, {favorite, blocked, readOnly, 0, 0, 0, 0, 0});
}

void User::writeHeader(Block& block) const {
    Entry::writeHeader(block);
    setPair(block, UserField::kPeriod, {periodStart, periodEnd});
    const char flags[kViewFlagCount] = {
        static_cast<char>(showOverallBalance),     static_cast<char>(showClosedAccounts),
        static_cast<char>(showFutureTransactions), static_cast<char>(showReconciledBalance),
        static_cast<char>(showFavoritesOnly),      static_cast<char>(viewFlagsSpare[0]),
        static_cast<char>(viewFlagsSpare[1])};
    setField(block, UserField::kViewFlags, std::string_view(flags, kViewFlagCount));
    setInt64(block, UserField::kDefaultCurrency, defaultCurrency);
    setInt64(block, UserField::kDefaultTemplate, defaultTemplate);
    setInt64(block, UserField::kDefaultAccount, defaultAccount);
    setField(block, UserField::kPassword, password_);
    setField(block, UserField::kPasswordHint, passwordHint);
    setField(block, UserField::kSigningKey, signingKey_);
    setField(block, UserField::kSealedKey, sealedKey_);

    std::string order;
    for (const auto& [entryId, position] : rowOrder) {
        putI64(order, entryId);
        putI32(order, position);
    }
    setField(block, UserField::kRowOrder, order);
    std::string parents;
    for (const auto& [id, categoryId] : lastCategoryParent) {
        putI64(parents, id);
        putI64(parents, categoryId);
    }
    setField(block, UserField::kLastCategoryParent, parents);

    for (int32_t key : kViewKeys) {
        auto it = expandedRows.find(key);
        if (it == expandedRows.end()) {
            setIdList(block, key, {});
        } else {
            setIdList(block, key, std::vector<int64_t>(it->second.begin(), it->second.end()));
        }
    }
}

// A user refers only to its parent in the tree of users, whatever access is asked about.
std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> User::references(uint32_t) const {
    if (parentId() == 0) {
        return {};
    }
    return {{{EntryType::kUser, parentId()}}};
}

// Storage::prepareUpdate uses this to demand the permissions right when someone changes another
// user's entry. An entry that is not a User counts as different.
bool User::loginFieldsDiffer(const Entry& other) const {
    const auto* user = dynamic_cast<const User*>(&other);
    if (!user) return true;
    return password_ != user->password_ || blocked != user->blocked || readOnly != user->readOnly ||
           signingKey_ != user->signingKey_ || sealedKey_ != user->sealedKey_;
}

bool User::signingKeyDiffers(const Entry& other) const {
    const auto* user = dynamic_cast<const User*>(&other);
    return !user || signingKey_ != user->signingKey_;
}

// The hash contains a random salt, so setting the same password again still changes password_ and
// makes loginFieldsDiffer true.
bool User::setPassword(std::string_view plain) {
    if (plain.empty()) {
        password_.clear();
        return true;
    }
    if (!sodiumReady()) {
        return false;
    }
    const bool fast = fastHashing.load();
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(hash, plain.data(), plain.size(),
                          fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) !=
        0) {
        return false;
    }
    // Assigned only after hashing succeeded, so a failure, for instance for lack of memory, keeps
    // the old password.
    password_ = hash;
    return true;
}

// Takes the text apart from the front, and any deviation from the expected form refuses it.
// libsodium's interactive limits are 65536 KiB and 2 passes, so with a factor of 4 up to 262144
// KiB, 8 passes and 4 lanes are allowed; t=9 is refused.
bool User::hashCostAllowed(std::string_view hash) {
    // "$argon2id$v=19$m=<KiB>,t=<passes>,p=<lanes>$<salt>$<hash>", as libsodium writes it.
    if (!takePrefix(hash, "$argon2id$v=19$m=")) return false;
    const auto memoryKiB = takeNumber(hash);
    if (!memoryKiB || !takePrefix(hash, ",t=")) return false;
    const auto passes = takeNumber(hash);
    if (!passes || !takePrefix(hash, ",p=")) return false;
    const auto lanes = takeNumber(hash);
    if (!lanes || !takePrefix(hash, "$")) return false;
    constexpr uint64_t ownMemoryKiB = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
    constexpr uint64_t ownPasses = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    constexpr uint64_t ownLanes = 1;
    return *memoryKiB <= kHashCostFactor * ownMemoryKiB && *passes <= kHashCostFactor * ownPasses &&
           *lanes <= kHashCostFactor * ownLanes;
}

// The stored value decides the path: with the hash prefix it is verified as a hash, otherwise
// compared as plain text. A hash that is too costly or too long gives no match.
User::PasswordCheck User::checkPassword(std::string_view typed) const {
    if (isPasswordHash(password_)) {
        // Verifying spends what the hash asks for; a file must not make that a weapon.
        if (!hashCostAllowed(password_)) {
            return {};
        }
        // Only the hash is consulted: typing the stored hash text itself must not match.
        char stored[crypto_pwhash_STRBYTES] = {};
        // libsodium reads the hash as a zero-terminated string. Refusing a length equal to the
        // buffer leaves room for that zero.
        if (password_.size() >= sizeof stored || !sodiumReady()) {
            return {};
        }
        std::memcpy(stored, password_.data(), password_.size());
        return {crypto_pwhash_str_verify(stored, typed.data(), typed.size()) == 0, false};
    }
    // A plain text from a file written before passwords were hashed.
    const bool same =
        password_.size() == typed.size() &&
        (typed.empty() || sodium_memcmp(password_.data(), typed.data(), typed.size()) == 0);
    // An empty password matches empty input but asks for no upgrade, since there is nothing to
    // hash.
    return {same, same && !password_.empty()};
}

bool User::isHashedPassword(std::string_view stored) {
    return isPasswordHash(std::string(stored));
}

// Switches password hashing and signing key derivation together.
void User::useFastPasswordHashing(bool fast) {
    fastHashing.store(fast);
    SigningKey::useFastDerivation(fast);
}

bool User::isNodeExpanded(int32_t viewKey, int64_t rowId) const {
    // find, unlike operator[], adds no empty set for a view that is merely asked about.
    auto it = expandedRows.find(viewKey);
    return it != expandedRows.end() && it->second.count(rowId) != 0;
}

void User::setNodeExpanded(int32_t viewKey, int64_t rowId, bool expanded) {
    auto& rows = expandedRows[viewKey];
    if (expanded) {
        rows.insert(rowId);
    } else {
        rows.erase(rowId);
    }
}

// The cast gives null both for a missing entry and for one of another class.
std::shared_ptr<User> getUser(const Storage& storage, int64_t id) {
    return std::dynamic_pointer_cast<User>(storage.getEntry(EntryType::kUser, id));
}

}  // namespace moxel
