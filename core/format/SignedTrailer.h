#pragma once

// What a copy of a book appends to the parts (sync-changes files) and the full copies ("main")
// that it writes for the other copies, after the zlib stream, where readers that know nothing of
// it never look:
//
//   signed  := file trailer
//   trailer := magic[8]="MXSIGNED" signer:i64 signature[64]          (little-endian)
//
// signer is the id of the logged-in user who wrote the file; signature is Ed25519ph (libsodium's
// crypto_sign_final_create) by that user's signing key over every byte of the file before the
// trailer, then its magic and signer. A file without it, or whose signature the reading book
// cannot check by the key it holds for the signer, is unsigned there.
// Retired: magic "MXKEYSUM" followed by a 32-byte HMAC-SHA-256 by a key every copy of the book
// shared (40 bytes); a file ending in it reads as unsigned.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace moxel::format {

struct SignedTrailer {
    static constexpr std::string_view kMagic{"MXSIGNED", 8};
    static constexpr size_t kSignerAt = 8;
    static constexpr size_t kSignatureAt = 16;
    static constexpr size_t kSignatureSize = 64;
    static constexpr size_t kSize = kSignatureAt + kSignatureSize;

    int64_t signer = 0;
    std::string signature;  // kSignatureSize bytes

    // The magic and the signer: what the signature covers after the file's own bytes.
    std::string signedTail() const {
        std::string tail(kMagic);
        putI64(tail, signer);
        return tail;
    }
    std::string encode() const { return signedTail() + signature; }
    // Nothing unless `bytes` are kSize bytes that begin with the magic.
    static std::optional<SignedTrailer> decode(std::string_view bytes) {
        if (bytes.size() != kSize || !bytes.starts_with(kMagic))
            return std::nullopt;
        SignedTrailer trailer;
        trailer.signer = getI64(bytes.data() + kSignerAt);
        trailer.signature = std::string(bytes.substr(kSignatureAt, kSignatureSize));
        return trailer;
    }
};

}  // namespace moxel::format
