#pragma once

// The versioned entry store. Every record of a database is a history of stored versions (Blocks,
// whose bytes format/Block.h lays out); the live entries are composed from them.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ChunkedMap.h"
#include "base/DayTime.h"
#include "base/FilterItem.h"
#include "base/OutOfLine.h"
#include "format/Block.h"
#include "format/BlockBody.h"
#include "format/Codes.h"
#include "format/Parallelism.h"
#include "store/BookLock.h"
#include "store/EntryVersions.h"

namespace moxel {

class Budget;
class Category;
class FiltersSet;
class Loan;
class Schedule;
class VersionHistory;
class WriteBatch;

// Bits of an access request; each has its byte in an access row.
enum AccessFlags : uint32_t {
    kAccessView = 1,
    kAccessCreate = 2,
    kAccessEdit = 4,
    kAccessDelete = 8,
    kAccessPermissions = 16,
};

// One row of an access map: 8 flag bytes (view, create, edit, delete, change permissions, unused).
using AccessRow = std::array<uint8_t, 8>;
// On a user: rights by permission id. On any other entry: restrictions by user id (0 = others).
using EntryAccessMap = std::map<int64_t, AccessRow>;

class Storage {
    class RightsWalk;  // the walks of the rights tests, in StorageRights.cpp
    friend class VersionHistory;

public:
    using Block = format::Block;
    using BlockPtr = format::BlockPtr;
    static constexpr size_t kHeaderSize = format::BlockHeader::kSize;

    static int64_t contentKey(int64_t entryId) { return format::contentKey(entryId); }
    static int64_t headerKey(int64_t entryId) { return format::headerKey(entryId); }

    class Entry {
    public:
        Entry() = default;
        virtual ~Entry() = default;

        virtual void read(const Block& block);
        virtual void write(Block& block) const;
        virtual void writeHeader(Block& block) const;
        // Groups of (type code, id) pairs naming the entries this one depends on for access.
        virtual std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
            uint32_t accessFlags) const;
        virtual EntryTypeCode typeCode() const;
        virtual bool hasParent() const { return false; }
        virtual int64_t icon() const { return 0; }
        virtual std::string name() const { return {}; }
        // Whether what decides how a user logs in and writes (on a user: the password, the
        // signing key and the blocked and read-only flags) differs from `other`'s. Changing that
        // for someone else needs the right to change permissions, as changing the rights does.
        virtual bool loginFieldsDiffer(const Entry& /*other*/) const { return false; }
        // Whether the key the entry signs with (on a user: its public half) differs from
        // `other`'s.
        virtual bool signingKeyDiffers(const Entry& /*other*/) const { return false; }

        // Attaches a version (a stored key is replaced unless its stamp is newer) and brings the
        // composition up to date, marking the versions a full one supersedes hidden. A version
        // costs its own fields and the versions it supersedes (a logarithmic factor more when it
        // lands among later versions), never a walk over the entry's whole history: attaching n
        // versions costs O(n log n) however they arrive.
        void addVersion(const BlockPtr& block);
        // The current content composed from the versions, as a Block of the caller's own.
        Block currentBlock() const;

