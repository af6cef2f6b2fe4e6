#include "book/Users.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ctime>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/DayTime.h"
#include "base/FloorDivision.h"
#include "base/SigningKey.h"
#include "format/Parallelism.h"
#include "rows/CellMemory.h"
#include "store/EntryArena.h"
#include "store/AccessRights.h"
#include "store/WriteBatch.h"

namespace moxel {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr int64_t kNsPerDay = DayTime::kSecondsPerDay * kNsPerSecond;

// Flag bytes of a rights row.
constexpr size_t kView = 0;
constexpr size_t kCreate = 1;
constexpr size_t kEdit = 2;
constexpr size_t kDelete = 3;

// Directories whose rows always grant view: without it nothing else of them can be used.
constexpr PermissionId kAlwaysVisible[] = {
    Permission::kAll,           Permission::kUsers,      Permission::kSynchronization,
    Permission::kCategories,    Permission::kAccounts,   Permission::kDatabaseSettings,
    Permission::kExchangeRates, Permission::kCurrencies, Permission::kTransactions,
    EntryType::kSplit};
// Directories offering edit alone: create and delete follow it.
constexpr PermissionId kEditOnly[] = {Permission::kSynchronization, Permission::kExchangeRates,
                                      Permission::kDatabaseSettings};

// The id-clock stamp at the start of a day, saturated rather than overflowing.
int64_t stampOfDay(int64_t day) {
    if (day > std::numeric_limits<int64_t>::max() / kNsPerDay) {
        return std::numeric_limits<int64_t>::max();
    }
    if (day < std::numeric_limits<int64_t>::min() / kNsPerDay) {
        return std::numeric_limits<int64_t>::min();
    }
    return day * kNsPerDay;
}

// The local date and time of an id-clock stamp.
DayTime localDayTime(int64_t stamp) {
    const int64_t seconds = floorDiv(stamp, kNsPerSecond);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return DayTime(static_cast<int32_t>(floorDiv(seconds, DayTime::kSecondsPerDay)),
                       static_cast<uint32_t>(floorMod(seconds, DayTime::kSecondsPerDay) * 1000));
    }
    const DayTime date = DayTime::fromDate(static_cast<uint16_t>(local.tm_year + 1900),
                                           static_cast<uint16_t>(local.tm_mon),
                                           static_cast<uint16_t>(local.tm_mday));
    return DayTime(
        date.days,
        static_cast<uint32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000));
}

// localDayTime for a run of stamps: the offset from UTC is asked of the time zone once an hour
// of stamps, and trusted for that hour when it is the same at its first and last second (a zone
// changes its offset at most once in an hour).
class LocalClock {
  public:
    DayTime at(int64_t stamp) {
        const int64_t seconds = floorDiv(stamp, kNsPerSecond);
        const int64_t hour = floorDiv(seconds, kSecondsPerHour);
        if (!known_ || hour != hour_) {
            known_ = true;
            hour_ = hour;
            const int64_t first = hour * kSecondsPerHour;
            offset_ = offsetAt(first);
            steady_ = offset_ && offset_ == offsetAt(first + kSecondsPerHour - 1);
        }
        if (!steady_) return localDayTime(stamp);
        const int64_t local = seconds + *offset_;
        return DayTime(static_cast<int32_t>(floorDiv(local, DayTime::kSecondsPerDay)),
                       static_cast<uint32_t>(floorMod(local, DayTime::kSecondsPerDay) * 1000));
    }

  private:
    static constexpr int64_t kSecondsPerHour = 3600;
    // Local minus UTC seconds at a second; none when the zone cannot tell.
    static std::optional<int64_t> offsetAt(int64_t seconds) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr) return std::nullopt;
        const DayTime date = DayTime::fromDate(static_cast<uint16_t>(local.tm_year + 1900),
                                               static_cast<uint16_t>(local.tm_mon),
                                               static_cast<uint16_t>(local.tm_mday));
        return int64_t{date.days} * DayTime::kSecondsPerDay + local.tm_hour * 3600 +
               local.tm_min * 60 + local.tm_sec - seconds;
    }

    bool known_ = false;
    bool steady_ = false;
    int64_t hour_ = 0;
    std::optional<int64_t> offset_;
};

bool isUnlisted(EntryTypeCode type) {
    return type == EntryType::kExchangeRates || type == EntryType::kDatabaseSettings ||
           type == EntryType::kSyncSettings;
}

}  // namespace

Users::Users(std::shared_ptr<Storage> storage) : Interface(std::move(storage)) {}

