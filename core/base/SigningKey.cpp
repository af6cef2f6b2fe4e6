/*
 * Makes Ed25519 key pairs from random or password-derived seeds, seals those seeds, and signs or
 * checks streamed bytes. The seed is what a sealed key holds, and fromSeed rebuilds both halves
 * from it. derive, seal and unseal share one path: settings from derivation, or from the decoded
 * bytes, go to sealingKey, whose result locks or opens the box. derive also makes the seed itself
 * from that result. Intermediate keys and seeds sit in Wiped buffers, so an early return clears
 * them too.
 */
#include "base/SigningKey.h"

#include <array>
#include <atomic>
#include <new>

#include "format/Bytes.h"
#include "format/SealedKey.h"

namespace moxel {

namespace {

using format::SealedKey;

constexpr size_t kSeedSize = crypto_sign_SEEDBYTES;
constexpr size_t kSealingKeySize = crypto_secretbox_KEYBYTES;
static_assert(SealedKey::kNonceSize == crypto_secretbox_NONCEBYTES);
// The box is the 32-byte seed plus secretbox's 16-byte tag, 48 bytes; were kBoxSize smaller,
// crypto_secretbox_easy would write past the string sized from it.
static_assert(SealedKey::kBoxSize == kSeedSize + crypto_secretbox_MACBYTES);
static_assert(SealedKey::kSaltSize == crypto_pwhash_SALTBYTES);

// What the salts and seeds of derived keys are made of besides their inputs, so that they equal
// no other hash of the same bytes.
constexpr std::string_view kSaltPurpose = "moxel signing key salt";
constexpr std::string_view kSeedPurpose = "moxel signing key seed";

std::atomic<bool> fastDerivation{false};

bool sodiumReady() {
    // sodium_init gives 0 the first time, 1 when the library was already initialized and -1 on
    // failure, so both results from 0 up count as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

unsigned char* bytes(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}
const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Secret bytes on the stack, wiped when they go.
template <size_t N>
struct Wiped {
    std::array<unsigned char, N> bytes{};
    Wiped() = default;
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { sodium_memzero(bytes.data(), bytes.size()); }
    unsigned char* data() { return bytes.data(); }
};

// The salt of the key derived for a user of a book.
std::string bookSalt(uint64_t bookStamp, int64_t userId) {
    // Nothing random enters, so one stamp and id give one salt on every copy. Changing the purpose
    // text or the field order would change the keys derive makes.
    std::string message(kSaltPurpose);
    putU64(message, bookStamp);
    putI64(message, userId);
    std::string salt(SealedKey::kSaltSize, '\0');
    crypto_generichash(bytes(salt), salt.size(), bytes(message), message.size(), nullptr, 0);
    return salt;
}

// How a key is sealed under `password` with `salt`: no derivation for no password (which
// protects nothing however long it takes), else Argon2id with the program's limits.
SealedKey derivation(std::string_view password, std::string salt) {
    SealedKey sealed;
    sealed.salt = std::move(salt);
    if (!password.empty()) {
        // The limits chosen here are kept in the sealed key, so unseal follows those it finds
        // there, whatever the flag says by then.
        const bool fast = fastDerivation.load();
        sealed.kdf = SealedKey::kArgon2id13;
        sealed.opsLimit = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
        sealed.memLimit = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    }
    return sealed;
}

// Bounds the limits a sealed key brings before sealingKey spends time and memory on them.
// libsodium's interactive limits are 2 passes and 64 MiB, so a factor of 4 admits up to 8 passes
// and 256 MiB.
bool costAllowed(const SealedKey& sealed) {
    if (sealed.kdf == SealedKey::kNoPassword)
        return true;
    return sealed.opsLimit >= crypto_pwhash_OPSLIMIT_MIN &&
           sealed.opsLimit <= SigningKey::kCostFactor * crypto_pwhash_OPSLIMIT_INTERACTIVE &&
           sealed.memLimit >= crypto_pwhash_MEMLIMIT_MIN &&
           sealed.memLimit <= SigningKey::kCostFactor * crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

// The key that seals as `sealed` says under `password`; false when it could not be derived.
bool sealingKey(const SealedKey& sealed, std::string_view password, unsigned char* key) {
    if (!sodiumReady())
        return false;
    // Without a password the key is only a hash of the salt, which the sealed key itself carries;
    // `password` is ignored.
    if (sealed.kdf == SealedKey::kNoPassword)
        return crypto_generichash(key, kSealingKeySize, bytes(sealed.salt), sealed.salt.size(),
                                  nullptr, 0) == 0;
    return crypto_pwhash(key, kSealingKeySize, password.data(), password.size(),
                         bytes(sealed.salt), sealed.opsLimit, static_cast<size_t>(sealed.memLimit),
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

// Seals `seed` by `key` into `sealed` (its derivation already set) under a new nonce.
std::string sealedSeed(SealedKey sealed, const unsigned char* key, const unsigned char* seed) {
    // derive reaches the same sealing key each time for one user and password, so the random nonce
    // is what makes each box differ.
    sealed.nonce.assign(SealedKey::kNonceSize, '\0');
    randombytes_buf(sealed.nonce.data(), sealed.nonce.size());
    sealed.box.assign(SealedKey::kBoxSize, '\0');
    crypto_secretbox_easy(bytes(sealed.box), seed, kSeedSize, bytes(sealed.nonce), key);
    return sealed.encode();
}

// The seed of a derived key: from the key that seals it, which only its password gives.
void derivedSeed(const unsigned char* key, unsigned char* seed) {
    // The sealing key is the hash's key and the purpose text its message, so the seed is
    // repeatable yet differs from the key that seals it. The state holds key material, hence the
    // wipe.
    crypto_generichash_state state;
    crypto_generichash_init(&state, key, kSealingKeySize, kSeedSize);
    crypto_generichash_update(&state, bytes(kSeedPurpose), kSeedPurpose.size());
    crypto_generichash_final(&state, seed, kSeedSize);
    sodium_memzero(&state, sizeof state);
}

}  // namespace

void SigningKey::FreeSecret::operator()(unsigned char* secret) const {
    sodium_free(secret);
}

SigningKey::SigningKey() = default;
SigningKey::~SigningKey() = default;

std::optional<SigningKey> SigningKey::fromSeed(const unsigned char* seed) {
    if (!sodiumReady())
        return std::nullopt;
    SigningKey key;
    auto* secret = static_cast<unsigned char*>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
    if (!secret)
        throw std::bad_alloc();
    // Owned from here on, so the failure return below still frees it through FreeSecret.
    key.secret_.reset(secret);
    key.public_.assign(kPublicKeySize, '\0');
    if (crypto_sign_seed_keypair(bytes(key.public_), secret, seed) != 0)
        return std::nullopt;
    return key;
}

SigningKey SigningKey::generate() {
    Wiped<kSeedSize> seed;
    // The return type has no room for failure, so each one is thrown as bad_alloc.
    if (!sodiumReady())
        throw std::bad_alloc();
    randombytes_buf(seed.data(), kSeedSize);
    std::optional<SigningKey> key = fromSeed(seed.data());
    if (!key)
        throw std::bad_alloc();
    return std::move(*key);
}

std::optional<SigningKey> SigningKey::derive(uint64_t bookStamp, int64_t userId,
                                             std::string_view password, std::string& sealed) {
    // The derivation runs once and its key serves twice, to make the seed and to seal it. `sealed`
    // is written only on success, and carries bookSalt's salt so that unseal can repeat the
    // derivation.
    const SealedKey how = derivation(password, bookSalt(bookStamp, userId));
    Wiped<kSealingKeySize> key;
    if (!sealingKey(how, password, key.data()))
        return std::nullopt;
    Wiped<kSeedSize> seed;
    derivedSeed(key.data(), seed.data());
    std::optional<SigningKey> made = fromSeed(seed.data());
    if (made)
        sealed = sealedSeed(how, key.data(), seed.data());
    return made;
}

std::string SigningKey::derivedPublicKey(uint64_t bookStamp, int64_t userId) {
    std::string sealed;
    // The empty password skips Argon2id, so this costs a few hashes; the sealed copy is dropped.
    const std::optional<SigningKey> key = derive(bookStamp, userId, {}, sealed);
    return key ? key->publicKey() : std::string();
}

std::optional<SigningKey> SigningKey::unseal(std::string_view sealed, std::string_view password,
                                             std::string_view publicKey) {
    const std::optional<SealedKey> how = SealedKey::decode(sealed);
    // A password given for a key sealed without one is refused here, since sealingKey would ignore
    // it and the box would open.
    if (!how || (how->kdf == SealedKey::kNoPassword && !password.empty()) || !costAllowed(*how))
        return std::nullopt;
    Wiped<kSealingKeySize> key;
    if (!sealingKey(*how, password, key.data()))
        return std::nullopt;
    Wiped<kSeedSize> seed;
    // Secretbox checks its tag before decrypting, so a wrong password or an altered box fails here
    // instead of yielding a wrong seed.
    if (crypto_secretbox_open_easy(seed.data(), bytes(how->box), how->box.size(),
                                   bytes(how->nonce), key.data()) != 0)
        return std::nullopt;
    std::optional<SigningKey> opened = fromSeed(seed.data());
    // fromSeed computed this public half from the seed, so a sound box holding another user's key
    // is refused too.
    if (!opened || opened->publicKey() != publicKey)
        return std::nullopt;
    return opened;
}

std::string SigningKey::seal(std::string_view password) const {
    std::string salt(SealedKey::kSaltSize, '\0');
    randombytes_buf(salt.data(), salt.size());
    const SealedKey how = derivation(password, std::move(salt));
    Wiped<kSealingKeySize> key;
    if (!sealingKey(how, password, key.data()))
        return {};
    Wiped<kSeedSize> seed;
    // The seed is recovered from the secret key, so sealing under a new password leaves the key
    // pair and its public half as they were.
    crypto_sign_ed25519_sk_to_seed(seed.data(), secret_.get());
    return sealedSeed(how, key.data(), seed.data());
}

void SigningKey::useFastDerivation(bool fast) {
    // Affects derive as well as seal: other limits give another sealing key, so the same non-empty
    // password yields a different key pair when the flag changes.
    fastDerivation = fast;
}

SignatureStream::SignatureStream() {
    sodiumReady();
    crypto_sign_init(&state_);
}

SignatureStream::~SignatureStream() {
    sodium_memzero(&state_, sizeof state_);
}

void SignatureStream::add(std::string_view bytes) {
    crypto_sign_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size());
}

std::string SignatureStream::sign(const SigningKey& key) {
    std::string signature(SigningKey::kSignatureSize, '\0');
    // The null pointer declines the signature's length, which is fixed at kSignatureSize.
    crypto_sign_final_create(&state_, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             key.secret_.get());
    return signature;
}

bool SignatureStream::verify(std::string_view signature, std::string_view publicKey) {
    // libsodium takes bare pointers and reads 64 and 32 bytes from them, so both sizes must be
    // checked before the call; a wrong size is simply a failed check.
    return signature.size() == SigningKey::kSignatureSize &&
           publicKey.size() == SigningKey::kPublicKeySize &&
           crypto_sign_final_verify(&state_, reinterpret_cast<const unsigned char*>(signature.data()),
                                    reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

}  // namespace moxel