        // Typed field access; readers never fail (missing or wrong-sized reads as zero or empty).
        static std::string getField(const Block& b, int32_t id);
        static void setField(Block& b, int32_t id, std::string_view value);
        static int64_t getInt64(const Block& b, int32_t id);
        static void setInt64(Block& b, int32_t id, int64_t value);
        static int32_t getInt32(const Block& b, int32_t id);
        static void setInt32(Block& b, int32_t id, int32_t value);
        static double getDouble(const Block& b, int32_t id);
        static void setDouble(Block& b, int32_t id, double value);
        static std::array<uint8_t, 8> getRaw8(const Block& b, int32_t id);
        static void setRaw8(Block& b, int32_t id, const std::array<uint8_t, 8>& value);
        static std::pair<int32_t, int32_t> getPair(const Block& b, int32_t id);
        static void setPair(Block& b, int32_t id, std::pair<int32_t, int32_t> value);
        static DayTime getDate(const Block& b, int32_t id);
        static void setDate(Block& b, int32_t id, const DayTime& value);
        static std::vector<int64_t> getIdList(const Block& b, int32_t id);
        static void setIdList(Block& b, int32_t id, const std::vector<int64_t>& ids);
        static std::vector<std::string> getStringList(const Block& b, int32_t id);
        static void setStringList(Block& b, int32_t id, const std::vector<std::string>& list);
        static EntryAccessMap getAccessMap(const Block& b);
        static void setAccessMap(Block& b, const EntryAccessMap& map);
        // The items' 16-byte forms in list order; an empty list is an empty field.
        static FilterList getFilterList(const Block& b, int32_t id);
        static void setFilterList(Block& b, int32_t id, const FilterList& list);
        // Amounts by period key: {key:i32 amount:f64}* in ascending key order. On reading, the
        // first value of a repeated key wins and a trailing piece under 12 bytes is dropped.
        static std::map<int32_t, double> getIntMap(const Block& b, int32_t id);
        static void setIntMap(Block& b, int32_t id, const std::map<int32_t, double>& map);

        // The entry's versions by key; changed only through addVersion, which keeps the
        // composition in step with them.
        const EntryVersions& versions() const { return versions_; }

        // What a caller chooses: the id (0 until the entry is stored, unless the caller picks
        // it), the parent in its tree (0 for none) and the access rows (see EntryAccessMap).
        int64_t id() const { return id_; }
        void setId(int64_t id) { id_ = id; }
        int64_t parentId() const { return rare().parentId; }
        void setParentId(int64_t parentId);
        const EntryAccessMap& access() const { return rare().access; }
        void setAccess(EntryAccessMap access);
        void setAccessRow(int64_t key, const AccessRow& row) {
            rare_.edit([&](Rare& rare) { rare.access[key] = row; });
        }
        void eraseAccessRow(int64_t key) {
            if (!rare_.empty())
                rare_.edit([&](Rare& rare) { rare.access.erase(key); });
        }

        // What the store notes as it composes the entry from its versions (read() sets it): the
        // last version's stamp, writer and status (a Status), the first version's stamp and
        // writer. A write takes none of it from the entry; the store stamps its own versions.
        int64_t stamp() const { return writers().stamp; }
        int64_t userId() const { return writers().userId; }
        uint8_t status() const { return status_; }
        int64_t createdStamp() const { return writers().createdStamp; }
        int64_t createdBy() const { return writers().createdBy; }
        // The first and the last version's stamps in one look at the versions, which each
        // getter above takes alone: a register reads both for every row.
        std::pair<int64_t, int64_t> createdAndLastStamp() const {
            const Writers found = writers();
            return {found.createdStamp, found.stamp};
        }
        // Notes a last writer and a creator on an entry that no version has made (a row shown
        // before its entry is stored); read() sets them on every stored one.
        void assumeWriters(int64_t userId, int64_t createdBy);

