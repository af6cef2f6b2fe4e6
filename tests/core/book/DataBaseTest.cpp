#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "accounts/Currency.h"
#include "base/Clock.h"
#include "book/DataBase.h"
#include "book/Users.h"
#include "format/Bytes.h"
#include "format/FileSizeLimit.h"
#include "format/ZlibStream.h"
#include "plans/Budgets.h"
#include "plans/Loans.h"
#include "reports/Reports.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Import.h"
#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"

namespace moxel {
namespace {

// Serves a string a few KiB at a time and remembers how far into it a reader got, so that a test
// can tell a reader that stopped early from one that read everything.
class WindowedBuffer : public std::streambuf {
  public:
    explicit WindowedBuffer(std::string data) : data_(std::move(data)) { show(0); }
    size_t furthest() const { return furthest_; }

  protected:
    int_type underflow() override {
        const size_t at = static_cast<size_t>(egptr() - data_.data());
        if (at >= data_.size())
            return traits_type::eof();
        show(at);
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::end ? static_cast<off_type>(data_.size())
                                                          : gptr() - data_.data();
        const off_type at = base + off;
        if (at < 0 || at > static_cast<off_type>(data_.size()))
            return pos_type(off_type(-1));
        char* p = data_.data() + at;
        setg(p, p, p);
        return pos_type(at);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

  private:
    void show(size_t at) {
        const size_t end = std::min(data_.size(), at + 4096);
        setg(data_.data() + at, data_.data() + at, data_.data() + end);
        furthest_ = std::max(furthest_, end);
    }

    std::string data_;
    size_t furthest_ = 0;
};

// zlib's own deflate of `copies` times `unit`, fed a piece at a time so that a body of any size
// costs no more memory than its compressed form.
std::string deflateRepeated(const std::string& unit, size_t copies, int level) {
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, level), Z_OK);
    std::string packed;
    std::vector<unsigned char> out(1 << 16);
    for (size_t i = 0; i <= copies; ++i) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(unit.data()));
        zs.avail_in = i < copies ? static_cast<uInt>(unit.size()) : 0;
        const int flush = i < copies ? Z_NO_FLUSH : Z_FINISH;
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            packed.append(reinterpret_cast<char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return packed;
}

constexpr int64_t kNoon20240315 = (19797LL * 86400 + 12 * 3600) * 10'000'000;  // 2024-03-15

class DataBaseTest : public ::testing::Test {
  protected:
    DataBaseTest() : clock(std::make_shared<FixedClock>(kNoon20240315)), scoped(clock) {
        User::useFastPasswordHashing(true);
    }
    ~DataBaseTest() override { User::useFastPasswordHashing(false); }

    // A new database from the built-in defaults, the administrator logged in.
    std::unique_ptr<DataBase> fresh() {
        auto db = std::make_unique<DataBase>(nullptr);
        std::istringstream empty;
        EXPECT_EQ(db->open(empty, 0, "Administrator", "Custom field #1", "Custom field #2"),
                  DbResult::Ok);
        return db;
    }
    static std::string saved(DataBase& db) {
        std::ostringstream out;
        EXPECT_EQ(db.save(out), DbResult::Ok);
        return out.str();
    }
    static DbResult loadInto(DataBase& db, const std::string& file) {
        std::istringstream in(file);
        return db.load(in);
    }
    static int64_t addAccount(DataBase& db, const std::string& name) {
        Account a;
        a.accountName = name;
        a.currencyId = 100000;
        return db.storage->addEntry(a);
    }
    static std::string withHeaderField(std::string file, size_t offset, uint32_t value) {
        std::string v;
        putU32(v, value);
        file.replace(offset, 4, v);
        return file;
    }

