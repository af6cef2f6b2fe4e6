// The logged-in user and the keys the users sign with: a login opens the user's key, which signs
// what this copy writes for the others (DataBaseSync.cpp) until the next login or load.

#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "base/SigningKey.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "store/DBSettings.h"
#include "store/User.h"
#include "transactions/Scheduler.h"

namespace moxel {

std::unique_ptr<SigningKey> DataBase::openKey(int64_t id, std::string_view password) {
    const std::shared_ptr<User> stored = getUser(*storage, id);
    if (!stored)
        return nullptr;
    if (std::optional<SigningKey> opened =
            SigningKey::unseal(stored->sealedKey(), password, stored->signingKey()))
        return std::make_unique<SigningKey>(std::move(*opened));
    // None yet (a book from before the keys), or one the password does not open (set by someone
    // who did not know it): the key every copy of the book makes alike for this user and
    // password, so that the copies where the user logs in hold it without being sent it.
    std::string sealed;
    std::optional<SigningKey> made = SigningKey::derive(stamp, id, password, sealed);
    if (!made)
        return nullptr;
    User keyed = *stored;
    keyed.setSigningKey(made->publicKey(), std::move(sealed));
    // The user's own change, as the user's new password is.
    if (!storage->updateEntryAs(keyed, stored, Storage::Rights::kForced))
        return nullptr;
    return std::make_unique<SigningKey>(std::move(*made));
}

bool DataBase::checkLogin(int64_t id, std::string_view typed) {
    if (!users->checkPassword(id, typed))
        return false;
    openedKey_ = openKey(id, typed);
    openedFor_ = id;
    return true;
}

bool DataBase::setCurrentUser(int64_t id) {
    User user = users->get(id);
    if (user.id() == 0 || user.blocked) return false;
    // Before the login makes the store read-only for a read-only user: a key made here is stored.
    std::unique_ptr<SigningKey> key;
    if (openedKey_ && openedFor_ == id)
        key = std::move(openedKey_);
    else if (!user.hasPassword())
        key = openKey(id, {});
    openedKey_.reset();
    openedFor_ = 0;
    user = users->get(id);
    const uint8_t historicalRates = settings->getDBSettings()->useHistoricalRates;
    // One change for the readers: the user and the rates it sees come in together.
    storage->setCurrentUser(std::make_shared<User>(user),
                            user.readOnly ? Storage::ReadOnly::kSet : Storage::ReadOnly::kUnchanged,
                            [&] { currencies->useHistoricalRates = historicalRates; });
    signingKey_ = std::move(key);
    signerId_ = signingKey_ ? id : 0;
    interval.setDays(user.periodStart, user.periodEnd);
    scheduler->generateTransactions(DayTime::today(), Scheduler::Templates::kAll);
    return true;
}

std::optional<int64_t> DataBase::signer() const {
    return signingKey_ ? std::optional<int64_t>(signerId_) : std::nullopt;
}

bool DataBase::setPassword(User& user, std::string_view plain) const {
    User changed = user;
    if (!changed.setPassword(plain))
        return false;
    const bool own = user.id() != 0 && signingKey_ && user.id() == signerId_;
    std::optional<SigningKey> made;
    const SigningKey* key = own ? signingKey_.get() : &made.emplace(SigningKey::generate());
    std::string sealed = key->seal(plain);
    if (sealed.empty())
        return false;
    changed.setSigningKey(key->publicKey(), std::move(sealed));
    user = std::move(changed);
    return true;
}

void DataBase::changePassword(std::string_view password, std::string_view hint) {
    auto current = loggedInUser();
    if (!current || current->readOnly || current->id() == 0) return;
    User stored = users->get(current->id());
    if (stored.id() == 0) return;
    // The same key, sealed under the new password, so that the user's other computers still
    // take what it signs; a login that opened no key (it never showed the password) changes
    // the password alone.
    std::string sealed;
    if (signingKey_ && signerId_ == current->id()) {
        sealed = signingKey_->seal(password);
        if (sealed.empty()) return;
    }
    if (!stored.setPassword(password)) return;
    stored.passwordHint = std::string(hint);
    if (!sealed.empty())
        stored.setSigningKey(signingKey_->publicKey(), sealed);
    if (!current->setPassword(password)) return;
    current->passwordHint = std::string(hint);
    if (!sealed.empty())
        current->setSigningKey(signingKey_->publicKey(), std::move(sealed));
    // Written as the user's own change, which the other copies take whatever rights over users
    // the user holds; they take no password from the program itself.
    storage->updateEntryAs(stored, current, Storage::Rights::kForced);
}

std::string DataBase::keyOf(int64_t signer, bool& workedOut) const {
    workedOut = false;
    const std::shared_ptr<User> user = getUser(*storage, signer);
    if (!user)
        return {};
    if (!user->signingKey().empty())
        return user->signingKey();
    // A user without a password and, so far, without a key here signs with the key that any copy
    // works out alike for such a user; that key's secret protects nothing anyone could not do
    // already by logging in as the user.
    if (user->hasPassword())
        return {};
    workedOut = true;
    return SigningKey::derivedPublicKey(stamp, signer);
}

void DataBase::renewKeys() {
    const auto program = std::make_shared<User>();
    for (const auto& live : listUsers(*storage)) {
        User renewed = *live;
        if (renewed.hasPassword()) {
            renewed.setSigningKey({}, {});
        } else {
            const SigningKey key = SigningKey::generate();
            renewed.setSigningKey(key.publicKey(), key.seal({}));
        }
        storage->updateEntryAs(renewed, program, Storage::Rights::kForced);
    }
}

}  // namespace moxel
