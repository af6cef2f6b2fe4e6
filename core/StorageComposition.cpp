// How an entry's versions compose into its current content, kept up to date as versions arrive.
//
// The rule: visit the versions in key order. A full version (status 0) starts the content afresh
// from the fields of the header version before it (mark 1) and its own fields, decides removal by
// its own mark (2: removed) and hides every earlier version except the header version. Any other
// version that is not revoked lays its fields over the content and gives it its header.
//
// So the content depends only on the last full version L, the header version before L and the
// versions after L. The entry keeps L's key and the composed Block; a version above all others is
// laid over the Block directly. For a version that lands among the versions after L, an index of
// those versions by field tells which one now wins each of its fields.

#include <set>

#include "Storage.h"

namespace moxel {

using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;

struct Storage::Entry::Tail {
    std::set<int64_t> keys;                        // the versions after L that are not revoked
    std::map<int32_t, std::set<int64_t>> writers;  // field id -> those of them that carry it

    void add(const Block& v) {
        if (v.mark == Mark::kRevoked) return;
        keys.insert(v.key);
        for (const auto& field : v.fields) writers[field.first].insert(v.key);
    }
    void remove(const Block& v) {
        if (v.mark == Mark::kRevoked) return;
        keys.erase(v.key);
        for (const auto& field : v.fields) {
            auto it = writers.find(field.first);
            if (it == writers.end()) continue;
            it->second.erase(v.key);
            if (it->second.empty()) writers.erase(it);
        }
    }
};

namespace {

const BlockPtr& emptyBlock() {
    static const BlockPtr empty = std::make_shared<const Block>();
    return empty;
}

bool isFull(const Block& v) { return v.status == Status::kFull; }

void overlay(Block& result, const Block& v) {
    for (const auto& [fid, value] : v.fields) result.fields[fid] = value;
    result.copyHeaderFrom(v);
}

}  // namespace

const BlockPtr& Storage::Entry::currentBlock() const {
    return composed_ ? composed_ : emptyBlock();
}

void Storage::Entry::addVersion(const BlockPtr& block) {
    auto it = versions.lower_bound(block->key);
    BlockPtr replaced;
    if (it != versions.end() && it->first == block->key) {
        if (it->second->stamp > block->stamp) return;
        replaced = std::move(it->second);
        it->second = block;
    } else {
        it = versions.emplace_hint(it, block->key, block);
    }
    if ((block->mark == Mark::kHeader && block->key != headerKey(block->entryId)) ||
        versions.begin()->second->entryId != block->entryId) {
        irregular_ = true;
    }
    if (irregular_) {
        recompose();
    } else if (!replaced && std::next(it) == versions.end()) {
        appendVersion(block);
    } else {
        placeVersion(replaced, block);
    }
}

void Storage::Entry::appendVersion(const BlockPtr& block) {
    if (isFull(*block)) {
        hideBefore(block->key);
        lastFull_ = block->key;
        hasFull_ = true;
        tail_.index.reset();
        const Block* base = headerBase();
        if ((!base || base->fields.empty()) && block->mark != Mark::kRevoked) {
            composed_ = block;  // composes to exactly itself: share it
            composedOwned_ = false;
        } else {
            rebuildComposed();
        }
        return;
    }
    if (tail_.index) tail_.index->add(*block);
    if (block->mark == Mark::kRevoked) return;
    if (versions.size() == 1) {
        composed_ = block;
        composedOwned_ = false;
        return;
    }
    Block& result = editableComposed();
    overlay(result, *block);
    finishHeader(result);
}

void Storage::Entry::placeVersion(const BlockPtr& replaced, const BlockPtr& block) {
    const int64_t key = block->key;
    const bool fresh = !tail_.index;
    if (hasFull_ && key < lastFull_) {
        // Superseded by L at once, unless it is (or replaces) the header version that the
        // content starts from.
        if (block->mark != Mark::kHeader) block->hidden = true;
        if (block->mark == Mark::kHeader || (replaced && replaced->mark == Mark::kHeader)) {
            tail();
            rebuildComposed();
        }
        return;
    }
    if (hasFull_ && key == lastFull_) {
        if (!isFull(*block)) {
            recompose();  // L moves back to an earlier full version
            return;
        }
        tail();
        rebuildComposed();
        return;
    }
    Tail& index = tail();
    if (!fresh && replaced) index.remove(*replaced);
    if (isFull(*block)) {
        // The new L: the versions from the old L up to it drop out of the content.
        for (auto it = hasFull_ ? versions.find(lastFull_) : versions.begin(); it->first != key;
             ++it) {
            index.remove(*it->second);
            if (it->second->mark != Mark::kHeader) it->second->hidden = true;
        }
        lastFull_ = key;
        hasFull_ = true;
        rebuildComposed();
        if (index.keys.empty()) tail_.index.reset();
        return;
    }
    if (!fresh) index.add(*block);
    recomposeFields(replaced.get(), *block);
}

// From scratch, in one pass over the versions.
void Storage::Entry::recompose() {
    tail_.index.reset();
    hasFull_ = false;
    auto result = std::make_shared<Block>();
    bool removed = false;
    const Block* header = nullptr;  // the last header version met
    auto hideFrom = versions.begin();
    for (auto it = versions.begin(); it != versions.end(); ++it) {
        const Block& v = *it->second;
        if (isFull(v)) {
            removed = v.mark == Mark::kRevoked;
            result->fields = header ? header->fields : FieldMap{};
            for (; hideFrom != it; ++hideFrom) {
                if (hideFrom->second->mark != Mark::kHeader) hideFrom->second->hidden = true;
            }
            overlay(*result, v);
            lastFull_ = it->first;
            hasFull_ = true;
        } else if (v.mark != Mark::kRevoked) {
            overlay(*result, v);
        }
        if (v.mark == Mark::kHeader) header = &v;
    }
    if (removed) result->status = Status::kRemoved;
    composed_ = std::move(result);
    composedOwned_ = true;
}

void Storage::Entry::hideBefore(int64_t key) {
    for (auto it = hasFull_ ? versions.find(lastFull_) : versions.begin(); it->first != key; ++it) {
        if (it->second->mark != Mark::kHeader) it->second->hidden = true;
    }
}

Storage::Entry::Tail& Storage::Entry::tail() {
    if (!tail_.index) {
        auto index = std::make_shared<Tail>();
        for (auto it = hasFull_ ? std::next(versions.find(lastFull_)) : versions.begin();
             it != versions.end(); ++it) {
            if (!isFull(*it->second)) index->add(*it->second);
        }
        tail_.index = std::move(index);
    }
    return *tail_.index;
}

// The header version that L starts from, if any. A header version sits under its entry's header
// key (readers and writers put it there; other entries are irregular and never get here).
const Block* Storage::Entry::headerBase() const {
    if (!hasFull_) return nullptr;
    auto it = versions.find(headerKey(versions.begin()->second->entryId));
    if (it == versions.end() || it->first >= lastFull_ || it->second->mark != Mark::kHeader) {
        return nullptr;
    }
    return it->second.get();
}

void Storage::Entry::finishHeader(Block& result) const {
    if (hasFull_ && versions.at(lastFull_)->mark == Mark::kRevoked) result.status = Status::kRemoved;
}

// REQUIRES: the versions after L are indexed, or there are none.
void Storage::Entry::rebuildComposed() {
    auto result = std::make_shared<Block>();
    if (hasFull_) {
        if (const Block* base = headerBase()) result->fields = base->fields;
        overlay(*result, *versions.at(lastFull_));
    }
    if (const Tail* index = tail_.index.get()) {
        for (const auto& [fid, keys] : index->writers) {
            result->fields[fid] = versions.at(*keys.rbegin())->fields.at(fid);
        }
        if (!index->keys.empty()) result->copyHeaderFrom(*versions.at(*index->keys.rbegin()));
    }
    finishHeader(*result);
    composed_ = std::move(result);
    composedOwned_ = true;
}

// Settles the fields that a version placed among the versions after L (and the one it replaced)
// carry: each takes the value of the last version after L that carries it, else L's, else the
// header version's.
void Storage::Entry::recomposeFields(const Block* replaced, const Block& block) {
    Block& result = editableComposed();
    const Tail& index = *tail_.index;
    const Block* full = hasFull_ ? versions.at(lastFull_).get() : nullptr;
    const Block* base = headerBase();
    auto settle = [&](int32_t fid) {
        if (auto w = index.writers.find(fid); w != index.writers.end()) {
            result.fields[fid] = versions.at(*w->second.rbegin())->fields.at(fid);
            return;
        }
        for (const Block* under : {full, base}) {
            if (!under) continue;
            if (auto f = under->fields.find(fid); f != under->fields.end()) {
                result.fields[fid] = f->second;
                return;
            }
        }
        result.fields.erase(fid);
    };
    if (replaced) {
        for (const auto& field : replaced->fields) settle(field.first);
    }
    for (const auto& field : block.fields) settle(field.first);
    if (!index.keys.empty()) {
        result.copyHeaderFrom(*versions.at(*index.keys.rbegin()));
    } else {
        result.copyHeaderFrom(full ? *full : Block{});
    }
    finishHeader(result);
}

Block& Storage::Entry::editableComposed() {
    if (!composedOwned_ || composed_.use_count() > 1) {
        auto copy = composed_ ? std::make_shared<Block>(*composed_) : std::make_shared<Block>();
        copy->hidden = false;
        composed_ = std::move(copy);
        composedOwned_ = true;
    }
    // Made here as a non-const Block and shared with nobody.
    return const_cast<Block&>(*composed_);
}

}  // namespace moxel