    private:
        friend class Storage;
        struct Tail;
        // The stamps and writers as read(), or zeros.
        struct Writers {
            int64_t stamp = 0;
            int64_t userId = 0;
            int64_t createdStamp = 0;
            int64_t createdBy = 0;
            bool empty() const { return *this == Writers{}; }
            friend bool operator==(const Writers&, const Writers&) = default;
        };
        // The versions after the last full one, indexed by field; made when they grow many,
        // dropped when a full version ends them. A copy of the entry starts without it and makes
        // its own when it needs one.
        struct TailIndex {
            TailIndex() = default;
            TailIndex(const TailIndex&) {}
            TailIndex(TailIndex&&) = default;
            TailIndex& operator=(const TailIndex&) {
                index.reset();
                return *this;
            }
            TailIndex& operator=(TailIndex&&) = default;
            struct Deleter {
                void operator()(Tail* tail) const;  // where Tail is complete
            };
            std::unique_ptr<Tail, Deleter> index;
        };
        // What almost no entry of a large book holds, out of line so that one pointer pays for
        // it all: access rows, a parent, writers that the versions do not give (see writers()),
        // and the composition's kept state. Entries are never compared, so neither is this.
        struct Rare {
            EntryAccessMap access;
            int64_t parentId = 0;
            Writers writers;  // while !writersDerived_
            // The kept content of a long tail or of an irregular entry (else see composed()):
            // the entry's own Block, copied before a change while a copy of the entry shares it.
            BlockPtr composed;
            TailIndex tail;
            bool empty() const {
                return access.empty() && parentId == 0 && writers.empty() && !composed &&
                       !tail.index;
            }
        };

        // Reads the current content into the entry without copying it where it is kept.
        void readCurrent();
        void appendVersion(const BlockPtr& block);
        void placeVersion(const BlockPtr& replaced, const BlockPtr& block);
        void recompose();
        void settleComposed();
        void hideBefore(int64_t key);
        Tail& tail();
        const Tail* tailIndex() const { return rare().tail.index.get(); }
        void dropTail();
        const Block* headerBase() const;
        void finishHeader(Block& result) const;
        Block composeFromLast() const;
        void recomposeFields(const Block* replaced, const Block& block);
        Block& editableComposed();
        // The composed content where it is kept, else null (composed when asked for).
        const Block* composed() const;
        void keepComposed(BlockPtr block);
        void dropComposed();
        const Rare& rare() const { return rare_.get(); }
        // Writers as read() left them: taken from the versions, or held.
        Writers writers() const { return writersDerived_ ? *derivedWriters() : rare().writers; }
        // What the versions give: the composed content's stamp and writer, the first version's
        // (none without versions, or where a getter would walk far for them).
        std::optional<Writers> derivedWriters() const;
        void holdWriters(const Writers& writers);
        int64_t lastFull() const { return versions_.lastFull(); }  // when hasFull_

        int64_t id_ = 0;
        EntryVersions versions_;  // also notes the key of the last full version, when hasFull_
        OutOfLine<Rare> rare_;
        uint32_t tailLength_ = 0;  // versions after it (all versions while there is none)
        uint8_t status_ = 0;
        // Flags in one byte: with the tail length and the status they fill the entry's last word.
        bool hasFull_ : 1 = false;
        // The composed content is the one version it starts from (versions_.at(lastFull()), or
        // the only version while there is no full one), which composes to exactly itself.
        bool composedIsVersion_ : 1 = false;
        // Whether writers() are what the versions give, so that a stored entry holds no copy.
        // read() sets it where they are; a change of versions that would move them holds the
        // values read instead, as they stand until the next read().
        bool writersDerived_ : 1 = false;
        // A header version away from its entry's header key, or versions of two entry ids (only
        // entries built by hand): every change then composes from scratch and keeps the Block.
        bool irregular_ : 1 = false;
    };

    // A book holds an entry per transaction, so every word here costs a million in a large one.
    static_assert(sizeof(Entry) <= 56);
    using EntryPtr = std::shared_ptr<Entry>;

    // The base of every collection. The database owns the collections; the store keeps weak
    // pointers and calls them back synchronously from its write path.
    class Interface {
    public:
        explicit Interface(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
        virtual ~Interface() = default;

        // Must return an entry for every type code listed by entryTypes. While a file loads it is
        // called from several threads at once, so it must do nothing but construct the entry
        // (through EntryArena::make where entries come by the thousand).
        virtual EntryPtr createEntry(const BlockPtr& block);
        virtual std::vector<EntryTypeCode> entryTypes() const { return {}; }
        virtual void onChanged(EntryTypeCode /*type*/, int64_t /*id*/) {}

        const std::shared_ptr<Storage>& storage() const { return storage_; }

    protected:
        std::shared_ptr<Storage> storage_;
    };

