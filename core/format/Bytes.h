#pragma once

// Little-endian encoding, byte by byte, and a bounds-checked reader over a byte range.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace moxel {

inline void putU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Little-endian in place: the low `size` bytes of v at `at`.
inline void putAt(char* at, uint64_t v, size_t size) {
    for (size_t i = 0; i < size; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void putI32(std::string& out, int32_t v) { putU32(out, static_cast<uint32_t>(v)); }
inline void putI64(std::string& out, int64_t v) { putU64(out, static_cast<uint64_t>(v)); }

inline void putDouble(std::string& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putU64(out, bits);
}

inline uint16_t getU16(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t getU32(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline uint64_t getU64(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

inline int32_t getI32(const void* p) { return static_cast<int32_t>(getU32(p)); }
inline int64_t getI64(const void* p) { return static_cast<int64_t>(getU64(p)); }

inline double getDouble(const void* p) {
    uint64_t bits = getU64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Reads from a byte range it does not own. Every read checks what remains; a failed read leaves
// the position where it was and returns false.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }

    // A view of the next n bytes, consumed; empty optional-like result when fewer remain.
    bool take(size_t n, std::string_view& out) {
        if (n > remaining()) return false;
        out = data_.substr(pos_, n);
        pos_ += n;
        return true;
    }
    bool readU32(uint32_t& v) {
        std::string_view s;
        if (!take(4, s)) return false;
        v = getU32(s.data());
        return true;
    }
    bool readI64(int64_t& v) {
        std::string_view s;
        if (!take(8, s)) return false;
        v = getI64(s.data());
        return true;
    }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

}  // namespace moxel
