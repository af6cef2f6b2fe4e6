// How an entry's versions compose into its current content, kept up to date as versions arrive.
//
// The rule: visit the versions in key order. A full version (status 0) starts the content afresh
// from the fields of the header version before it (mark 1) and its own fields, decides removal by
// its own mark (2: removed) and hides every earlier version except the header version. Any other
// version that is not revoked lays its fields over the content and gives it its header.
//
// So the content depends only on the last full version L, the header version before L and the
// versions after L (the tail). The entry keeps L's key and the length of the tail, so that a new
// version costs its own fields and the versions it hides, never a walk over the whole history:
// - a short tail is composed when asked for, from L on;
// - a long tail keeps the composed Block, laid over as versions arrive, and (once a version lands
//   among the tail out of key order) an index of the tail by field that tells which version now
//   wins each field.
// Most entries have a short tail, so most keep no Block beside their versions.

#include <optional>
#include <set>
#include <utility>

#include "store/Storage.h"

namespace moxel {

using Block = Storage::Block;
using BlockPtr = Storage::BlockPtr;

namespace {

// Above this many versions after the last full one, the composed Block is kept.
constexpr uint32_t kKeptTail = 8;
// The composed content's header is that of the last version after L that is not revoked, else
// L's. A getter of the writers walks back over revoked versions to it, so an entry whose walk is
// longer holds the values instead.
constexpr int kDerivedWalk = 8;

bool isFull(const Block& v) {
    return v.status() == Status::kFull;
}

void overlay(Block& result, const Block& v) {
    result.fields.overlay(v.fields);
    result.copyHeaderFrom(v);
}

}  // namespace

struct Storage::Entry::Tail {
    std::set<int64_t> keys;                        // the tail's versions that are not revoked
    std::map<int32_t, std::set<int64_t>> writers;  // field id -> those of them that carry it