Storage::EntryPtr Users::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<User>(block);
}

void Users::onChanged(EntryTypeCode type, int64_t id) {
    const auto& current = storage_->currentUser();
    if (type != EntryType::kUser || !current || current->id() != id) {
        return;
    }
    // Only the rights: the logged-in user's view state lives in the copy until the next save.
    current->setAccess(get(id).access());
}

User Users::get(int64_t id) const {
    User user;
    if (auto stored = getUser(*storage_, id)) {
        user = *stored;
    }
    user.eraseAccessRow(EntryType::kSchedule);
    user.eraseAccessRow(EntryType::kSplit);
    return user;
}

void Users::normalizeRights(User& user) {
    if (user.id() == FixedId::kAdministrator) {
        user.setAccess({});
        return;
    }
    EntryAccessMap access = user.access();
    // Splits carry the rights of transactions.
    if (auto transactions = access.find(Permission::kTransactions); transactions != access.end()) {
        access[EntryType::kSplit] = transactions->second;
    }
    for (PermissionId permission : kAlwaysVisible) {
        if (auto row = access.find(permission); row != access.end()) {
            row->second[kView] = 1;
        }
    }
    for (PermissionId permission : kEditOnly) {
        if (auto row = access.find(permission); row != access.end()) {
            row->second[kCreate] = row->second[kEdit];
            row->second[kDelete] = row->second[kEdit];
        }
    }
    user.setAccess(std::move(access));
}

int64_t Users::add(const User& user) {
    User normalized = user;
    if (normalized.parentId() < 0) {
        normalized.setParentId(0);
    }
    normalizeRights(normalized);
    // A user is made with a key of their own, in the same version, so that it reaches the other
    // copies vouched for by whoever made the user. A password set without one
    // (DataBase::setPassword makes one) leaves it to the user's first login.
    if (normalized.signingKey().empty() && !normalized.hasPassword()) {
        const SigningKey key = SigningKey::generate();
        normalized.setSigningKey(key.publicKey(), key.seal({}));
    }
    return storage_->addEntry(normalized);
}

bool Users::update(User& user) {
    if (user.id() == FixedId::kAdministrator) {
        user.setParentId(0);  // the built-in user has no parent
    } else if (user.parentId() < 0 || isAncestor(user.id(), user.parentId())) {
        user.setParentId(0);  // a parent below the user would close a loop
    }
    normalizeRights(user);
    if (auto stored = getUser(*storage_, user.id());
        stored && stored->parentId() != user.parentId() && !mayMoveUsers()) {
        return false;
    }
    return storage_->updateEntry(user);
}

bool Users::remove(int64_t id) {
    return storage_->removeEntry(EntryType::kUser, id);
}

bool Users::mayMoveUsers() const {
    return !storage_->isDenied(storage_->actingUser(), Permission::kUsers, kAccessPermissions);
}

bool Users::removeKeepingChildren(int64_t id) {
    if (id == FixedId::kAdministrator) {
        return false;
    }
    if (const auto& current = storage_->currentUser(); current && current->id() == id) {
        return false;
    }
    auto removed = getUser(*storage_, id);
    if (!removed || removed->status() == Status::kRemoved) {
        return false;
    }
    std::vector<User> children;
    for (const auto& entry : storage_->listAllEntries(EntryType::kUser)) {
        if (entry->parentId() == id && entry->id() != id && entry->status() != Status::kRemoved) {
            if (auto child = std::dynamic_pointer_cast<User>(entry)) {
                children.push_back(*child);
                children.back().setParentId(removed->parentId());
            }
        }
    }
    WriteBatch batch;
    for (const User& child : children) batch.update(child);
    batch.remove(EntryType::kUser, id);
    return storage_->write(batch);
}

bool Users::isAncestor(int64_t a, int64_t b) const {
    std::set<int64_t> seen;
    while (a != b) {
        if (!seen.insert(b).second) {
            return false;  // the chain loops without meeting a
        }
        auto user = getUser(*storage_, b);
        if (!user) {
            return false;
        }
        b = user->parentId();
    }
    return true;
}

std::string Users::pathName(int64_t id, std::string_view separator) const {
    return storage_->pathName(EntryType::kUser, id, separator);
}

std::vector<std::shared_ptr<User>> Users::list() const {
    std::vector<std::shared_ptr<User>> users;
    for (const auto& entry : storage_->listEntries(EntryType::kUser, storage_->actingUser())) {
        if (auto user = std::dynamic_pointer_cast<User>(entry)) {
            users.push_back(std::move(user));
        }
    }
    return users;
}