    std::shared_ptr<FixedClock> clock;
    ScopedClock scoped;
};

TEST_F(DataBaseTest, AFreshObjectHasAnEmptyStoreWithItsCollections) {
    DataBase db(nullptr);
    EXPECT_FALSE(db.isOpen);
    EXPECT_EQ(db.stamp, 0u);
    EXPECT_EQ(db.createdDay, 0u);
    EXPECT_TRUE(db.storage->entries().empty());
    EXPECT_EQ(db.storage->getInterface(CollectionId::kUsers), db.users);
    EXPECT_EQ(db.storage->interfaceFor(EntryType::kTransaction), db.transactions);
    EXPECT_EQ(db.storage->interfaceFor(EntryType::kTemplateTransaction), db.transactions);
    EXPECT_EQ(db.storage->interfaceFor(EntryType::kFilterSet), db.budgets);
    EXPECT_EQ(db.storage->interfaceFor(3), nullptr);
    for (int64_t id :
         {CollectionId::kCurrencies, CollectionId::kAccounts, CollectionId::kCategories,
          CollectionId::kTransactions, CollectionId::kScheduler, CollectionId::kImport,
          CollectionId::kSettings, CollectionId::kBudgets, CollectionId::kReports,
          CollectionId::kLoans, CollectionId::kUsers, CollectionId::kSplits}) {
        EXPECT_NE(db.storage->getInterface(id), nullptr) << id;
    }
    auto blank = std::dynamic_pointer_cast<User>(db.storage->currentUser());
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->id(), 0);
    ASSERT_EQ(blank->access().size(), 2u);
    EXPECT_EQ(blank->access().at(Permission::kAll), (AccessRow{0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(blank->access().at(Permission::kUsers), (AccessRow{1, 0, 0, 0, 0, 1, 1, 1}));
}

TEST_F(DataBaseTest, NowStampIsMilliseconds) {
    clock->set(19'990'000);  // 1970-01-01 00:00:01.999
    EXPECT_EQ(DataBase::nowStamp(), 1999u);
}

TEST_F(DataBaseTest, ANewDatabaseHoldsItsDefaults) {
    auto db = fresh();
    EXPECT_TRUE(db->isOpen);
    EXPECT_EQ(db->createdDay, 19797u);
    EXPECT_EQ(db->stamp, DataBase::nowStamp());
    auto users = DataBase::listUsers(*db->storage);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->id(), FixedId::kAdministrator);
    EXPECT_EQ(users[0]->userName, "Administrator");
    EXPECT_EQ(db->storage->currentUser()->id(), FixedId::kAdministrator);
    auto currencies = db->currencies->list();
    ASSERT_EQ(currencies.size(), 186u);
    int favourites = 0;
    for (const auto& c : currencies) {
        EXPECT_GE(c->id(), 100000);
        EXPECT_LE(c->id(), 100185);
        favourites += c->options.favorite ? 1 : 0;
    }
    EXPECT_EQ(favourites, 3);
    auto accounts = db->accounts->list();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]->accountName, "Main");
    EXPECT_EQ(accounts[0]->currencyId, 100000);
    EXPECT_FALSE(db->isEditDenied(Permission::kAccounts));
    EXPECT_TRUE(db->canCreate(Permission::kTransactions));
}

TEST_F(DataBaseTest, HeaderBytesOfASavedFile) {
    auto db = fresh();
    const std::string file = saved(*db);
    ASSERT_GT(file.size(), 32u);
    EXPECT_EQ(getU32(file.data()), 32u);
    EXPECT_EQ(getU32(file.data() + 4), 530u);
    EXPECT_EQ(file.substr(8, 9), "Moxel DBE");
    EXPECT_EQ(getU64(file.data() + 17), db->stamp);
    EXPECT_EQ(getU32(file.data() + 25), db->createdDay);
    EXPECT_EQ(file.substr(29, 3), std::string(3, '\0'));
}

TEST_F(DataBaseTest, SaveAndLoadRoundTripEveryVersion) {
    auto db = fresh();
    const int64_t a = addAccount(*db, "Savings");
    Account changed = *db->accounts->list().back();
    changed.accountName = "Rainy day";
    db->storage->updateEntry(changed);
    db->storage->removeEntry(EntryType::kAccount, a);
    const std::string file = saved(*db);
    std::string body;
    db->storage->save(body);

    DataBase back(nullptr);
    ASSERT_EQ(loadInto(back, file), DbResult::Ok);
    EXPECT_TRUE(back.isOpen);
    EXPECT_EQ(back.stamp, db->stamp);
    EXPECT_EQ(back.createdDay, db->createdDay);
    std::string again;
    back.storage->save(again);
    EXPECT_EQ(again, body);
    EXPECT_EQ(back.storage->getEntry(EntryType::kAccount, a)->status(), Status::kRemoved);
    EXPECT_EQ(back.currencies->list().size(), 186u);
}

