/*
 * Decodes a file of the older format into maps of records keyed by id. read() takes two fixed
 * blocks from the uncompressed head, inflates the rest and hands it to readRecords(), which walks
 * the records back to back and passes each to keepRecord(); that picks the map by type, and keep()
 * checks and decodes the payload. Once all records are in, filters and tags are also grouped by
 * owner, which is what filtersOf() and tagsOf() look up. Texts stay in UTF-16 until text()
 * converts the one asked for.
 */
#include "LegacyFile.h"

#include <algorithm>

#include "Bytes.h"
#include "ZlibStream.h"

namespace moxel::format {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Picks the shortest form that fits, six bits to each trailing byte: U+20AC takes three bytes, E2
// 82 AC. Surrogates are not checked here; utf16ToUtf8 has replaced or joined them before the call.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads `size` bytes at `offset`; fewer when the stream ends first (the rest stay zero).
std::string readAt(std::istream& in, uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    // An earlier read that hit the end leaves error flags set, and with those a seek or read would
    // do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (in) in.read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

// Any block with kOffset, kSize and a layout() can be decoded this way; the field offsets in
// layout() count from the start of the block, not of the file.
template <class HeaderBlock>
void decodeAt(std::istream& in, HeaderBlock& block) {
    const std::string bytes = readAt(in, HeaderBlock::kOffset, HeaderBlock::kSize);
    LayoutReader reader(bytes);
    block.layout(reader);
}

// Shared empty lists, so that filtersOf and tagsOf can return a reference even for an owner that
// has none.
const std::vector<TFilter> kNoFilters;
const std::vector<TTag> kNoTags;

// Where a record error lies: the offsets of records count in the inflated body.
std::string recordAt(uint64_t offset) {
    return "the record at byte " + byteCount(offset) + " of the inflated body";
}

Status shortPayload(uint64_t offset, const LegacyRecordHeader& header, size_t needed) {
    return Status::damaged(recordAt(offset) + " of type " + std::to_string(header.type) +
                               " holds " + byteCount(header.payloadSize) +
                               " bytes, shorter than its type's " + byteCount(needed),
                           offset);
}

}  // namespace

bool isLegacyFile(std::istream& in) {
    in.clear();
    in.seekg(0, std::ios::beg);
    FileHeader header;
    const bool legacy = FileHeader::decode(in, FileVersion::kLegacy, header).ok() &&
                        header.version == FileVersion::kLegacy;
    // Rewound on failure too, since a file too short for the header would otherwise leave the
    // stream in a failed state for the next reader.
    in.clear();
    in.seekg(0, std::ios::beg);
    return legacy;
}

std::string utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // The bounds test comes before the look at the next unit, so a high surrogate at the very
        // end is treated as unpaired.
        if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            // Only this one unit is used up, so the next is judged by itself: D83D 0041 becomes
            // U+FFFD followed by "A".
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// Empties the records, the sets of ids seen and the owner lists together; an id left behind in a
// set would make the next read drop its record as a duplicate. The properties and texts blocks are
// not touched, so a read that fails in the body has already replaced them.
void LegacyFile::clear() {
    textRecords.clear();
    currencies.clear();
    accounts.clear();
    accountGroups.clear();
    categories.clear();
    exchangeRates.clear();
    budgets.clear();
    filters.clear();
    loans.clear();
    events.clear();
    tags.clear();
    users.clear();
    sortOrders.clear();
    transactions.clear();
    scheduledTransactions.clear();
    splits.clear();
    scheduledEvents.clear();
    for (auto& ids : idsByMap_) ids.clear();
    filtersByOwner_.clear();
    tagsByOwner_.clear();
}

Status LegacyFile::read(std::istream& in) {
    clear();
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // Past this check both header blocks lie inside the file, as they end at bytes 224 and 592,
    // before 1024. A position of -1, which tellg gives on failure, is reported as size 0.
    if (end < static_cast<std::streamoff>(kBodyOffset)) {
        const uint64_t size = static_cast<uint64_t>(std::max<std::streamoff>(end, 0));
        return Status::damaged("the file ends at byte " + byteCount(size) +
                                   ", before its body at byte " + byteCount(kBodyOffset),
                               size);
    }
    decodeAt(in, properties);
    decodeAt(in, texts);

    in.clear();
    in.seekg(static_cast<std::streamoff>(kBodyOffset), std::ios::beg);
    std::string body;
    if (Status s = inflateBody(in, body, kMaxBodySize); !s.ok()) return s;
    return readRecords(body);
}

// Replaces what the object held rather than adding to it. A failure at any record clears those
// already kept, so a caller never sees part of a body.
Status LegacyFile::readRecords(std::string_view body) {
    clear();
    ByteReader in(body);
    while (!in.atEnd()) {
        // Taken before the header is consumed, so that errors point to the start of the record and
        // not to its payload.
        const uint64_t offset = in.position();
        std::string_view bytes;
        if (!in.take(LegacyRecordHeader::kSize, bytes)) {
            clear();
            return Status::damaged("the record header at byte " + byteCount(offset) +
                                       " of the inflated body is cut short by its end",
                                   offset);
        }
        LegacyRecordHeader header;
        LayoutReader reader(bytes);
        header.layout(reader);
        std::string_view payload;
        // The payload is taken by the length in the header, whatever the type, which keeps the
        // walk aligned on the next record even when this one is skipped.
        if (!in.take(header.payloadSize, payload)) {
            clear();
            return Status::damaged(recordAt(offset) + " runs past the end of the body with " +
                                       byteCount(header.payloadSize) + " bytes of payload",
                                   offset);
        }
        if (Status status = keepRecord(header, payload, offset); !status.ok()) {
            clear();
            return status;
        }
    }
    // Indexed once all are in, so that each owner's list is in ascending id order.
    for (const auto& [id, filter] : filters) {
        // The lists hold copies, so a later change to the public filters map doesn't show in
        // filtersOf(). Owner 0 means no owner and gets no list.
        if (filter.ownerId != 0) filtersByOwner_[filter.ownerId].push_back(filter);
    }
    for (const auto& [id, tag] : tags) {
        if (tag.ownerId != 0) tagsByOwner_[tag.ownerId].push_back(tag);
    }
    return {};
}

// Decodes one fixed-layout record into its map. Record supplies kPayloadSize, the least payload
// accepted, and kMap, which selects the set of ids seen.
template <class Record>
Status LegacyFile::keep(std::map<uint64_t, Record>& into, const LegacyRecordHeader& header,
                        std::string_view payload, uint64_t offset) {
    // Checked before the duplicate test, so a short record fails the read even if its id is
    // already known. Bytes beyond the layout are ignored.
    if (payload.size() < Record::kPayloadSize) {
        return shortPayload(offset, header, Record::kPayloadSize);
    }
    // The first record with an id wins; later ones are dropped without an error.
    if (!idsByMap_[Record::kMap].insert(header.id).second) return {};
    Record record;
    record.header = header;
    LayoutReader reader(payload.substr(0, Record::kPayloadSize));
    record.layout(reader);
    into.emplace(header.id, record);
    return {};
}

Status LegacyFile::keepRecord(const LegacyRecordHeader& header, std::string_view payload,
                              uint64_t offset) {
    switch (header.type) {
        case RecordType::kMarker:
            return {};
        case RecordType::kHeaderBlocks:
            // Nothing is kept from this record, but one shorter than 272 bytes still marks the
            // file as damaged.
            if (payload.size() < kHeaderBlocksRecordSize) {
                return shortPayload(offset, header, kHeaderBlocksRecordSize);
            }
            return {};
        case RecordType::kText: {
            // The length counts units of two bytes, so 5 units need at least 10 bytes of payload.
            // Doubling in 64 bits keeps a huge length from wrapping to a small one and passing the
            // test.
            if (uint64_t{header.textLength} * 2 > payload.size()) {
                return Status::damaged("the text of " + recordAt(offset) + ", " +
                                           byteCount(header.textLength) +
                                           " UTF-16 units, is longer than its record",
                                       offset);
            }
            if (!idsByMap_[kMapTexts].insert(header.id).second) return {};
            std::u16string text(header.textLength, u'\0');
            for (size_t i = 0; i < text.size(); ++i) {
                // Units are stored as found, broken surrogates included; those are replaced only
                // when text() converts.
                text[i] = static_cast<char16_t>(getU16(payload.data() + 2 * i));
            }
            textRecords.emplace(header.id, std::move(text));
            return {};
        }
        case TCurrency::kType: return keep(currencies, header, payload, offset);
        case TAccount::kType: return keep(accounts, header, payload, offset);
        case TAccGroup::kType: return keep(accountGroups, header, payload, offset);
        case TCategory::kType: return keep(categories, header, payload, offset);
        case TExRate::kType: return keep(exchangeRates, header, payload, offset);
        case TBudget::kType: return keep(budgets, header, payload, offset);
        case TLoan::kType: return keep(loans, header, payload, offset);
        case TEvent::kType: return keep(events, header, payload, offset);
        case TUser::kType: return keep(users, header, payload, offset);
        case TSortOrder::kType: return keep(sortOrders, header, payload, offset);
        case TTransaction::kType: return keep(transactions, header, payload, offset);
        case TScheduledTransaction::kType:
            return keep(scheduledTransactions, header, payload, offset);
        case TSplit::kType: return keep(splits, header, payload, offset);
        case TScheduledEvent::kType: return keep(scheduledEvents, header, payload, offset);
        case TFilter::kType: return keep(filters, header, payload, offset);
        case TTag::kType: return keep(tags, header, payload, offset);
        default:
            // A type this program does not know: its payload was stepped over whole.
            return {};
    }
}

// A missing text and an empty one look the same to the caller.
std::string LegacyFile::text(uint64_t id) const {
    if (id == 0) return {};
    auto it = textRecords.find(id);
    return it == textRecords.end() ? std::string() : utf16ToUtf8(it->second);
}

// The reference points into this object, or to the shared empty list, so it must not be used after
// another read has cleared the owner lists.
const std::vector<TFilter>& LegacyFile::filtersOf(uint64_t ownerId) const {
    auto it = filtersByOwner_.find(ownerId);
    return it == filtersByOwner_.end() ? kNoFilters : it->second;
}

const std::vector<TTag>& LegacyFile::tagsOf(uint64_t ownerId) const {
    auto it = tagsByOwner_.find(ownerId);
    return it == tagsByOwner_.end() ? kNoTags : it->second;
}

}  // namespace moxel::format
