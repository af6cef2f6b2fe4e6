/*
 * Translates a currency between its in-memory form and the fields of a storage block. read and
 * write mirror each other field by field, and fromBytes and toBytes do so byte by byte, so a
 * change to one side needs the same change on the other or stored currencies read back wrongly.
 */
#include "accounts/Currency.h"

namespace moxel {

CurrencyOptions CurrencyOptions::fromBytes(const std::array<uint8_t, 8>& bytes) {
    CurrencyOptions o;
    // Flags accept any non-zero byte but are written back as 1, so a stored 5 becomes 1 after a
    // rewrite.
    o.rightAlign = bytes[0] != 0;
    o.decimals = bytes[1];
    o.favorite = bytes[2] != 0;
    o.notRemovable = bytes[3] != 0;
    o.type = bytes[4];
    return o;
}

std::array<uint8_t, 8> CurrencyOptions::toBytes() const {
    // Bytes 5 to 7 are reserved: written as zero, never read.
    return {static_cast<uint8_t>(rightAlign ? 1 : 0),
            decimals,
            static_cast<uint8_t>(favorite ? 1 : 0),
            static_cast<uint8_t>(notRemovable ? 1 : 0),
            type,
            0,
            0,
            0};
}

void Currency::read(const Storage::Block& block) {
    Entry::read(block);
    displayName = getField(block, Field::kName);
    code = getField(block, kCodeField);
    symbol = getField(block, kSymbolField);
    options = CurrencyOptions::fromBytes(getRaw8(block, kOptionsField));
}

void Currency::write(Storage::Block& block) const {
    Entry::write(block);
    setField(block, Field::kName, displayName);
    setField(block, kCodeField, code);
    setField(block, kSymbolField, symbol);
    setRaw8(block, kOptionsField, options.toBytes());
}

}  // namespace moxel
