#pragma once

// The keyed checksum that tells a file written by a copy of a book from one written by anybody
// else: HMAC-SHA-256 (libsodium) by the book's secret key, over bytes that may arrive a piece at
// a time, so that a file is read only once to check it.

#include <sodium.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace moxel {

class KeyedChecksum {
  public:
    static constexpr size_t kKeySize = 32;
    static constexpr size_t kSize = crypto_auth_hmacsha256_BYTES;

    explicit KeyedChecksum(std::string_view key);
    KeyedChecksum(const KeyedChecksum&) = delete;
    KeyedChecksum& operator=(const KeyedChecksum&) = delete;
    ~KeyedChecksum();

    void add(std::string_view bytes);
    // The checksum of everything added. REQUIRES: called once.
    std::string finish();

    // A new random key.
    static std::string newKey();
    // Whether two checksums (or keys) are equal, in a time that does not depend on where they
    // differ.
    static bool same(std::string_view a, std::string_view b);

  private:
    crypto_auth_hmacsha256_state state_;
};

}  // namespace moxel