    // Where a version comes from: this store's own user (it becomes a pending change and lands in
    // the open undo record) or another copy of the books (neither).
    enum class Origin { kLocal, kOutside };
    // Whether a write for another user is checked against that user's rights.
    enum class Rights { kChecked, kForced };
    // Whether an entry's own access rows count in a rights test (skipped where the entry is about
    // to be created with them), and whether the entries it depends on are tested too.
    enum class OwnRows { kCounted, kSkipped };
    enum class References { kIgnored, kFollowed };
    // Whether a listing of versions holds the revoked ones.
    enum class Revoked { kLeftOut, kIncluded };

    Storage();
    virtual ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // A new id on the id clock: UTC 100-ns ticks since 1970 times 100 plus a counter, never
    // smaller than the last id handed out (the system clock can be set back).
    int64_t newId();
    // A new id on the id clock that is not below `least`; the clock moves on to it, so that no
    // later id repeats it.
    int64_t newIdFrom(int64_t least);

    void registerInterface(int64_t collectionId, const std::shared_ptr<Interface>& collection);
    std::shared_ptr<Interface> getInterface(int64_t collectionId) const;
    // The collection that makes the entries of a type (empty when none claims it).
    std::shared_ptr<Interface> interfaceFor(EntryTypeCode type) const {
        auto it = interfacesByType_.find(type);
        return it == interfacesByType_.end() ? nullptr : it->second.lock();
    }

    // The one write path. A version is taken when its key is new or its stamp newer than the
    // stored one's; equal stamps keep the stored version; a stamp past kLargestStamp is refused.
    // Returns whether the version was taken.
    bool storeBlock(const BlockPtr& block, Origin origin);

