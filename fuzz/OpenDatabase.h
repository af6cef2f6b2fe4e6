#pragma once

// One open database for every input of a fuzz target, put back as it was after an input merged
// into it: making a database for every input would cost far more than reading the input.

#include <optional>
#include <sstream>
#include <string>

#include "base/SigningKey.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "format/SignedTrailer.h"
#include "store/User.h"

namespace moxel::fuzz {

class OpenDatabase {
public:
    OpenDatabase() {
        std::istringstream none;
        db_.open(none, 0, "Administrator", "", "");
        std::ostringstream file;
        db_.save(file);
        pristine_ = file.str();
        const User administrator = db_.users->get(FixedId::kAdministrator);
        key_.emplace(*SigningKey::unseal(administrator.sealedKey(), "",
                                         administrator.signingKey()));
    }
    DataBase& db() { return db_; }
    // After an input that merged (result Ok), the books as they were before, the administrator
    // logged in.
    void afterInput(DbResult result) {
        if (result != DbResult::Ok) return;
        std::istringstream in(pristine_);
        db_.load(in);
        db_.setCurrentUser(FixedId::kAdministrator);
    }
    // The bytes signed by the administrator, so that a fuzzed body gets past the signature to
    // the merge.
    std::string signedByTheAdministrator(const std::string& bytes) {
        SignatureStream signature;
        signature.add(bytes);
        format::SignedTrailer trailer;
        trailer.signer = FixedId::kAdministrator;
        signature.add(trailer.signedTail());
        trailer.signature = signature.sign(*key_);
        return bytes + trailer.encode();
    }

private:
    DataBase db_{nullptr};
    std::string pristine_;
    std::optional<SigningKey> key_;
};

}  // namespace moxel::fuzz
