#pragma once

// A user's signing key as the user's record keeps it (field 15004 of a user, User.h): its secret
// seed sealed under a key derived from the user's password, so that only a login with that
// password can sign as the user.
//
//   sealed := version:u8=1 kdf:u8 opsLimit:u64 memLimit:u64 salt[16] nonce[24] box[48]
//   kdf    := 0   no password: the sealing key is BLAKE2b-256 of the salt alone
//           | 1   Argon2id 1.3 (libsodium's crypto_pwhash) of the password with the salt and limits
//   box    := XSalsa20-Poly1305 (crypto_secretbox_easy) of the key's Ed25519 seed[32]
//
// (little-endian). opsLimit and memLimit are 0 for kdf 0.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace moxel::format {

struct SealedKey {
    static constexpr uint8_t kVersion = 1;
    static constexpr uint8_t kNoPassword = 0;
    static constexpr uint8_t kArgon2id13 = 1;
    static constexpr size_t kSaltSize = 16;
    static constexpr size_t kNonceSize = 24;
    static constexpr size_t kBoxSize = 48;
    static constexpr size_t kOpsLimitAt = 2;
    static constexpr size_t kMemLimitAt = 10;
    static constexpr size_t kSaltAt = 18;
    static constexpr size_t kNonceAt = kSaltAt + kSaltSize;
    static constexpr size_t kBoxAt = kNonceAt + kNonceSize;
    static constexpr size_t kSize = kBoxAt + kBoxSize;

    uint8_t kdf = kNoPassword;
    uint64_t opsLimit = 0;
    uint64_t memLimit = 0;
    std::string salt;   // kSaltSize bytes
    std::string nonce;  // kNonceSize bytes
    std::string box;    // kBoxSize bytes

    std::string encode() const {
        std::string out;
        out.push_back(static_cast<char>(kVersion));
        out.push_back(static_cast<char>(kdf));
        putU64(out, opsLimit);
        putU64(out, memLimit);
        return out + salt + nonce + box;
    }
    // Nothing for bytes of another size or version, or of a derivation this program does not know.
    static std::optional<SealedKey> decode(std::string_view bytes) {
        if (bytes.size() != kSize || static_cast<uint8_t>(bytes[0]) != kVersion)
            return std::nullopt;
        SealedKey sealed;
        sealed.kdf = static_cast<uint8_t>(bytes[1]);
        if (sealed.kdf != kNoPassword && sealed.kdf != kArgon2id13)
            return std::nullopt;
        sealed.opsLimit = getU64(bytes.data() + kOpsLimitAt);
        sealed.memLimit = getU64(bytes.data() + kMemLimitAt);
        sealed.salt = std::string(bytes.substr(kSaltAt, kSaltSize));
        sealed.nonce = std::string(bytes.substr(kNonceAt, kNonceSize));
        sealed.box = std::string(bytes.substr(kBoxAt, kBoxSize));
        return sealed;
    }
};

}  // namespace moxel::format