    // Replaces the whole content by the Blocks of a body. A body that is not made of whole, valid
    // Blocks is refused (false) and the store is left as it was: a damaged file never loads as
    // part of the books.
    bool load(std::string_view body, format::Crc crc);
    // Replaces the whole content by these Blocks, in stream order (of two Blocks with one key the
    // first is kept). Blocks where one key names versions of two entries are refused (false) and
    // the store is left as it was.
    bool loadBlocks(std::span<const BlockPtr> blocks);
    // Appends every version that is not hidden, in ascending key order.
    void save(std::string& out) const;
    // The body save() writes, read from the versions as they are: valid until the store next
    // changes.
    format::BlockBody body() const;
    // The versions of this store's own user's changes since they last went out, in storing
    // order: what the next sync file carries.
    const std::vector<BlockPtr>& pendingChanges() const { return pendingChanges_; }
    // Appends the pending changes in storing order, then forgets them.
    void saveChanges(std::string& out);
    // Writes the pending changes without forgetting them (the caller clears them once written).
    void writePendingChanges(std::string& out) const;
    void clearPendingChanges() {
        auto lock = writeLock();
        pendingChanges_.clear();
    }
    // Puts changes back whose file could not be written after they were cleared, ahead of those
    // stored since, so that the next file carries them.
    void requeuePendingChanges(const std::vector<BlockPtr>& changes) {
        auto lock = writeLock();
        pendingChanges_.insert(pendingChanges_.begin(), changes.begin(), changes.end());
    }
    // What a merge did. A stream is refused whole (accepted false, nothing of it merged) when a
    // Block is damaged or when one key names versions of two entries, among its Blocks or against
    // the store. Otherwise it is merged, less the versions it refused one by one: those whose
    // writer is no user of this book (or a blocked or read-only one), lacks the rights that
    // making the same change here would need, or is not vouched for (MergeOptions::signer).
    struct MergeReport {
        bool accepted = false;
        size_t refused = 0;
        explicit operator bool() const { return accepted; }
    };
    // One receiving of what the other copies sent (say, every file one synchronisation brought),
    // held by the caller across its merges: together they make one undo record of kind import.
    // VersionHistory keeps what is inside.
    class MergeUndo {
        friend class VersionHistory;
        uint64_t record_ = 0;   // the undo record made for it, 0 before one is made
        bool refused_ = false;  // the acting user could not undo all of it: no record
    };
    // Whether a version naming the program itself (writer 0) is what the program writes unasked,
    // asked with the entry as stored (null when new) and as it would read with the version: the
    // book knows those kinds, the store does not.
    using ProgramWrote =
        std::function<bool(const Block& version, const EntryPtr& live, const Entry& after)>;
    struct MergeOptions {
        // Check each version's writer as above; off only where nothing vouches for writers at
        // all (applyChanges).
        bool checkWriters = true;
        // The user whose key signed the file, as the caller checked it. Only the versions this
        // user or the program itself wrote are taken then, each held to its writer's rights;
        // with `othersVouched` (a full copy, which holds every writer's versions) another
        // writer's version too, where both it and the signer could make it. Unset: each version
        // is held to its named writer's rights alone (what an administrator looked at).
        std::optional<int64_t> signer;
        bool othersVouched = false;
        // The public key that checked the signature where the book holds none for the signer
        // (one that it works out itself, for a user without a password): the signer's own
        // record may bring it as the signer's key.
        std::string signerKeyWorkedOut;
        // Versions that name the program itself are refused without it; never a removal, a
        // revocation or a restoration.
        ProgramWrote programWrote;
        // As the acting user's own change (an imported book): each version is taken as that
        // user's, held to that user's rights, and stored as a change made here (a pending change,
        // in the open undo record).
        bool asOwnChange = false;
        // When set, gets each version left out for its writer's rights or for want of a voucher,
        // as it would have been stored.
        std::vector<BlockPtr>* leftOut = nullptr;
        // When set, only the versions it picks are for this store; the others are passed over
        // and not counted as refused.
        std::function<bool(const Block&)> wanted;
        // When set, the merge can be undone: what undoing the versions it takes needs goes into
        // the receiving's one undo record (see VersionHistory::recordMerged).
        MergeUndo* undo = nullptr;
    };
    // Merges the Blocks of a sync stream (changes or a whole database of the same books) through
    // the one write path, in stream order: a user created early in the stream may write later
    // versions. Merged versions never become pending changes (they are not sent back), and undo
    // records only when MergeOptions::undo asks for one. A password that arrives in the clear is
    // stored hashed. applyChanges takes a stream as it is, its writers unchecked: what vouches
    // for a file and its writers is the book's (DataBase.h), which merges through mergeBlocks.
    MergeReport applyChanges(std::string_view stream, format::Crc crc);
    MergeReport mergeBlocks(std::span<const BlockPtr> blocks, const MergeOptions& options);
    // Whether merging the Blocks would take none of them: the store holds every version key at
    // the same or a newer stamp.
    bool holdsAll(std::span<const BlockPtr> blocks) const;

    // Every stored version by key, and the live entries by type and id, in ascending order. Look
    // up, count and walk them in that order only, through these names (their containers may
    // change): from a worker thread under readLock().
    // Both are sorted tables (ChunkedMap.h): a book of a million entries would otherwise hold two
    // map nodes for each. Unlike a std::map's, their iterators and references last only until
    // the store next changes.
    using VersionMap = ChunkedMap<int64_t, BlockPtr>;
    using EntriesById = ChunkedMap<int64_t, EntryPtr>;
    using EntryTable = std::map<EntryTypeCode, EntriesById>;
    const VersionMap& versions() const { return versions_; }
    const EntryTable& entries() const { return entries_; }
    // The same versions by (stamp, key): the action log reads a span of time without walking
    // every version of the book and sorting what it picked (see stampIndex()).
    using StampIndex = ChunkedMap<std::pair<int64_t, int64_t>, BlockPtr>;
    // The version stored under a key (empty when none).
    BlockPtr version(int64_t key) const {
        auto it = versions_.find(key);
        return it == versions_.end() ? nullptr : it->second;
    }

