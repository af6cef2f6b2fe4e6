/*
 * Moves an entry's own values between the object and a Block, and encodes typed values as the byte
 * strings that a Block's fields hold. read() takes id, status, writers, parent and access from
 * composed content, while write() and writeHeader() fill a Block that is to become a version.
 * Parent, access and writers that can't be derived from the versions live in rare_. The fixed-size
 * getters answer zero for a field that is missing or has another length, so callers can't tell
 * those cases from a stored zero.
 */
#include <optional>

#include "format/Bytes.h"
#include "store/Storage.h"

namespace moxel {

using Block = Storage::Block;

void Storage::Entry::read(const Block& block) {
    id_ = block.entryId();
    status_ = block.status();
    // Without versions the block stands for both creation and last change; otherwise creation
    // comes from the version with the lowest key.
    Writers read{block.stamp(), block.userId(), block.stamp(), block.userId()};
    if (!versions_.empty()) {
        const auto& first = *versions_.begin()->second;
        read.createdStamp = first.stamp();
        read.createdBy = first.userId();
    }
    // A stored entry read from its own content holds nothing: its versions give the same.
    writersDerived_ = derivedWriters() == read;
    // Values are also held when derivedWriters() gives nothing: no versions yet, or eight revoked
    // ones at the end before it meets the last full version.
    const Writers held = writersDerived_ ? Writers{} : read;
    const int64_t parentId = getInt64(block, Field::kParent);
    EntryAccessMap access = getAccessMap(block);
    // Once rare_ holds something the edit must run even if all three values are empty, or those of
    // an earlier read() would remain.
    if (rare_.empty() && held.empty() && parentId == 0 && access.empty())
        return;
    rare_.edit([&](Rare& rare) {
        rare.writers = held;
        rare.parentId = parentId;
        rare.access = std::move(access);
    });
}

// Changes the entry alone: write() carries the value into a Block, and the next read() replaces
// it.
void Storage::Entry::setParentId(int64_t parentId) {
    rare_.put(&Rare::parentId, parentId);
}

void Storage::Entry::setAccess(EntryAccessMap access) {
    rare_.put(&Rare::access, std::move(access));
}

// Replaces the two user ids and keeps both stamps as writers() gives them now.
void Storage::Entry::assumeWriters(int64_t userId, int64_t createdBy) {
    Writers assumed = writers();
    assumed.userId = userId;
    assumed.createdBy = createdBy;
    holdWriters(assumed);
}

// With the flag cleared, addVersion() skips its before-and-after comparison, so the held values
// outlast new versions until read() decides again.
void Storage::Entry::holdWriters(const Writers& held) {
    writersDerived_ = false;
    rare_.put(&Rare::writers, held);
}

void Storage::Entry::write(Block& block) const {
    block.setEntryId(id_);
    block.setEntryType(typeCode());
    setInt64(block, Field::kParent, parentId());
    EntryAccessMap stored;
    // The administrator's row is left out of each stored map, and the administrator's own entry
    // stores an empty one.
    if (id_ != FixedId::kAdministrator) {
        stored = access();
        stored.erase(FixedId::kAdministrator);
    }
    setAccessMap(block, stored);
}

// Composition recognises a header version by this mark; parent and access are not written here.
void Storage::Entry::writeHeader(Block& block) const {
    block.setEntryId(id_);
    block.setEntryType(typeCode());
    block.setMark(Mark::kHeader);
}

std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> Storage::Entry::references(
    uint32_t) const {
    return {};
}

EntryTypeCode Storage::Entry::typeCode() const {
    return versions_.empty() ? 0 : versions_.begin()->second->entryType();
}

// --- typed field access ---

namespace {

// The view points into the block, so it must not outlive the block or a change to that field.
std::optional<std::string_view> findField(const Block& b, int32_t id) {
    auto it = b.fields.find(id);
    if (it == b.fields.end()) return std::nullopt;
    return it->second;
}

// Treating a wrong length as missing lets the callers decode at fixed offsets without further
// bounds checks.
std::optional<std::string_view> findSized(const Block& b, int32_t id, size_t size) {
    auto v = findField(b, id);
    return v && v->size() == size ? v : std::nullopt;
}

}  // namespace

std::string Storage::Entry::getField(const Block& b, int32_t id) {
    auto v = findField(b, id);
    return v ? std::string(*v) : std::string();
}

void Storage::Entry::setField(Block& b, int32_t id, std::string_view value) {
    b.fields.set(id, value);
}

int64_t Storage::Entry::getInt64(const Block& b, int32_t id) {
    auto v = findSized(b, id, 8);
    return v ? getI64(v->data()) : 0;
}

// Zero is stored as a field too, so in a later version it overrides an older value, which an
// absent field would not.
void Storage::Entry::setInt64(Block& b, int32_t id, int64_t value) {
    std::string s;
    putI64(s, value);
    b.fields[id] = std::move(s);
}

int32_t Storage::Entry::getInt32(const Block& b, int32_t id) {
    auto v = findSized(b, id, 4);
    return v ? getI32(v->data()) : 0;
}

void Storage::Entry::setInt32(Block& b, int32_t id, int32_t value) {
    std::string s;
    putI32(s, value);
    b.fields[id] = std::move(s);
}

double Storage::Entry::getDouble(const Block& b, int32_t id) {
    auto v = findSized(b, id, 8);
    // The qualifier is needed because the member of the same name hides the namespace's decoder.
    return v ? moxel::getDouble(v->data()) : 0.0;
}

void Storage::Entry::setDouble(Block& b, int32_t id, double value) {
    std::string s;
    putDouble(s, value);
    b.fields[id] = std::move(s);
}

std::array<uint8_t, 8> Storage::Entry::getRaw8(const Block& b, int32_t id) {
    std::array<uint8_t, 8> raw{};
    if (auto v = findSized(b, id, 8)) {
        for (size_t i = 0; i < 8; ++i) raw[i] = static_cast<uint8_t>((*v)[i]);
    }
    return raw;
}

void Storage::Entry::setRaw8(Block& b, int32_t id, const std::array<uint8_t, 8>& value) {
    b.fields.set(id, std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
}

// The first value sits at byte 0 and the second at byte 4, the order in which setPair() appends
// them.
std::pair<int32_t, int32_t> Storage::Entry::getPair(const Block& b, int32_t id) {
    auto v = findSized(b, id, 8);
    if (!v) return {0, 0};
    return {getI32(v->data()), getI32(v->data() + 4)};
}

void Storage::Entry::setPair(Block& b, int32_t id, std::pair<int32_t, int32_t> value) {
    std::string s;
    putI32(s, value.first);
    putI32(s, value.second);
    b.fields[id] = std::move(s);
}

DayTime Storage::Entry::getDate(const Block& b, int32_t id) {
    auto v = findSized(b, id, 8);
    if (!v) return DayTime(0, 0);
    return DayTime(getI32(v->data()), getU32(v->data() + 4));
}

void Storage::Entry::setDate(Block& b, int32_t id, const DayTime& value) {
    std::string s;
    putI32(s, value.days);
    putU32(s, value.ms);
    b.fields[id] = std::move(s);
}

std::vector<int64_t> Storage::Entry::getIdList(const Block& b, int32_t id) {
    std::vector<int64_t> ids;
    if (auto v = findField(b, id)) {
        ids.reserve(v->size() / 8);
        // A trailing partial id is ignored: 20 bytes give the ids at 0 and 8, and the loop stops
        // at 16 because 24 exceeds 20.
        for (size_t i = 0; i + 8 <= v->size(); i += 8) ids.push_back(getI64(v->data() + i));
    }
    return ids;
}

void Storage::Entry::setIdList(Block& b, int32_t id, const std::vector<int64_t>& ids) {
    std::string s;
    s.reserve(ids.size() * 8);
    for (int64_t v : ids) putI64(s, v);
    b.fields[id] = std::move(s);
}

// Reading stops at the first length or text that doesn't fit, and the strings before it are kept.
std::vector<std::string> Storage::Entry::getStringList(const Block& b, int32_t id) {
    std::vector<std::string> list;
    auto v = findField(b, id);
    if (!v) return list;
    // Each length is checked against what remains, so a bogus length never reserves memory.
    ByteReader in(*v);
    uint32_t length = 0;
    std::string_view text;
    while (in.readU32(length) && in.take(length, text)) list.emplace_back(text);
    return list;
}

// Each text follows its own 4-byte length, so empty strings survive: "ab" and "" take 4 + 2 + 4 =
// 10 bytes.
void Storage::Entry::setStringList(Block& b, int32_t id, const std::vector<std::string>& list) {
    std::string s;
    for (const auto& text : list) {
        putU32(s, static_cast<uint32_t>(text.size()));
        s.append(text);
    }
    b.fields[id] = std::move(s);
}

EntryAccessMap Storage::Entry::getAccessMap(const Block& b) {
    EntryAccessMap map;
    auto v = findField(b, Field::kAccess);
    if (!v) return map;
    // A row is 16 bytes, the user id and then 8 access bytes; a shorter remainder is ignored.
    for (size_t i = 0; i + 16 <= v->size(); i += 16) {
        AccessRow row{};
        for (size_t k = 0; k < 8; ++k) row[k] = static_cast<uint8_t>((*v)[i + 8 + k]);
        map.emplace(getI64(v->data() + i), row);  // the first row of a repeated user id wins
    }
    return map;
}

// getAccessMap() steps by 16 bytes, so a row must stay 8 bytes long. An empty map still sets the
// field, to an empty string.
void Storage::Entry::setAccessMap(Block& b, const EntryAccessMap& map) {
    std::string s;
    s.reserve(map.size() * 16);
    for (const auto& [user, row] : map) {
        putI64(s, user);
        s.append(reinterpret_cast<const char*>(row.data()), row.size());
    }
    b.fields[Field::kAccess] = std::move(s);
}

}  // namespace moxel