    void add(const Block& v) {
        if (v.mark() == Mark::kRevoked)
            return;
        keys.insert(v.key());
        for (const auto& field : v.fields) writers[field.first].insert(v.key());
    }
    void remove(const Block& v) {
        if (v.mark() == Mark::kRevoked)
            return;
        keys.erase(v.key());
        for (const auto& field : v.fields) {
            auto it = writers.find(field.first);
            if (it == writers.end())
                continue;
            it->second.erase(v.key());
            if (it->second.empty())
                writers.erase(it);
        }
    }
};

void Storage::Entry::TailIndex::Deleter::operator()(Tail* tail) const {
    delete tail;
}

Block Storage::Entry::currentBlock() const {
    const Block* kept = composed();
    if (!kept)
        return composeFromLast();
    Block copy = *kept;
    copy.setHidden(false);
    return copy;
}

void Storage::Entry::readCurrent() {
    if (const Block* kept = composed()) {
        read(*kept);
    } else {
        read(composeFromLast());
    }
}

void Storage::Entry::addVersion(const BlockPtr& block) {
    // Writers taken from the versions stay as read() saw them until the next read().
    const std::optional<Writers> before =
        writersDerived_ ? derivedWriters() : std::optional<Writers>();
    auto it = versions_.lower_bound(block->key());
    BlockPtr replaced;
    if (it != versions_.end() && it->first == block->key()) {
        if (it->second->stamp() > block->stamp())
            return;
        replaced = std::exchange(it->second, block);  // never leaves a version without a Block
    } else {
        it = versions_.emplace_hint(it, block->key(), block);
    }
    if ((block->mark() == Mark::kHeader && block->key() != headerKey(block->entryId())) ||
        versions_.begin()->second->entryId() != block->entryId()) {
        irregular_ = true;
    }
    if (irregular_) {
        recompose();
    } else if (!replaced && std::next(it) == versions_.end()) {
        appendVersion(block);
    } else {
        placeVersion(replaced, block);
    }
    settleComposed();
    if (before) {
        const std::optional<Writers> after = derivedWriters();
        if (after != before)
            holdWriters(*before);
    }
}

void Storage::Entry::appendVersion(const BlockPtr& block) {
    if (isFull(*block)) {
        hideBefore(block->key());
        versions_.setLastFull(block->key());
        hasFull_ = true;
        tailLength_ = 0;
        dropTail();
        dropComposed();
        return;
    }
    ++tailLength_;
    if (tailIndex())
        tail().add(*block);
    if (!rare().composed || tailLength_ <= kKeptTail) {
        dropComposed();  // also the one version, which the new one overlays
    } else if (block->mark() != Mark::kRevoked) {
        Block& result = editableComposed();
        overlay(result, *block);
        finishHeader(result);
    }
}

void Storage::Entry::placeVersion(const BlockPtr& replaced, const BlockPtr& block) {
    const int64_t key = block->key();
    if (hasFull_ && key < lastFull()) {
        // Superseded by L at once, unless it is (or replaces) the header version that the
        // content starts from.
        if (block->mark() != Mark::kHeader)
            block->setHidden(true);
        if (block->mark() == Mark::kHeader || (replaced && replaced->mark() == Mark::kHeader)) {
            dropComposed();
        }
        return;
    }
    if (hasFull_ && key == lastFull()) {
        if (isFull(*block)) {
            dropComposed();
        } else {
            recompose();  // L moves back to an earlier full version
        }
        return;
    }
    if (!replaced)
        ++tailLength_;
    if (tailIndex() && replaced)
        tail().remove(*replaced);
    if (isFull(*block)) {
        // The new L: the versions from the old L up to it drop out of the content.
        uint32_t passed = 0;
        for (auto it = hasFull_ ? versions_.find(lastFull()) : versions_.begin(); it->first != key;
             ++it) {
            if (tailIndex())
                tail().remove(*it->second);
            if (it->second->mark() != Mark::kHeader)
                it->second->setHidden(true);
            ++passed;
        }
        tailLength_ -= (hasFull_ ? passed - 1 : passed) + 1;
        versions_.setLastFull(key);
        hasFull_ = true;
        dropComposed();
        return;
    }
    if (tailIndex())
        tail().add(*block);
    if (composed() && tailLength_ > kKeptTail) {
        tail();
        recomposeFields(replaced.get(), *block);
    } else {
        dropComposed();
    }
}

// From scratch, in one pass over the versions.
void Storage::Entry::recompose() {
    dropTail();
    dropComposed();
    hasFull_ = false;
    tailLength_ = 0;
    auto hideFrom = versions_.begin();
    for (auto it = versions_.begin(); it != versions_.end(); ++it) {
        const Block& v = *it->second;
        if (isFull(v)) {
            for (; hideFrom != it; ++hideFrom) {
                if (hideFrom->second->mark() != Mark::kHeader)
                    hideFrom->second->setHidden(true);
            }
            versions_.setLastFull(it->first);
            hasFull_ = true;
            tailLength_ = 0;
        } else {
            ++tailLength_;
        }
    }
    // Only a regular entry names its header version by key; an irregular one keeps the last
    // header version met before L.
    if (irregular_ && hasFull_) {
        auto result = std::make_shared<Block>();
        const Block* base = nullptr;
        for (auto it = versions_.begin(); it->first != lastFull(); ++it) {
            if (it->second->mark() == Mark::kHeader)
                base = it->second.get();
        }
        if (base)
            result->fields = base->fields;
        overlay(*result, *versions_.at(lastFull()));
        for (auto it = std::next(versions_.find(lastFull())); it != versions_.end(); ++it) {
            if (it->second->mark() != Mark::kRevoked)
                overlay(*result, *it->second);
        }
        finishHeader(*result);
        keepComposed(std::move(result));
    }
}

// After every change: keep the composed Block for a long tail, share a version that composes to
// exactly itself, keep nothing otherwise.
void Storage::Entry::settleComposed() {
    if (irregular_)
        return;  // composed from scratch, and kept
    if (tailLength_ > kKeptTail) {
        if (!composed()) {
            tail();  // from now on the tail is indexed, so that no change walks it again
            keepComposed(std::make_shared<Block>(composeFromLast()));
        }
        return;
    }
    dropComposed();
    if (hasFull_) {
        const BlockPtr& full = versions_.at(lastFull());
        const Block* base = headerBase();
        if (tailLength_ == 0 && full->mark() != Mark::kRevoked && (!base || base->fields.empty())) {
            composedIsVersion_ = true;
        }
    } else if (versions_.size() == 1 && versions_.begin()->second->mark() != Mark::kRevoked) {
        composedIsVersion_ = true;
    }
}

void Storage::Entry::hideBefore(int64_t key) {
    for (auto it = hasFull_ ? versions_.find(lastFull()) : versions_.begin(); it->first != key;
         ++it) {
        if (it->second->mark() != Mark::kHeader)
            it->second->setHidden(true);
    }
}

Storage::Entry::Tail& Storage::Entry::tail() {
    Tail* made = nullptr;
    rare_.edit([&](Rare& rare) {
        if (!rare.tail.index) {
            auto index = std::unique_ptr<Tail, TailIndex::Deleter>(new Tail());
            for (auto it = hasFull_ ? std::next(versions_.find(lastFull())) : versions_.begin();
                 it != versions_.end(); ++it) {
                index->add(*it->second);
            }
            rare.tail.index = std::move(index);
        }
        made = rare.tail.index.get();
    });
    return *made;
}

void Storage::Entry::dropTail() {
    if (tailIndex())
        rare_.edit([](Rare& rare) { rare.tail.index.reset(); });
}

const Block* Storage::Entry::composed() const {
    if (composedIsVersion_)
        return (hasFull_ ? versions_.at(lastFull()) : versions_.begin()->second).get();
    return rare().composed.get();
}

void Storage::Entry::keepComposed(BlockPtr block) {
    composedIsVersion_ = false;
    rare_.edit([&](Rare& rare) { rare.composed = std::move(block); });
}

void Storage::Entry::dropComposed() {
    composedIsVersion_ = false;
    if (rare().composed)
        rare_.edit([](Rare& rare) { rare.composed.reset(); });
}

std::optional<Storage::Entry::Writers> Storage::Entry::derivedWriters() const {
    if (versions_.empty())
        return std::nullopt;
    Writers writers;
    const Block& first = *versions_.begin()->second;
    writers.createdStamp = first.stamp();
    writers.createdBy = first.userId();
    int walked = 0;
    for (auto it = versions_.end(); it != versions_.begin();) {
        --it;
        if ((hasFull_ && it->first == lastFull()) || it->second->mark() != Mark::kRevoked) {
            writers.stamp = it->second->stamp();
            writers.userId = it->second->userId();
            break;
        }
        if (++walked == kDerivedWalk)
            return std::nullopt;
    }
    return writers;
}

// The header version that L starts from, if any. A header version sits under its entry's header
// key (readers and writers put it there; irregular entries are composed from scratch).
const Block* Storage::Entry::headerBase() const {
    if (!hasFull_)
        return nullptr;
    auto it = versions_.find(headerKey(versions_.begin()->second->entryId()));
    if (it == versions_.end() || it->first >= lastFull() || it->second->mark() != Mark::kHeader) {
        return nullptr;
    }
    return it->second.get();
}

void Storage::Entry::finishHeader(Block& result) const {
    if (hasFull_ && versions_.at(lastFull())->mark() == Mark::kRevoked)
        result.setStatus(Status::kRemoved);
}

Block Storage::Entry::composeFromLast() const {
    Block result;
    if (hasFull_) {
        if (const Block* base = headerBase())
            result.fields = base->fields;
        overlay(result, *versions_.at(lastFull()));
    }
    if (const Tail* index = tailIndex()) {
        for (const auto& [fid, keys] : index->writers) {
            result.fields[fid] = versions_.at(*keys.rbegin())->fields.at(fid);
        }
        if (!index->keys.empty())
            result.copyHeaderFrom(*versions_.at(*index->keys.rbegin()));
    } else {
        for (auto it = hasFull_ ? std::next(versions_.find(lastFull())) : versions_.begin();
             it != versions_.end(); ++it) {
            if (it->second->mark() != Mark::kRevoked)
                overlay(result, *it->second);
        }
    }
    finishHeader(result);
    result.setHidden(false);
    return result;
}

// Settles the fields that a version placed among the tail (and the one it replaced) carry: each
// takes the value of the last tail version that carries it, else L's, else the header version's.
void Storage::Entry::recomposeFields(const Block* replaced, const Block& block) {
    Block& result = editableComposed();
    const Tail& index = *tailIndex();
    const Block* full = hasFull_ ? versions_.at(lastFull()).get() : nullptr;
    const Block* base = headerBase();
    auto settle = [&](int32_t fid) {
        if (auto w = index.writers.find(fid); w != index.writers.end()) {
            result.fields[fid] = versions_.at(*w->second.rbegin())->fields.at(fid);
            return;
        }
        for (const Block* under : {full, base}) {
            if (!under)
                continue;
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
        result.copyHeaderFrom(*versions_.at(*index.keys.rbegin()));
    } else {
        result.copyHeaderFrom(full ? *full : Block{});
    }
    finishHeader(result);
}

Block& Storage::Entry::editableComposed() {
    const Block* current = composed();
    Block* owned = nullptr;
    rare_.edit([&](Rare& rare) {
        if (composedIsVersion_ || !rare.composed || rare.composed.use_count() > 1) {
            auto copy = std::make_shared<Block>(*current);
            copy->setHidden(false);
            rare.composed = std::move(copy);
        }
        // Made here as a non-const Block and shared with nobody.
        owned = const_cast<Block*>(rare.composed.get());
    });
    composedIsVersion_ = false;
    return *owned;
}

}  // namespace moxel