    EntryPtr getEntry(EntryTypeCode type, int64_t id) const;
    // Every live entry of a type, removed ones included, whatever the rights; ascending id.
    std::vector<EntryPtr> listAllEntries(EntryTypeCode type) const;
    // The live entry of the type with this id, also when removed; empty when absent or of
    // another class. Defined beside the collections that make these entries.
    std::shared_ptr<Budget> getBudget(int64_t id) const;
    std::shared_ptr<Category> getCategory(int64_t id) const;
    std::shared_ptr<FiltersSet> getFiltersSet(int64_t id) const;
    std::shared_ptr<Loan> getLoan(int64_t id) const;
    std::shared_ptr<Schedule> getSchedule(int64_t id) const;
    // Empties versions, entries, pending changes and the undo and redo lists.
    void clear();
    // Whether logging a user in makes the whole store read-only (a read-only user does) or leaves
    // that as it is.
    enum class ReadOnly { kUnchanged, kSet };
    // Logs the user in (a copy of a User entry; empty for nobody): the acting user of the writes
    // that take none. `alongside`, when given, runs under the same exclusive lock: what readers
    // must see change together with the user.
    void setCurrentUser(std::shared_ptr<Entry> user, ReadOnly readOnly = ReadOnly::kUnchanged,
                        const std::function<void()>& alongside = {});
    // The logged-in user's copy, empty until the database sets it. It is the store's own: a
    // collection may note in it what the user chose (the default currency).
    const std::shared_ptr<Entry>& currentUser() const { return currentUser_; }
    // A read-only store refuses every change its own user asks for, and what is stored anyway
    // (forced by the program) goes into no pending change; merges from other copies still land.
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) {
        auto lock = writeLock();
        readOnly_ = readOnly;
    }

    // Access rights. A user is any entry (normally a User); ids below 1 are never denied.
    using UserPtr = std::shared_ptr<const Entry>;
    struct Restriction {
        bool decided = false;
        bool denied = false;
    };
    bool isDenied(const UserPtr& user, int64_t permissionId, uint32_t flags) const;
    bool entryAccessDenied(const UserPtr& user, const Entry& entry, uint32_t flags,
                           OwnRows ownRows, References references) const;
    bool isEntryDenied(const UserPtr& user, const std::shared_ptr<const Entry>& entry,
                       uint32_t flags, OwnRows ownRows) const;
    Restriction restrictionFor(const UserPtr& user, const Entry& entry, uint32_t flags) const;
    // Many entry tests of one user and request in a row (a list, a query), sharing what the
    // walks up the chains learn, so that entries along one long chain cost one climb of it.
    // REQUIRES: the store does not change while it is in use.
    class BatchRights {
    public:
        BatchRights(const Storage& store, UserPtr user, uint32_t flags);
        ~BatchRights();
        BatchRights(const BatchRights&) = delete;
        BatchRights& operator=(const BatchRights&) = delete;
        // As isEntryDenied.
        bool denied(const std::shared_ptr<const Entry>& entry, OwnRows ownRows);

    private:
        UserPtr user_;
        std::unique_ptr<RightsWalk> walk_;
    };