std::map<int64_t, Node::Ptr> Users::rowMap() const {
    std::map<int64_t, Node::Ptr> rows;
    for (auto& user : list()) rows.emplace(user->id(), std::make_shared<Node>(user));
    return rows;
}

Node::Ptr Users::tree(int64_t rootParent) const {
    const auto rows = rowMap();
    // The parent each row hangs under; absent for a row whose parent is not listed.
    std::map<int64_t, int64_t> parentOf;
    for (const auto& [id, row] : rows) {
        const int64_t parent = row->entry->parentId();
        if (rows.count(parent)) {
            parentOf[id] = parent;
        }
    }
    // Break every loop at its smallest id, so that the loop hangs from that user.
    std::set<int64_t> settled;
    for (const auto& [id, row] : rows) {
        std::vector<int64_t> path;
        std::map<int64_t, size_t> placeOnPath;  // so that a long chain is climbed in linear time
        int64_t at = id;
        while (!settled.count(at)) {
            if (auto onPath = placeOnPath.find(at); onPath != placeOnPath.end()) {
                const auto loop = path.begin() + static_cast<std::ptrdiff_t>(onPath->second);
                parentOf.erase(*std::min_element(loop, path.end()));
                break;
            }
            placeOnPath.emplace(at, path.size());
            path.push_back(at);
            auto up = parentOf.find(at);
            if (up == parentOf.end()) {
                break;
            }
            at = up->second;
        }
        settled.insert(path.begin(), path.end());
    }

    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    for (const auto& [id, row] : rows) {
        if (auto up = parentOf.find(id); up != parentOf.end()) {
            rows.at(up->second)->children.push_back(row);
        }
    }
    for (const auto& [id, row] : rows) {
        auto up = parentOf.find(id);
        const bool cutFromLoop = up == parentOf.end() && rows.count(row->entry->parentId());
        const int64_t parent = cutFromLoop ? 0 : row->entry->parentId();
        if (parent == rootParent) {
            root->children.push_back(row);
        }
    }
    return root;
}

