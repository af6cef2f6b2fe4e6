#pragma once

// A user's signing key (Ed25519, libsodium), with which the user's copy of a book signs the files
// it writes for the other copies (format/SignedTrailer.h), and its sealing under a key derived
// from the user's password (format/SealedKey.h), in which form the user's record keeps it. The
// secret lives in guarded memory (sodium_malloc) and is wiped when the key goes.

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace moxel {

class SigningKey {
  public:
    static constexpr size_t kPublicKeySize = crypto_sign_PUBLICKEYBYTES;
    static constexpr size_t kSignatureSize = crypto_sign_BYTES;
    // An Argon2id derivation stored with a sealed key may cost at most this many times the
    // program's own, in passes and in memory: a file chooses them, and one that asks for more is
    // never opened.
    static constexpr uint64_t kCostFactor = 4;

    // A new random key.
    static SigningKey generate();
    // The key a user who has none gets at a login: made from the password (with a salt of the
    // book's stamp and the user's id), so that every copy of the book makes the same one for the
    // same user and password and so holds its public half without being sent it. `sealed` gets
    // it sealed under the password. Nothing when the derivation failed.
    static std::optional<SigningKey> derive(uint64_t bookStamp, int64_t userId,
                                            std::string_view password, std::string& sealed);
    // The public half of what derive makes for a user without a password, which any copy of the
    // book works out alike.
    static std::string derivedPublicKey(uint64_t bookStamp, int64_t userId);
    // Opens a sealed key with the password (a key sealed under no password opens only with the
    // empty one). Nothing when the bytes are no sealed key, their derivation costs more than
    // kCostFactor times the program's own, the password does not open them, or the key inside is
    // not the one `publicKey` names.
    static std::optional<SigningKey> unseal(std::string_view sealed, std::string_view password,
                                            std::string_view publicKey);

    SigningKey(SigningKey&&) noexcept = default;
    SigningKey& operator=(SigningKey&&) noexcept = default;
    ~SigningKey();

    // This key sealed under the password with a new salt; empty when the derivation failed.
    std::string seal(std::string_view password) const;
    const std::string& publicKey() const { return public_; }

    // Tests only: seal under keys derived with libsodium's minimal limits instead of the
    // interactive ones (User::useFastPasswordHashing sets it too).
    static void useFastDerivation(bool fast);

  private:
    struct FreeSecret {
        void operator()(unsigned char* secret) const;
    };
    SigningKey();
    static std::optional<SigningKey> fromSeed(const unsigned char* seed);

    friend class SignatureStream;
    std::unique_ptr<unsigned char, FreeSecret> secret_;  // crypto_sign_SECRETKEYBYTES
    std::string public_;
};

// A signature over bytes that come a piece at a time (Ed25519ph), so that a file is read once to
// check it.
class SignatureStream {
  public:
    SignatureStream();
    SignatureStream(const SignatureStream&) = delete;
    SignatureStream& operator=(const SignatureStream&) = delete;
    ~SignatureStream();

    void add(std::string_view bytes);
    // The signature of everything added, by `key`, or whether `signature` is one by the key
    // `publicKey` names. REQUIRES: one of them, once.
    std::string sign(const SigningKey& key);
    bool verify(std::string_view signature, std::string_view publicKey);

  private:
    crypto_sign_state state_;
};

}  // namespace moxel