    // Writing entries. The variants without a user act for currentUser. Refusals are silent:
    // 0 or false, and the store is unchanged.
    int64_t addEntry(const Entry& entry);
    int64_t addEntryAs(const Entry& entry, const UserPtr& user, int64_t id, int64_t stamp,
                       Rights rights);
    bool updateEntry(const Entry& entry);
    bool updateEntryAs(const Entry& entry, const UserPtr& user, Rights rights);
    bool removeEntryOf(const Entry& entry);
    bool removeEntry(EntryTypeCode type, int64_t id);
    bool removeEntryAs(EntryTypeCode type, int64_t id, const UserPtr& user);
    // Stores every part of the batch, or nothing when any part is refused (see WriteBatch.h).
    bool write(const WriteBatch& batch);
    // Live entries of a type that the user may view, ascending id.
    std::vector<EntryPtr> listEntries(EntryTypeCode type, const UserPtr& user) const;
    // How many entries listEntries has walked over so far: an answer from an index walks none
    // of the entries it does not need, which tests check.
    uint64_t entriesListed() const { return entriesListed_.load(std::memory_order_relaxed); }
    // Names from the topmost ancestor down to the entry, joined by the separator.
    std::string pathName(EntryTypeCode type, int64_t id, std::string_view separator) const;
    // The logged-in user as an entry (empty when none).
    UserPtr actingUser() const;

    // Undo and redo, and the history of the stored versions: a unit of their own, which these
    // forward to (see VersionHistory.h).
    VersionHistory& versionHistory() { return *history_; }
    const VersionHistory& versionHistory() const { return *history_; }
    std::vector<EntryPtr> history(int64_t from, int64_t to, EntryTypeCode type, int32_t status,
                                  Revoked revoked, int64_t userId, int64_t entryId) const;
    bool revokeVersion(int64_t key);
    bool restoreVersion(int64_t key);
    bool purgeHistory(int64_t id);
    bool purgeEntryHistory(const Entry& entry);
    void beginAction(ActionType type);
    int undo();
    int redo();
    void clearUndoRedo();
    ActionType undoActionType() const;
    ActionType redoActionType() const;

    // Moves on whenever the whole content is dropped (clear, and so every load). A load notifies
    // no collection, so one that indexes entries compares this to know its index is stale.
    uint64_t contentGeneration() const { return contentGeneration_; }
    // When loading spreads over several threads.
    const format::Parallelism& parallelism() const { return parallelism_; }
    void setParallelism(const format::Parallelism& parallelism) {
        auto lock = writeLock();
        parallelism_ = parallelism;
    }

    // The model's one reader-writer lock. Every public change operation of the store (the writes,
    // write(batch), storeBlock, merge, load, clear, setCurrentUser, the setters and the pending
    // changes' operations) takes it exclusively itself, once, at its entry; the private helpers
    // below it assume it is held. Undo, redo, revoke, restore, purge, beginAction and
    // clearUndoRedo take it in VersionHistory, whose change operations the store's calls of those
    // names forward to. The lock is not recursive: a thread that holds it, either way, must not
    // call a change operation. Reading operations (the accessors among them) take no lock: row
    // builds, queries and reports that may run on a worker thread take readLock() for their whole
    // run and write nothing into live entries or shared caches. A writer does not wait for a
    // read that may give way (see BookLock.h): such a read checks giveWayPoint() in its loops.
    std::shared_lock<BookLock> readLock() const { return std::shared_lock<BookLock>(modelMutex_); }
    std::unique_lock<BookLock> writeLock() const { return std::unique_lock<BookLock>(modelMutex_); }
    // Whether a writer waits for the lock, and a wait until none does (a read that gave way
    // begins again after it).
    bool writerWaiting() const { return modelMutex_.writerWaiting(); }
    void waitForWriters() const { modelMutex_.waitForWriters(); }

protected:
    // storeBlock and clear; both REQUIRE the write lock held.
    bool storeVersion(const BlockPtr& block, Origin origin);
    void clearContent();
    void refreshEntry(const BlockPtr& block);
    EntryPtr makeEntry(const BlockPtr& block);
    EntryPtr createFor(const BlockPtr& block) const;
    static EntryPtr createWith(Interface* collection, const BlockPtr& block);
    static void readCurrent(Entry& entry);
    void notifyChanged(EntryTypeCode type, int64_t id);

private:
    // Whether the user may store `version` in place of what its key holds, as a change of its
    // entry made through updateEntryAs would need: the edit right on the entry as it is and as it
    // would be, the right to change permissions for its access rows and another user's login
    // fields, the edit right above its own rows for its parent.
    bool mayRewrite(const UserPtr& user, const BlockPtr& version) const;
    bool mayRewriteAll(const std::vector<BlockPtr>& versions) const;
    // Those rights for a version of an entry the store holds.
    bool changeAllowed(const UserPtr& user, const EntryPtr& live, const Block& version) const;