Node::Ptr Users::actionLog(int32_t firstDay, int32_t lastDay, int32_t grouping, EntryTypeCode type,
                           int32_t status, Storage::Revoked revoked, int64_t userId,
                           int64_t entryId) const {
    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    // A year of a large book is a third of a million versions, each an entry and a row: made one
    // by one on the heap they cost more than everything else here. The entries and the rows come
    // from arenas, the rows' number cells from a piece per range of rows; all of them go together
    // with the log.
    EntryArena::Scope arena;
    // A day wider at the start and two at the end: the stamps are UTC, the days asked for are
    // local; the exact days are tested below.
    auto items =
        storage_->history(stampOfDay(int64_t{firstDay} - 1), stampOfDay(int64_t{lastDay} + 2), type,
                          status, revoked, userId, entryId);
    constexpr size_t kCellsPerRow = 5;
    constexpr size_t kBytesPerRow =
        kCellsPerRow * NodeCells<double>::kBytesPerCell + 2 * sizeof(std::vector<double>) + 32;
    // A year of a large book is made on several threads, as the store makes its entries, each
    // range with its own arena and cell memory: a range reads its versions and makes their rows
    // in one go, but for the grouping by writer, whose order needs every version read first.
    // None for nothing: forRanges splits a count of at least one.
    const auto threadsFor = [&](size_t count) {
        return count == 0 ? 1u : storage_->parallelism().threadsFor(count);
    };
    const unsigned threads = threadsFor(items.size());
    // What a version row shows of its version, read once.
    struct Facts {
        int64_t entryId;
        int64_t userId;
        EntryTypeCode type;
        uint8_t status;
        uint8_t mark;
        double date;
    };
    // The facts of item i when it is listed, with its local date-time: none of a settings type,
    // nor (unless one entry's history is asked for) of a day outside the span.
    const auto readFacts = [&](size_t i, LocalClock& clock, Facts& facts) {
        const Storage::Entry& item = *items[i];
        if (isUnlisted(item.typeCode())) {
            return false;
        }
        static const Storage::Block kNoVersion;
        const Storage::Block& version =
            item.versions().empty() ? kNoVersion : *item.versions().begin()->second;
        const DayTime when = clock.at(version.stamp());
        if (entryId == 0 && (when.days < firstDay || when.days > lastDay)) {
            return false;
        }
        facts = Facts{item.id(), version.userId(), item.typeCode(), version.status(),
                      version.mark(), DayTime::toDateTime(when)};
        return true;
    };
    // The row of item i, which is moved into it: copies would touch every entry's count twice
    // more.
    const auto versionRow = [&](size_t i, const Facts& f,
                                const std::shared_ptr<CellMemory>& cellMemory) {
        auto row = EntryArena::make<Node>(ActionLog::kVersionRow, f.entryId);
        row->numberCells.useMemory(cellMemory);
        row->numberCells.reserve(kCellsPerRow);
        row->entry = std::move(items[i]);
        row->unchecked = f.mark == Mark::kRevoked ? 1 : 0;
        // In ascending tag order, each cell added at the end.
        auto& cells = row->numberCells;
        static_assert(ActionLog::kUser < ActionLog::kDate && ActionLog::kDate < ActionLog::kMark &&
                      ActionLog::kMark < ActionLog::kAction &&
                      ActionLog::kAction < ActionLog::kEntryType);
        cells.emplace_hint(cells.end(), ActionLog::kUser, static_cast<double>(f.userId));
        cells.emplace_hint(cells.end(), ActionLog::kDate, f.date);
        cells.emplace_hint(cells.end(), ActionLog::kMark, static_cast<double>(f.mark));
        cells.emplace_hint(cells.end(), ActionLog::kAction, static_cast<double>(f.status));
        cells.emplace_hint(cells.end(), ActionLog::kEntryType, static_cast<double>(f.type));
        return row;
    };
    // The runs of rows that go under one row: all of them, a day's, a writer's. Each range of
    // rows links its runs itself (a list's links are an allocation each); they are then spliced
    // in order.
    struct Run {
        double key;  // the day, or the writer's group
        Node::Children rows;
    };
    std::map<size_t, std::vector<Run>> runsFrom;  // by the first place of the range
    std::mutex runsMutex;
    // Runs fn(begin, end, cellMemory, runs) over ranges of [0, count) on as many threads as the
    // count calls for, each range with an arena and a cell memory of its own, and keeps the runs
    // it made.
    const auto makeRuns = [&](size_t count, auto&& fn) {
        const unsigned rangeThreads = threadsFor(count);
        format::forRanges(count, rangeThreads, [&](size_t begin, size_t end) {
            std::optional<EntryArena::Scope> rowArena;
            if (rangeThreads > 1) {
                rowArena.emplace();
            }
            auto cellMemory = std::make_shared<CellMemory>((end - begin + 1) * kBytesPerRow);
            struct Sealed {
                CellMemory& memory;
                // cells added later (the window's, on any thread) use the heap
                ~Sealed() { memory.seal(); }
            } sealed{*cellMemory};
            std::vector<Run> runs;
            fn(begin, end, cellMemory, runs);
            const std::lock_guard lock(runsMutex);
            runsFrom.emplace(begin, std::move(runs));
        });
    };
    const auto addToRuns = [](std::vector<Run>& runs, double key, Node::Ptr row) {
        if (runs.empty() || runs.back().key != key) {
            runs.push_back({key, {}});
        }
        runs.back().rows.push_back(std::move(row));
    };

    // By writer, the writers in the order of their first version listed, each with its versions
    // in stamp order, and with the date of its latest. Grouped by the writer's id even when the
    // store does not know the writer, so versions of different unknown writers stay apart. The
    // rows are made a group at a time, so that a group's rows lie together in memory: the view
    // and the freeing of the rows walk them group by group, where rows made in stamp order
    // would each be a wait for memory.
    struct Group {
        int64_t userId;
        double latest;
        size_t size;   // its versions
        size_t start;  // where they begin in the order
    };
    std::vector<Group> groups;
    if (grouping != ActionLog::kByUser) {
        // In stamp order: each range reads and makes its rows in one go.
        makeRuns(items.size(), [&](size_t begin, size_t end,
                                   const std::shared_ptr<CellMemory>& cellMemory,
                                   std::vector<Run>& runs) {
            LocalClock clock;  // its hour of stamps is its own
            Facts f;
            for (size_t i = begin; i < end; ++i) {
                if (readFacts(i, clock, f)) {
                    addToRuns(runs, grouping == ActionLog::kByDay ? std::floor(f.date) : 0,
                              versionRow(i, f, cellMemory));
                }
            }
        });
    } else {
        // The facts first, then the order by writer, then the rows in that order.
        std::vector<Facts> facts(items.size());
        std::vector<uint8_t> listed(items.size(), 0);
        format::forRanges(items.size(), threads, [&](size_t begin, size_t end) {
            LocalClock clock;
            for (size_t i = begin; i < end; ++i) {
                listed[i] = readFacts(i, clock, facts[i]) ? 1 : 0;
            }
        });
        std::vector<uint32_t> order;  // the listed items in stamp order
        order.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            if (listed[i]) {
                order.push_back(static_cast<uint32_t>(i));
            }
        }
        // Looked up by id: a book has thousands of writers and a log millions of versions.
        std::unordered_map<int64_t, uint32_t> groupOf;
        std::vector<uint32_t> groupOfListed(order.size());
        for (size_t k = 0; k < order.size(); ++k) {
            const Facts& f = facts[order[k]];
            const auto [at, added] =
                groupOf.try_emplace(f.userId, static_cast<uint32_t>(groups.size()));
            if (added) {
                groups.push_back({f.userId, f.date, 0, 0});
            }
            Group& group = groups[at->second];
            group.latest = std::max(group.latest, f.date);
            ++group.size;
            groupOfListed[k] = at->second;
        }
        // A stable counting sort by group. Its writes go to one place per group, few enough to
        // stay in the cache.
        size_t total = 0;
        for (Group& group : groups) {
            group.start = total;
            total += group.size;
        }
        std::vector<uint32_t> sorted(order.size());
        std::vector<uint32_t> groupOfSorted(order.size());
        std::vector<size_t> next(groups.size());
        for (size_t g = 0; g < groups.size(); ++g) next[g] = groups[g].start;
        for (size_t k = 0; k < order.size(); ++k) {
            const size_t at = next[groupOfListed[k]]++;
            sorted[at] = order[k];
            groupOfSorted[at] = groupOfListed[k];
        }
        makeRuns(sorted.size(), [&](size_t begin, size_t end,
                                    const std::shared_ptr<CellMemory>& cellMemory,
                                    std::vector<Run>& runs) {
            for (size_t k = begin; k < end; ++k) {
                addToRuns(runs, groupOfSorted[k], versionRow(sorted[k], facts[sorted[k]], cellMemory));
            }
        });
    }

    // The rows of a day or a writer, made here; few, so their cells take from the heap.
    const auto groupRow = [](int64_t kind, int64_t id) {
        auto row = EntryArena::make<Node>(kind, id);
        row->numberCells.reserve(2);
        return row;
    };
    std::vector<Node::Ptr> userRows;
    for (const Group& group : groups) {
        auto userRow = groupRow(ActionLog::kUserRow, group.userId);
        userRow->entry = std::make_shared<User>(get(group.userId));
        auto& cells = userRow->numberCells;
        cells.emplace_hint(cells.end(), ActionLog::kUser, static_cast<double>(group.userId));
        cells.emplace_hint(cells.end(), ActionLog::kDate, group.latest);
        userRows.push_back(std::move(userRow));
    }
    for (auto& [begin, runs] : runsFrom) {
        for (Run& run : runs) {
            if (grouping == ActionLog::kByUser) {
                auto& under = userRows[static_cast<size_t>(run.key)]->children;
                under.splice(under.end(), run.rows);
            } else if (grouping == ActionLog::kByDay) {
                if (root->children.empty() ||
                    std::floor(root->children.back()->numberCells[ActionLog::kDate]) != run.key) {
                    auto dayRow = groupRow(ActionLog::kDayRow, static_cast<int64_t>(run.key));
                    dayRow->numberCells[ActionLog::kDate] = run.key;
                    root->children.push_back(std::move(dayRow));
                }
                auto& under = root->children.back()->children;
                under.splice(under.end(), run.rows);
            } else {
                root->children.splice(root->children.end(), run.rows);
            }
        }
    }
    for (auto& userRow : userRows) root->children.push_back(std::move(userRow));
    return root;
}

bool Users::checkPassword(int64_t id, std::string_view typed) {
    auto stored = getUser(*storage_, id);
    if (!stored) {
        return false;
    }
    const User::PasswordCheck check = stored->checkPassword(typed);
    if (check.matched && check.upgradeDue) {
        // The live entry's copy keeps every rights row, so only the header version changes.
        User upgraded = *stored;
        if (upgraded.setPassword(typed)) {
            // As the user's own change: the other copies take no password from the program.
            storage_->updateEntryAs(upgraded, stored, Storage::Rights::kForced);
        }
    }
    return check.matched;
}

}  // namespace moxel
