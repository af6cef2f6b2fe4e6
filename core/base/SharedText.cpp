#include "base/SharedText.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <ostream>
#include <shared_mutex>
#include <stdexcept>
#include <vector>

namespace moxel {

// The pool: records by hash in 64 shards, so that threads decoding a book at once rarely wait
// on each other. Each shard is an open-addressing table with linear probing over record
// pointers; the hash kept in each record spares texts a second hashing when the table grows.
class SharedText::Shard {
  public:
    std::shared_mutex mutex;  // shared to find a text; alone to add or take one out

    Record* find(std::string_view text, uint32_t hash) const {
        if (slots_.empty())
            return nullptr;
        for (size_t i = hash & mask(); slots_[i]; i = (i + 1) & mask()) {
            Record* r = slots_[i];
            if (r->hash == hash && r->text() == text)
                return r;
        }
        return nullptr;
    }

    void add(Record* record) {
        if ((used_ + 1) * 4 > slots_.size() * 3)
            resize(slots_.empty() ? kSmallest : slots_.size() * 2);
        place(record);
        ++used_;
    }

    // Backward-shift deletion: each later record of the run moves up when its home slot allows,
    // so no search ever stops early at a hole.
    void erase(Record* record) {
        size_t hole = record->hash & mask();
        while (slots_[hole] != record)
            hole = (hole + 1) & mask();
        for (size_t next = (hole + 1) & mask(); slots_[next]; next = (next + 1) & mask()) {
            size_t home = slots_[next]->hash & mask();
            // Left where it is while its home lies after the hole, up to where it stands.
            if (((next - home) & mask()) < ((next - hole) & mask()))
                continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = nullptr;
        --used_;
        // A book closed gives its slots back; growing again at 3/4 keeps this from thrashing.
        if (slots_.size() > kSmallest && used_ * 8 < slots_.size())
            resize(slots_.size() / 2);
    }

    size_t size() const { return used_; }

  private:
    static constexpr size_t kSmallest = 16;

    size_t mask() const { return slots_.size() - 1; }

    void place(Record* record) {
        const uint32_t hash = record->hash;
        size_t i = hash & mask();
        while (slots_[i])
            i = (i + 1) & mask();
        slots_[i] = record;
    }

    void resize(size_t count) {
        std::vector<Record*> old(count, nullptr);
        old.swap(slots_);
        for (Record* r : old)
            if (r)
                place(r);
    }

    std::vector<Record*> slots_;  // a power of two in size, or empty
    size_t used_ = 0;
};

namespace {

constexpr size_t kShardBits = 6;

struct alignas(64) PaddedShard {
    SharedText::Shard shard;
};

// Never destroyed, so a value dropped by another object's destructor at exit still finds it.
PaddedShard* shards() {
    static PaddedShard* all = new PaddedShard[size_t{1} << kShardBits];
    return all;
}

// The top bits pick the shard; a table's slot comes from the low bits.
SharedText::Shard& shardOf(uint32_t hash) {
    return shards()[hash >> (32 - kShardBits)].shard;
}

}  // namespace

SharedText::Record* SharedText::intern(std::string_view text) {
    if (text.empty())
        return nullptr;
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(text));
    Shard& shard = shardOf(hash);
    // Counted under the lock, so that a release taking the last reference cannot free it. The
    // threads of a load find the same texts at once, so finding does not exclude them.
    {
        std::shared_lock lock(shard.mutex);
        if (Record* found = shard.find(text, hash)) {
            found->refs.fetch_add(1, std::memory_order_relaxed);
            return found;
        }
    }
    std::lock_guard lock(shard.mutex);
    if (Record* found = shard.find(text, hash)) {  // added meanwhile
        found->refs.fetch_add(1, std::memory_order_relaxed);
        return found;
    }
    // A length is 32 bits, as in the file; a longer text could not have come from one.
    if (text.size() > std::numeric_limits<uint32_t>::max() - sizeof(Record) - 1)
        throw std::length_error("SharedText: text too long");
    void* memory = ::operator new(sizeof(Record) + text.size() + 1);
    auto* record = new (memory) Record{{1}, hash, static_cast<uint32_t>(text.size())};
    char* bytes = static_cast<char*>(memory) + sizeof(Record);
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    try {
        shard.add(record);
    } catch (...) {
        destroy(record);
        throw;
    }
    return record;
}

void SharedText::release(Record* record) noexcept {
    // While other holders remain, no lock: none of them can be the one to free it.
    uint32_t refs = record->refs.load(std::memory_order_relaxed);
    while (refs > 1) {
        if (record->refs.compare_exchange_weak(refs, refs - 1, std::memory_order_release,
                                               std::memory_order_relaxed))
            return;
    }
    // Perhaps the last holder: an intern may find the record meanwhile, so decide under the lock.
    Shard& shard = shardOf(record->hash);
    {
        std::lock_guard lock(shard.mutex);
        if (record->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        shard.erase(record);
    }
    destroy(record);
}

void SharedText::destroy(Record* record) noexcept {
    record->~Record();
    ::operator delete(record);
}

size_t SharedText::pooledTexts() {
    size_t count = 0;
    for (size_t i = 0; i < (size_t{1} << kShardBits); ++i) {
        Shard& shard = shards()[i].shard;
        std::shared_lock lock(shard.mutex);
        count += shard.size();
    }
    return count;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) {
    return out << text.view();
}

}  // namespace moxel