    // The versions a write would store, built and checked as that write does; nothing is stored.
    // False when the write is refused. An update that would lose fields for want of rights
    // clears `whole` and prepares the rest.
    bool prepareAdd(const Entry& entry, const UserPtr& user, int64_t id, int64_t stamp, bool force,
                    std::vector<BlockPtr>& out);
    bool prepareUpdate(const Entry& entry, const UserPtr& user, bool force,
                       std::vector<BlockPtr>& out, bool& whole);
    bool prepareRemove(EntryTypeCode type, int64_t id, const UserPtr& user,
                       std::vector<BlockPtr>& out);
    // `partEnds`, when given, gets where each part's versions end in `out`.
    bool prepareBatch(const WriteBatch& batch, std::vector<BlockPtr>& out,
                      std::vector<size_t>* partEnds = nullptr);
    // Whether storeBlock would take the version.
    bool takes(const Block& block) const;
    // Stores prepared versions as made by this store's own writes.
    void storePrepared(const std::vector<BlockPtr>& blocks);
    // Whether two versions belong to the same entry (type and id).
    static bool sameEntry(const Block& a, const Block& b) {
        return a.entryType() == b.entryType() && a.entryId() == b.entryId();
    }
    bool keysKeepTheirEntries(std::span<const BlockPtr> blocks) const;
    // Whether the version's writer, as it names itself, could make it here.
    bool writerMayStore(const Block& block, const MergeOptions& options) const;
    // Whether the merge may take the version: its writer vouched for as `options` say, and
    // allowed to make it.
    bool mergeMayTake(const Block& block, const MergeOptions& options) const;
    EntryPtr entryAfter(const EntryPtr& live, const Block& block) const;
    static std::optional<Block> contentAppending(const EntryPtr& live, const Block& block);
    static BlockPtr withPasswordHashed(const BlockPtr& block);
    // Keeps new ids ahead of every stamp the store holds.
    void noteStamp(int64_t stamp);
    // The stamp index, made by the first listing that reads it after a load or a clear and from
    // then on kept with versions() by every store: a book whose log is never opened holds none
    // (32 bytes a version). The first listing runs under the shared lock, perhaps beside others,
    // so the making is guarded by its own mutex; the stores that keep it hold the exclusive
    // lock. REQUIRES the lock held either way (or the model's own thread).
    const StampIndex& stampIndex() const;

    VersionMap versions_;
    mutable StampIndex versionsByStamp_;  // while stampIndexMade_
    mutable std::mutex stampIndexMutex_;
    mutable std::atomic<bool> stampIndexMade_{false};
    EntryTable entries_;
    std::vector<BlockPtr> pendingChanges_;
    bool readOnly_ = false;
    // A copy of the logged-in user (a User entry); the acting user of the writes that take none.
    std::shared_ptr<Entry> currentUser_;
    uint32_t idCounter_ = 0;
    int64_t lastId_ = 0;
    std::map<int64_t, std::weak_ptr<Interface>> interfaces_;
    std::map<EntryTypeCode, std::weak_ptr<Interface>> interfacesByType_;
    uint64_t contentGeneration_ = 0;
    format::Parallelism parallelism_;
    std::unique_ptr<VersionHistory> history_;
    mutable BookLock modelMutex_;
    mutable std::atomic<uint64_t> entriesListed_{0};
};

}  // namespace moxel