// A save writes the logged-in user's view state; unchanged, it must not become a change that
// travels to the other computers on every save.
TEST_F(DataBaseTest, ASaveWithoutChangesStoresNothing) {
    auto db = fresh();
    saved(*db);
    const size_t versions = db->storage->versions().size();
    const size_t pending = db->storage->pendingChanges().size();
    const std::string first = saved(*db);
    EXPECT_EQ(db->storage->versions().size(), versions);
    EXPECT_EQ(db->storage->pendingChanges().size(), pending);
    EXPECT_TRUE(saved(*db) == first);
}

TEST_F(DataBaseTest, VersionTable) {
    auto db = fresh();
    const std::string file = saved(*db);
    struct Case {
        uint32_t version;
        DbResult result;
    };
    // 440 is the older format, whose own layout this file does not follow: damaged.
    for (const Case& c : {Case{531, DbResult::VersionTooNew}, Case{439, DbResult::VersionTooOld},
                          Case{440, DbResult::DamagedBody}, Case{441, DbResult::Ok},
                          Case{519, DbResult::Ok}, Case{520, DbResult::Ok}}) {
        DataBase other(nullptr);
        EXPECT_EQ(loadInto(other, withHeaderField(file, 4, c.version)), c.result) << c.version;
        EXPECT_EQ(other.isOpen, c.result == DbResult::Ok) << c.version;
    }
    // Below 501 the CRCs are not checked: a damaged header CRC then still loads.
    std::string body;
    db->storage->save(body);
    body[60] ^= 0x1;
    std::ostringstream packed;
    format::deflateStream(body, packed);
    const std::string damaged = file.substr(0, 32) + packed.str();
    DataBase other(nullptr);
    EXPECT_EQ(loadInto(other, damaged), DbResult::DamagedBody);
    EXPECT_EQ(loadInto(other, withHeaderField(damaged, 4, 500)), DbResult::Ok);
}

TEST_F(DataBaseTest, NotADatabase) {
    auto db = fresh();
    std::string file = saved(*db);
    std::string wrongMagic = file;
    wrongMagic[16] = '\0';  // "Moxel DB" and a zero byte
    DataBase other(nullptr);
    EXPECT_EQ(loadInto(other, wrongMagic), DbResult::NotADatabase);
    EXPECT_EQ(loadInto(other, file.substr(0, 16)), DbResult::NotADatabase);
    EXPECT_EQ(loadInto(other, ""), DbResult::NotADatabase);
}

TEST_F(DataBaseTest, ADamagedFileIsRefusedWhole) {
    auto db = fresh();
    addAccount(*db, "Savings");
    const std::string file = saved(*db);
    std::vector<std::string> damaged = {file.substr(0, file.size() / 2),
                                        file.substr(0, file.size() - 1),
                                        withHeaderField(file, 0, 1'000'000)};
    std::string flipped = file;
    flipped[file.size() / 2] ^= 0x40;
    damaged.push_back(flipped);
    for (const auto& bad : damaged) {
        DataBase other(nullptr);
        EXPECT_EQ(loadInto(other, bad), DbResult::DamagedBody);
        EXPECT_FALSE(other.isOpen);
        EXPECT_TRUE(other.storage->entries().empty());
        EXPECT_EQ(other.lastStatus().code(), DbResult::DamagedBody);
        EXPECT_FALSE(other.lastStatus().reason().empty());
        EXPECT_TRUE(other.lastStatus().offset()) << other.lastStatus().toString();
    }
}

TEST_F(DataBaseTest, AFailedLoadSaysWhyAndWhere) {
    auto db = fresh();
    std::string body;
    db->storage->save(body);
    // The last Block loses its last 7 bytes; the zlib stream around it is whole.
    std::ostringstream packed;
    ASSERT_EQ(format::deflateStream(body.substr(0, body.size() - 7), packed), 0);
    const std::string file = saved(*db).substr(0, 32) + packed.str();
    DataBase other(nullptr);
    ASSERT_EQ(loadInto(other, file), DbResult::DamagedBody);
    const std::string text = other.lastStatus().toString();
    EXPECT_EQ(text.find("damaged body (-7): the body ends at byte " +
                        format::byteCount(body.size() - 7) + " inside a Block of "),
              0u)
        << text;
    EXPECT_LT(*other.lastStatus().offset(), body.size() - 7);

    ASSERT_EQ(loadInto(other, saved(*db)), DbResult::Ok);
    EXPECT_TRUE(other.lastStatus().ok());
    EXPECT_EQ(loadInto(other, withHeaderField(file, 4, 531)), DbResult::VersionTooNew);
    EXPECT_EQ(other.lastStatus().reason(),
              "version 531 is newer than 530, the newest this program reads");
}

