#pragma once

// A person who works with a database: name, password, rights per directory (the access map, keyed
// by permission id), place in the tree of users (parentId), the defaults the editors propose and
// the state of the user's list views.
//
// Content fields (each change is a version in the user's history):
//   9 name:text  405 comment:text  6007 icon:i64  1068 options:u8[8]
// Header fields (the one header version, replaced by every change):
//   26001 period   := periodStart:i32 periodEnd:i32
//   1095  viewFlags:u8[7]
//   1084 defaultCurrency:i64  1223 defaultTemplate:i64  43 defaultAccount:i64
//   -3    password := Argon2id hash in the crypto_pwhash_str form ("$argon2id$..."); files written
//                     before passwords were hashed hold the plain text
//   15002 passwordHint:text
//   15003 signingKey:bytes[32]   the public half of the user's Ed25519 signing key (SigningKey.h)
//   15004 sealedKey := SealedKey (format/SealedKey.h): its secret, sealed under the password
//   -2    rowOrder := (entryId:i64 position:i32)*              ascending entryId
//   -10   lastCategoryParent := (id:i64 categoryId:i64)*       ascending id
//   -1 -4 -7 -5 -6 -8 -9  expanded rows of one view each := rowId:i64*   ascending
// Retired: 15001 held a CRC-64 of the plain password; it let anyone test guesses offline. It is
// no longer written and is ignored when read.
// A user's copy of the book signs what it sends the other copies with the user's key; they take a
// change only from the user whose key, as they hold it, signed it (DataBase.h). A book from before
// the keys holds none; its users get theirs at their next login.
//
// Readers trust nothing: a fixed-size field of another size reads as zeros, a record list stops
// at the first record the remaining bytes cannot fill, and a repeated key keeps its first record.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "store/Storage.h"

namespace moxel {

namespace UserField {
constexpr int32_t kComment = 405;
constexpr int32_t kOptions = 1068;
constexpr int32_t kPeriod = 26001;
constexpr int32_t kViewFlags = 1095;
constexpr int32_t kDefaultCurrency = 1084;
constexpr int32_t kDefaultTemplate = 1223;
constexpr int32_t kDefaultAccount = 43;
constexpr int32_t kPassword = -3;
// 15001: retired (CRC-64 of the plain password).
constexpr int32_t kPasswordHint = 15002;
constexpr int32_t kSigningKey = 15003;
constexpr int32_t kSealedKey = 15004;
constexpr int32_t kRowOrder = -2;
constexpr int32_t kLastCategoryParent = -10;
}  // namespace UserField

// Views whose expanded rows a user keeps; each is stored as the field of the same number.
namespace ViewKey {
constexpr int32_t kAccounts = -1;  // also the users window and the transaction register
constexpr int32_t kCategories = -4;
constexpr int32_t kLoans = -5;
constexpr int32_t kBudget = -6;
constexpr int32_t kProfitAndLoss = -7;
constexpr int32_t kSpare8 = -8;  // kept, used by no screen
constexpr int32_t kSpare9 = -9;  // kept, used by no screen
}  // namespace ViewKey

class User : public Storage::Entry {
  public:
    // The outcome of testing a typed password against the stored one.
    struct PasswordCheck {
        bool matched = false;
        // The stored value is an old plain text: store setPassword(typed) now that it matched.
        bool upgradeDue = false;
    };

    // Today as the period, showOverallBalance and showFutureTransactions set, all else empty.
    User();
    // The defaults with the Block attached as the first version; the store composes and reads it.
    explicit User(const Storage::BlockPtr& block);

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    void writeHeader(Storage::Block& block) const override;
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
        uint32_t accessFlags) const override;
    EntryTypeCode typeCode() const override { return EntryType::kUser; }
    int64_t icon() const override { return iconValue; }
    std::string name() const override { return userName; }
    bool loginFieldsDiffer(const Entry& other) const override;
    bool signingKeyDiffers(const Entry& other) const override;

    // Stores a salted hash of `plain` (empty: no password). False, and nothing changed, when the
    // hash could not be made.
    bool setPassword(std::string_view plain);
    PasswordCheck checkPassword(std::string_view typed) const;
    bool hasPassword() const { return !password_.empty(); }
    // What field -3 holds: a hash, or the plain text of an older file. Never to be shown.
    const std::string& storedPassword() const { return password_; }

    // Whether checking a password against this stored Argon2id hash costs at most kHashCostFactor
    // times what the program's own hashes cost, in memory, passes and lanes each. A file chooses
    // these costs, so a hash that asks for more, or whose costs cannot be read, is never checked.
    static bool hashCostAllowed(std::string_view hash);
    static constexpr uint64_t kHashCostFactor = 4;
    // Whether a stored password value is a hash (not the plain text of an older file).
    static bool isHashedPassword(std::string_view stored);

    // Tests only: hash, and seal signing keys, with libsodium's minimal limits instead of the
    // interactive ones.
    static void useFastPasswordHashing(bool fast);

    // The public half of the user's signing key and its secret sealed under the password (both
    // empty while the user has none), set together.
    const std::string& signingKey() const { return signingKey_; }
    const std::string& sealedKey() const { return sealedKey_; }
    void setSigningKey(std::string publicKey, std::string sealed) {
        signingKey_ = std::move(publicKey);
        sealedKey_ = std::move(sealed);
    }

    bool isNodeExpanded(int32_t viewKey, int64_t rowId) const;
    // Creates the view's set when missing, then adds or removes the row.
    void setNodeExpanded(int32_t viewKey, int64_t rowId, bool expanded);

    std::string userName;  // field 9
    std::string comment;
    std::string passwordHint;
    int64_t iconValue = 0;        // field 6007
    int64_t defaultCurrency = 0;  // 0: the favourite currency that sorts first by name
    int64_t defaultTemplate = 0;
    int64_t defaultAccount = 0;
    std::map<int64_t, int32_t> rowOrder;  // account id -> position in the accounts tree
    std::map<int32_t, std::set<int64_t>> expandedRows;  // view key -> expanded row ids
    // Category editor memory: the parent a new category was opened under -> the parent it was
    // finally stored under.
    std::map<int64_t, int64_t> lastCategoryParent;
    int32_t periodStart;  // the reporting period last worked with, as day numbers
    int32_t periodEnd;

    // View flags (field 1095), one byte each.
    uint8_t showOverallBalance = 1;
    uint8_t showClosedAccounts = 0;
    uint8_t showFutureTransactions = 1;
    uint8_t showReconciledBalance = 0;
    uint8_t showFavoritesOnly = 0;
    std::array<uint8_t, 2> viewFlagsSpare{};  // bytes 5 and 6: read and written back

    // Options (field 1068, bytes 0-2; bytes 3-7 are written as 0).
    uint8_t favorite = 0;
    uint8_t blocked = 0;   // cannot log in
    uint8_t readOnly = 0;  // logging in makes the whole store read-only

  private:
    std::string password_;
    std::string signingKey_;
    std::string sealedKey_;
};

// The user entry with that id, removed users included; empty when there is none or the entry
// under that id is not a User.
std::shared_ptr<User> getUser(const Storage& storage, int64_t id);

}  // namespace moxel
