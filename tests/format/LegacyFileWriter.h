#pragma once

// Writes database files of the older format (version 440) for the tests. The program only reads
// them; the layouts come from the reader's own headers, so both sides share one set of offsets.

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "format/Bytes.h"
#include "format/LegacyFile.h"
#include "format/ZlibStream.h"

namespace moxel::format {

// Encodes fields at their offsets into a byte range of fixed size.
class LayoutWriter {
  public:
    explicit LayoutWriter(std::string& bytes) : bytes_(bytes) {}

    template <class T>
    void operator()(size_t offset, const T& field) {
        if constexpr (std::is_integral_v<T>) {
            auto v = static_cast<uint64_t>(field);
            for (size_t i = 0; i < sizeof(T); ++i) {
                bytes_.at(offset + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
            }
        } else if constexpr (std::is_same_v<T, float>) {
            (*this)(offset, std::bit_cast<uint32_t>(field));
        } else if constexpr (std::is_same_v<T, double>) {
            (*this)(offset, std::bit_cast<uint64_t>(field));
        } else {
            for (size_t i = 0; i < field.size(); ++i) {
                (*this)(offset + i * sizeof(field[0]), field[i]);
            }
        }
    }

  private:
    std::string& bytes_;
};

template <class Block>
std::string encodeLayout(Block block, size_t size) {
    std::string bytes(size, '\0');
    LayoutWriter writer(bytes);
    block.layout(writer);
    return bytes;
}

class LegacyFileWriter {
  public:
    static constexpr uint64_t kFirstTextId = 7'000'001;

    LegacyFileProperties properties;
    LegacyFileTexts texts;

    // Appends a text record of these UTF-16 units; its id.
    uint64_t text(std::u16string_view units) {
        const uint64_t id = nextTextId_++;
        LegacyRecordHeader header;
        header.id = id;
        header.type = RecordType::kText;
        header.textLength = static_cast<uint32_t>(units.size());
        header.payloadSize = static_cast<uint32_t>(units.size() * 2);
        std::string payload;
        for (char16_t u : units) putU16(payload, static_cast<uint16_t>(u));
        raw(header, payload);
        return id;
    }
    // ASCII and Latin-1 texts, one unit per byte.
    uint64_t text(std::string_view latin1) {
        std::u16string units;
        for (char c : latin1) units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
        return text(units);
    }

    // Appends a data record; type and payload size come from its class.
    template <class Record>
    void add(Record record) {
        record.header.type = Record::kType;
        record.header.payloadSize = static_cast<uint32_t>(Record::kPayloadSize);
        raw(record.header, encodeLayout(record, Record::kPayloadSize));
    }

    // Appends a header and whatever payload, as it stands (payloadSize is the caller's).
    void raw(LegacyRecordHeader header, std::string_view payload) {
        body_ += encodeLayout(header, LegacyRecordHeader::kSize);
        body_.append(payload);
    }
    void rawBytes(std::string_view bytes) { body_.append(bytes); }

    const std::string& body() const { return body_; }

    // The whole file: common header, the two blocks, the deflated record stream at 1024.
    std::string file() const { return fileWithBody(deflated(body_)); }

    std::string fileWithBody(const std::string& compressed) const {
        std::string file;
        putU32(file, static_cast<uint32_t>(kBodyOffset));
        putU32(file, FileVersion::kLegacy);
        file.append(FileHeader::kMagic);
        file.resize(kBodyOffset, '\0');
        file.replace(LegacyFileProperties::kOffset, LegacyFileProperties::kSize,
                     encodeLayout(properties, LegacyFileProperties::kSize));
        file.replace(LegacyFileTexts::kOffset, LegacyFileTexts::kSize,
                     encodeLayout(texts, LegacyFileTexts::kSize));
        return file + compressed;
    }

    static std::string deflated(const std::string& bytes) {
        std::ostringstream out;
        deflateStream(bytes, out);
        return out.str();
    }

  private:
    std::string body_;
    uint64_t nextTextId_ = kFirstTextId;
};

// A file of the older format holding one open account (id 300) of the given name.
inline std::string legacyBookWithAccount(std::string_view name) {
    LegacyFileWriter w;
    TAccount account;
    account.header.id = 300;
    account.nameText = w.text(name);
    account.open = 1;
    w.add(account);
    return w.file();
}

}  // namespace moxel::format