// Files whose body inflates far beyond what its compressed size can honestly hold: refused as
// damaged before they are inflated whole, by every reader of a body.
struct BombCase {
    const char* what;
    std::function<DbResult(DataBase&, std::istream&)> read;
    bool syncFile;
    bool merges;  // into the open books, which then stay as they were; a load replaces them
};

const BombCase kBombReaders[] = {
    {"load", [](DataBase& db, std::istream& in) { return db.load(in); }, false, false},
    {"sync file", [](DataBase& db, std::istream& in) { return db.readSyncFile(in); }, true, true},
    {"snapshot", [](DataBase& db, std::istream& in) { return db.importSnapshot(in); }, false, true},
    {"import", [](DataBase& db, std::istream& in) { return db.importDatabase(in, ""); }, false,
     true},
};

std::string bombFile(const DataBase& db, bool syncFile, const std::string& packed) {
    std::string file;
    if (syncFile) {
        file = "MDBSYNC";
        putU32(file, 530);
        putU64(file, db.stamp);
    } else {
        putU32(file, 32);
        putU32(file, 530);
        file += "Moxel DBE";
        putU64(file, db.stamp);
        putU32(file, db.createdDay);
        file.resize(32, '\0');
    }
    return file + packed;
}

TEST_F(DataBaseTest, ABodyOfValidBlocksBeyondItsBoundIsRefused) {
    // One valid Block of 1 KiB, 20,000 times: 20 MiB that level 9 packs into some 20 KB.
    Storage::Block unit;
    unit.setEntryId(5);
    unit.setKey(5);
    unit.setEntryType(777);
    unit.setStamp(1);
    unit.fields[9] = std::string(1000, 'x');
    std::string one;
    Storage::Block::writeTo(unit, one);
    const std::string packed = deflateRepeated(one, 20000, 9);
    for (const BombCase& c : kBombReaders) {
        auto db = fresh();
        const size_t versions = db->storage->versions().size();
        std::istringstream in(bombFile(*db, c.syncFile, packed));
        EXPECT_EQ(c.read(*db, in), DbResult::DamagedBody) << c.what;
        EXPECT_NE(db->lastStatus().reason().find("the body inflates beyond"), std::string::npos)
            << c.what << ": " << db->lastStatus().toString();
        if (c.merges) {
            EXPECT_EQ(db->storage->versions().size(), versions) << c.what;
        } else {
            EXPECT_TRUE(db->storage->versions().empty()) << c.what;
        }
    }
}

TEST_F(DataBaseTest, ABombIsRefusedBeforeItIsReadWhole) {
    // 256 MiB of zeros, 1.2 MB packed: the reader stops long before the end of the file.
    const std::string packed = deflateRepeated(std::string(1 << 20, '\0'), 256, 1);
    for (const BombCase& c : kBombReaders) {
        auto db = fresh();
        WindowedBuffer buffer(bombFile(*db, c.syncFile, packed));
        std::istream in(&buffer);
        EXPECT_EQ(c.read(*db, in), DbResult::DamagedBody) << c.what;
        EXPECT_LT(buffer.furthest(), packed.size() / 8) << c.what;
    }
}

TEST_F(DataBaseTest, CreatedDayZeroLoadsAsToday) {
    auto db = fresh();
    const std::string file = withHeaderField(saved(*db), 25, 0);
    clock->setSeconds(19800LL * 86400);
    DataBase other(nullptr);
    ASSERT_EQ(loadInto(other, file), DbResult::Ok);
    EXPECT_EQ(other.createdDay, 19800u);
}

