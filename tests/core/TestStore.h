#pragma once

// Small record classes and a collection for driving the store in tests, without the real
// collections: a user, an account-like tree entry and a transaction-like entry that refers to
// others.

#include <memory>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "store/Storage.h"
#include "store/VersionHistory.h"

namespace moxel::test {

constexpr int32_t kRefsField = 7001;  // TestTxn's referenced account ids

class TestEntry : public Storage::Entry {
public:
    TestEntry(EntryTypeCode type = 999) : type_(type) {}
    TestEntry(const Storage::BlockPtr& block) : type_(block->entryType()) { addVersion(block); }

    void read(const Storage::Block& b) override {
        Entry::read(b);
        title = getField(b, Field::kName);
        refs = getIdList(b, kRefsField);
    }
    void write(Storage::Block& b) const override {
        Entry::write(b);
        setField(b, Field::kName, title);
        setIdList(b, kRefsField, refs);
    }
    EntryTypeCode typeCode() const override { return type_; }
    bool hasParent() const override {
        return type_ == EntryType::kAccount || type_ == EntryType::kCategory;
    }
    std::string name() const override { return title; }
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
        uint32_t) const override {
        std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> groups;
        if (type_ == EntryType::kTransaction) {
            // Each referenced account is a group of its own, unless asked for one group.
            if (refsInOneGroup) {
                groups.emplace_back();
                for (int64_t id : refs) groups.back().push_back({EntryType::kAccount, id});
            } else {
                for (int64_t id : refs) groups.push_back({{EntryType::kAccount, id}});
            }
        } else if (parentId() != 0 && (hasParent() || type_ == EntryType::kUser)) {
            groups.push_back({{type_, parentId()}});
        }
        return groups;
    }

    std::string title;
    std::vector<int64_t> refs;
    bool refsInOneGroup = false;  // not stored

private:
    EntryTypeCode type_;
};

// A record that keeps one field in its header version, as the settings and users do.
class HeaderEntry : public TestEntry {
public:
    static constexpr EntryTypeCode kType = 1057;
    HeaderEntry() : TestEntry(kType) {}
    explicit HeaderEntry(const Storage::BlockPtr& block) : TestEntry(block) {}
    void read(const Storage::Block& b) override {
        TestEntry::read(b);
        secret = getField(b, 8001);
    }
    void writeHeader(Storage::Block& b) const override {
        TestEntry::writeHeader(b);
        setField(b, 8001, secret);
    }
    std::string secret;
};

class TestCollection : public Storage::Interface {
public:
    using Interface::Interface;
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override {
        if (block->entryType() == HeaderEntry::kType) return std::make_shared<HeaderEntry>(block);
        return std::make_shared<TestEntry>(block);
    }
    std::vector<EntryTypeCode> entryTypes() const override {
        return {EntryType::kUser, EntryType::kAccount, EntryType::kCategory,
                EntryType::kTransaction, HeaderEntry::kType, 999};
    }
    void onChanged(EntryTypeCode type, int64_t id) override { changes.push_back({type, id}); }

    std::vector<std::pair<EntryTypeCode, int64_t>> changes;
};

// A store with the test collection registered, a fixed clock and the built-in user logged in.
struct TestStore {
    TestStore() : clock(std::make_shared<FixedClock>(17'000'000'000'000'000)), scoped(clock) {
        store = std::make_shared<Storage>();
        collection = std::make_shared<TestCollection>(store);
        store->registerInterface(1, collection);
        store->setCurrentUser(user(FixedId::kAdministrator));
    }

    static std::shared_ptr<TestEntry> user(int64_t id, int64_t parent = 0) {
        auto u = std::make_shared<TestEntry>(EntryType::kUser);
        u->setId(id);
        u->setParentId(parent);
        return u;
    }

    // Stores an entry as the built-in user; returns its id.
    int64_t add(const TestEntry& e) {
        return store->addEntryAs(e, user(FixedId::kAdministrator), e.id(), 0,
                                 Storage::Rights::kChecked);
    }

    std::shared_ptr<TestEntry> live(EntryTypeCode type, int64_t id) {
        return std::dynamic_pointer_cast<TestEntry>(store->getEntry(type, id));
    }

    // What a refused change must leave as it was: the stored versions, the pending changes (what
    // the next sync file carries) and the undo and redo lists.
    struct Trail {
        size_t versions = 0;
        std::vector<Storage::BlockPtr> pending;
        std::vector<std::vector<Storage::BlockPtr>> undo;
        std::vector<std::vector<Storage::BlockPtr>> redo;
        bool operator==(const Trail&) const = default;
    };
    Trail trail() const {
        Trail t{store->versions().size(), store->pendingChanges(), {}, {}};
        for (const auto& action : store->versionHistory().undoList()) t.undo.push_back(action.blocks);
        for (const auto& action : store->versionHistory().redoList()) t.redo.push_back(action.blocks);
        return t;
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
    std::shared_ptr<Storage> store;
    std::shared_ptr<TestCollection> collection;
};

inline AccessRow row(uint8_t view, uint8_t create, uint8_t edit, uint8_t del, uint8_t perms) {
    return AccessRow{view, create, edit, del, perms, 0, 0, 0};
}

}  // namespace moxel::test
