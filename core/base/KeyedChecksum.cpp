/*
 * Runs one libsodium HMAC-SHA-256 state from the keying in the constructor through add to finish,
 * so how the bytes are split between calls does not change the result.
 */
#include "base/KeyedChecksum.h"

namespace moxel {

KeyedChecksum::KeyedChecksum(std::string_view key) {
    crypto_auth_hmacsha256_init(&state_, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
}

KeyedChecksum::~KeyedChecksum() {
    sodium_memzero(&state_, sizeof state_);
}

void KeyedChecksum::add(std::string_view bytes) {
    crypto_auth_hmacsha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
}

std::string KeyedChecksum::finish() {
    std::string mac(kSize, '\0');
    crypto_auth_hmacsha256_final(&state_, reinterpret_cast<unsigned char*>(mac.data()));
    return mac;
}

std::string KeyedChecksum::newKey() {
    // A local static runs sodium_init on the first call only, ahead of the random draw.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    std::string key(kKeySize, '\0');
    randombytes_buf(key.data(), key.size());
    return key;
}

bool KeyedChecksum::same(std::string_view a, std::string_view b) {
    // Sizes go first because sodium_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace moxel