TEST_F(DataBaseTest, SaveFileReplacesAtomicallyAndAFailedSaveKeepsTheOldFile) {
    const auto dir = std::filesystem::temp_directory_path() / "moxel-db-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "books.mfd").string();
    auto db = fresh();
    ASSERT_EQ(db->save(path), DbResult::Ok);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    DataBase back(nullptr);
    EXPECT_EQ(back.load(path), DbResult::Ok);

    const auto before = std::filesystem::file_size(path);
    addAccount(*db, "Savings");
    {
        test::FileSizeLimit full(before / 2);  // the disk fills up half way
        EXPECT_EQ(db->save(path), DbResult::WriteFailed);
    }
    EXPECT_EQ(db->lastStatus().code(), DbResult::WriteFailed);
    EXPECT_NE(db->lastStatus().reason().find("cannot write"), std::string::npos)
        << db->lastStatus().toString();
    EXPECT_EQ(std::filesystem::file_size(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(back.load(path), DbResult::Ok);
    EXPECT_EQ(back.accounts->list().size(), 1u);
    EXPECT_EQ(back.load(dir / "missing.mfd"), DbResult::CannotOpen);
    std::filesystem::remove_all(dir);
}

TEST_F(DataBaseTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    const auto dir = std::filesystem::temp_directory_path() / "moxel-db-fifo-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto pipe = dir / "pipe.mfd";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto db = fresh();
    for (const std::filesystem::path& path : {pipe, std::filesystem::path("/dev/zero"), dir}) {
        SCOPED_TRACE(path.string());
        DataBase other(nullptr);
        EXPECT_EQ(other.load(path), DbResult::CannotOpen);
        EXPECT_NE(other.lastStatus().reason().find("not a regular file"), std::string::npos)
            << other.lastStatus().toString();
        EXPECT_EQ(db->importSnapshot(path).code, DbResult::CannotOpen);
        EXPECT_EQ(db->readSyncFile(path).code, DbResult::CannotOpen);
        // A template that is no file makes the books from the defaults, as a missing one does.
        EXPECT_EQ(other.open(path, 0, "Administrator", "", ""), DbResult::Ok);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(DataBaseTest, ATemplateMovesToThePresent) {
    auto templ = fresh();
    Transaction rent;
    rent.description = "Rent";
    rent.sourceAccountId = templ->accounts->list()[0]->id();
    rent.sourceAmount = rent.destinationAmount = 500;
    Schedule monthly;
    monthly.start = 19000;
    monthly.end = 19900;
    const int64_t templateId = templ->transactions->addTemplate(rent, monthly);
    ASSERT_NE(templateId, 0);
    const std::string file = saved(*templ);
    clock->setSeconds(20000LL * 86400 + 3600);
    DataBase db(nullptr);
    std::istringstream in(file);
    ASSERT_EQ(db.open(in, 0, "Admin", "A", "B"), DbResult::Ok);
    EXPECT_NE(db.stamp, templ->stamp);
    EXPECT_EQ(db.createdDay, 20000u);
    EXPECT_EQ(db.users->get(FixedId::kAdministrator).userName, "Admin");
    EXPECT_EQ(db.interval.startDay(), DayTime::fromDate(2024, 9, 1).days);  // 2024-10-05's month
    EXPECT_EQ(db.accounts->list()[0]->openingDate.days, 20000);
    EXPECT_EQ(db.users->get(FixedId::kAdministrator).periodStart, db.interval.startDay());
    auto templates = DataBase::listTemplates(*db.storage);
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0]->schedule.start, 20000 - 60);
    EXPECT_EQ(templates[0]->schedule.end, 19900);
}

TEST_F(DataBaseTest, LoginAndRights) {
    auto db = fresh();
    User clerk;
    clerk.userName = "Clerk";
    clerk.periodStart = DayTime::fromDate(2024, 2, 31).days;  // stored in reverse order
    clerk.periodEnd = DayTime::fromDate(2024, 2, 1).days;
    clerk.setAccessRow(Permission::kAccounts, AccessRow{1, 0, 1, 0, 0, 0, 0, 0});
    const int64_t clerkId = db->storage->addEntry(clerk);
    User blocked;
    blocked.blocked = 1;
    const int64_t blockedId = db->storage->addEntry(blocked);

    EXPECT_FALSE(db->setCurrentUser(blockedId));
    EXPECT_FALSE(db->setCurrentUser(424242));
    EXPECT_EQ(db->storage->currentUser()->id(), FixedId::kAdministrator);
    ASSERT_TRUE(db->setCurrentUser(clerkId));
    EXPECT_EQ(db->interval.startDay(), DayTime::fromDate(2024, 2, 1).days);
    EXPECT_EQ(db->interval.endDay(), DayTime::fromDate(2024, 2, 31).days);
    Account fresh;
    EXPECT_TRUE(db->isSaveDenied(fresh));  // create withheld
    EXPECT_FALSE(db->isSaveDenied(*db->accounts->list()[0]));
    EXPECT_FALSE(db->canCreate(Permission::kAccounts));
    EXPECT_FALSE(db->isEditDenied(Permission::kAccounts));
    EXPECT_TRUE(db->isPermissionsDenied(Permission::kAccounts));
    EXPECT_FALSE(db->isAccessDenied(Permission::kAccounts));
}

TEST_F(DataBaseTest, AReadOnlyUserCannotWriteNorChangeThePassword) {
    auto db = fresh();
    User reader;
    reader.readOnly = 1;
    const int64_t id = db->storage->addEntry(reader);
    ASSERT_TRUE(db->setCurrentUser(id));
    EXPECT_TRUE(db->storage->isReadOnly());
    EXPECT_EQ(addAccount(*db, "x"), 0);
    db->changePassword("secret", "hint");
    EXPECT_FALSE(db->users->get(id).hasPassword());
}

TEST_F(DataBaseTest, ChangePasswordStoresAHash) {
    auto db = fresh();
    db->changePassword("secret", "the usual");
    User admin = db->users->get(FixedId::kAdministrator);
    EXPECT_TRUE(admin.checkPassword("secret").matched);
    EXPECT_EQ(admin.passwordHint, "the usual");
    EXPECT_EQ(admin.storedPassword().find("secret"), std::string::npos);
}

// The collections the book builds are wired to each other: the scheduled occurrences that are
// not stored yet count in the account and category rows of a book built here.
TEST_F(DataBaseTest, ScheduledOccurrencesCountInTheRowsOfABuiltBook) {
    auto db = fresh();
    const int64_t account = db->accounts->list()[0]->id();
    Category food;
    food.categoryName = "Food";
    food.setParentId(CategoryDirectory::kCategories);
    const int64_t category = db->categories->add(food);
    ASSERT_NE(category, 0);
    const int32_t today = DayTime::today();
    Transaction weekly;
    weekly.description = "Groceries";
    weekly.sourceAccountId = account;
    weekly.sourceAmount = weekly.destinationAmount = 25;
    weekly.categoryId = category;
    weekly.date = DayTime(today + 2, 0);
    Schedule daily;
    daily.kind = kScheduleDaily;
    daily.dayNumber = 1;
    daily.start = today + 2;
    ASSERT_NE(db->transactions->addTemplate(weekly, daily), 0);

    // Days today+2 to today+4: three occurrences of 25 out of the account.
    auto accounts = db->accounts->BuildAccountRows(today + 4, TotalRow::kLeftOut,
                                                   Accounts::Balances::kComputed);
    double periodBalance = 0.0;
    for (const auto& row : accounts->children)
        if (row->id == account)
            periodBalance = row->numberCells[AccountCell::kPeriodBalanceAll];
    EXPECT_DOUBLE_EQ(periodBalance, -75.0);

    const int64_t currency = db->accounts->currencyOf(account);
    auto categories = db->categories->BuildCategoryRows(CategoryDirectory::kCategories, currency,
                                                        today, today + 4, {});
    double spent = 0.0;
    for (const auto& row : categories->children)
        if (row->id == category)
            spent = row->numberCells[CategoryCell::kTotal];
    EXPECT_DOUBLE_EQ(spent, -75.0);
}

// A collection without the collaborators it reads is refused, not quietly left to do less.
TEST_F(DataBaseTest, CollectionsWithoutTheirCollaboratorsAreRefused) {
    DataBase db(nullptr);
    EXPECT_THROW(Reports(db.storage, Reports::Collaborators{db.transactions, db.categories,
                                                            nullptr, db.currencies, db.loans}),
                 std::logic_error);
    EXPECT_THROW(Reports(db.storage, Reports::Collaborators{db.transactions, db.categories,
                                                            db.accounts, db.currencies, nullptr}),
                 std::logic_error);
    EXPECT_THROW(Import(db.storage, db.categories, nullptr), std::logic_error);
    EXPECT_THROW(db.accounts->wire(nullptr, db.scheduler), std::logic_error);

    // Built but never wired: a row build with balances throws instead of leaving them out.
    Accounts unwired(db.storage, db.currencies);
    EXPECT_THROW(unwired.BuildAccountRows(0, TotalRow::kLeftOut, Accounts::Balances::kComputed),
                 std::logic_error);
    Categories unwiredCategories(db.storage, db.currencies);
    EXPECT_THROW(unwiredCategories.BuildCategoryRows(CategoryDirectory::kCategories, 100000, 0, 0,
                                                     {}),
                 std::logic_error);
}

}  // namespace
}  // namespace moxel
