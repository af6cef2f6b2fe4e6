/*
 * Builds an empty set of books and gives the file operations their shared opening, error and
 * status handling. createStorage makes a store, then constructs the collections on it in
 * dependency order and registers each under its fixed id; two of them get their later-built
 * partners at the end. Path operations run a stream step between opening and, for writes,
 * committing, and leave their outcome in lastStatus_. The rights queries pass the store's current
 * user to the store, which decides.
 */
#include "book/DataBase.h"

#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Currencies.h"
#include "base/Clock.h"
#include "base/SigningKey.h"
#include "book/Users.h"
#include "format/AtomicFile.h"
#include "format/InputFile.h"
#include "plans/Budgets.h"
#include "plans/Loans.h"
#include "reports/Reports.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Import.h"
#include "transactions/ReconciliationLock.h"
#include "transactions/Scheduler.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace {

// The user a fresh store acts for until somebody logs in: id 0, which no rights test restricts.
std::shared_ptr<User> blankUser() {
    auto user = std::make_shared<User>();
    user->setAccessRow(Permission::kAll, AccessRow{0, 0, 0, 0, 0, 1, 1, 1});
    user->setAccessRow(Permission::kUsers, AccessRow{1, 0, 0, 0, 0, 1, 1, 1});
    return user;
}

// Builds a collection on the store and registers that same object under the id, so the member that
// receives the result and the store refer to one instance. C must take the store as its first
// constructor argument, followed by the collaborators in the order given.
template <class C, class... Collaborators>
std::shared_ptr<C> make(const std::shared_ptr<Storage>& store, int64_t collectionId,
                        Collaborators&&... collaborators) {
    auto collection = std::make_shared<C>(store, std::forward<Collaborators>(collaborators)...);
    store->registerInterface(collectionId, collection);
    return collection;
}

// Asks the store for the entries of one type on behalf of its acting user, then keeps those whose
// class really is T; an entry of another class is skipped, so the list holds no null.
template <class T>
std::vector<std::shared_ptr<T>> listOf(const Storage& store, EntryTypeCode type) {
    std::vector<std::shared_ptr<T>> list;
    for (const auto& entry : store.listEntries(type, store.actingUser())) {
        if (auto typed = std::dynamic_pointer_cast<T>(entry)) list.push_back(std::move(typed));
    }
    return list;
}

}  // namespace

DataBase::DataBase(std::shared_ptr<Settings::IFormatter> formatter)
    : formatter(std::move(formatter)) {
    createStorage();
}

// Members go in reverse declaration order: the collections before the store they hold.
DataBase::~DataBase() = default;

// The order of the lines matters: collaborators are passed as the pointers stand at that moment. A
// collection moved above one it takes would get null on the first call, made by the constructor,
// and the previous store's collection on a later one. The formatter and parallelism members
// outlive the call and are handed to the new objects.
void DataBase::createStorage() {
    isOpen = false;
    stamp = 0;
    createdDay = 0;
    // A new store: nobody is logged in to sign.
    signingKey_.reset();
    signerId_ = 0;
    // A key opened by checkLogin belongs to a user of the former store; left here, it could be
    // taken up for a user with the same id in the new one.
    openedKey_.reset();
    openedFor_ = 0;
    storage = std::make_shared<Storage>();
    storage->setParallelism(parallelism);
    storage->setCurrentUser(blankUser());
    settings = make<Settings>(storage, CollectionId::kSettings);
    settings->formatter = formatter;
    users = make<Users>(storage, CollectionId::kUsers);
    currencies = make<Currencies>(storage, CollectionId::kCurrencies, settings);
    accounts = make<Accounts>(storage, CollectionId::kAccounts, currencies);
    categories = make<Categories>(storage, CollectionId::kCategories, currencies);
    // Needs accounts, so it comes after them; splits and transactions share this one instance.
    auto lock = std::make_shared<const ReconciliationLock>(storage, accounts);
    splits = make<Splits>(storage, CollectionId::kSplits, lock);
    scheduler = make<Scheduler>(storage, CollectionId::kScheduler, accounts, currencies);
    transactions =
        make<Transactions>(storage, CollectionId::kTransactions,
                           Transactions::Collaborators{settings, currencies, accounts, categories,
                                                       splits, scheduler, lock});
    budgets = make<Budgets>(storage, CollectionId::kBudgets,
                            Budgets::Collaborators{transactions, accounts, currencies, scheduler});
    loans = make<Loans>(storage, CollectionId::kLoans,
                        Loans::Collaborators{transactions, scheduler, currencies});
    reports = make<Reports>(storage, CollectionId::kReports,
                            Reports::Collaborators{transactions, categories, accounts, currencies, loans});
    importer = make<Import>(storage, CollectionId::kImport, categories, transactions);
    // The collections built before those they read get them now that all are built.
    accounts->wire(transactions, scheduler);
    categories->wire(transactions, scheduler);
}

std::vector<std::shared_ptr<TemplateTransaction>> DataBase::listTemplates(const Storage& store) {
    return listOf<TemplateTransaction>(store, EntryType::kTemplateTransaction);
}

std::vector<std::shared_ptr<User>> DataBase::listUsers(const Storage& store) {
    return listOf<User>(store, EntryType::kUser);
}

// --- the file operations' common steps ---

DbResult DataBase::finish(format::Status status) {
    // The code is read from the member because the argument has been moved from.
    lastStatus_ = std::move(status);
    return lastStatus_.code();
}

// Only a failure to open is noted here. The result of the read step is passed on as it is, so that
// step has to call finish itself.
DbResult DataBase::readFile(const std::filesystem::path& path,
                            const std::function<DbResult(std::istream&)>& read) {
    format::InputFile file;
    if (format::Status opened = file.open(path); !opened.ok()) return finish(std::move(opened));
    return read(file.stream());
}

DbResult DataBase::writeFile(const std::filesystem::path& path,
                             const std::function<DbResult(std::ostream&)>& write) {
    // Straight into the temporary file as the body is deflated: a large book is never held
    // whole in memory, and a failure part-way leaves the old file as it was.
    format::AtomicFile file;
    if (format::Status opened = file.open(path); !opened.ok()) return finish(std::move(opened));
    const DbResult result = write(file.stream());
    if (result != DbResult::Ok) {
        // The file's own reason says more than that the output failed.
        if (format::Status failure = file.writeFailure(); !failure.ok())
            return finish(std::move(failure));
        // Returned without finish, so lastStatus_ keeps the reason the write step noted. The file
        // is not committed on this path.
        return result;
    }
    // A body written without error is not yet success: a failing commit becomes the outcome.
    return finish(file.commit());
}

// Turns the two exceptions of running out of room into a status with the caller's failure code;
// any other exception passes through to the caller.
format::Status DataBase::guarded(DbResult failure, const std::function<format::Status()>& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return {failure, "not enough memory for the books in this file"};
    } catch (const std::length_error&) {
        return {failure, "the books in this file are too large to hold"};
    }
}

format::Status DataBase::keyOfTwoEntries() {
    // A second entry would take the version from the first: the first would live on in memory
    // and be gone from the next save.
    return format::Status::damaged("one version key names versions of two entries");
}

uint64_t DataBase::nowStamp() {
    // 10,000 ticks make one millisecond, and the division drops the rest: 15,009,999 ticks give
    // 1,500.
    return static_cast<uint64_t>(Clock::current().utcTicks()) / 10'000;
}

// --- the logged-in user ---

std::shared_ptr<User> DataBase::loggedInUser() const {
    // Null when the store's current user is not a User object.
    return std::dynamic_pointer_cast<User>(storage->currentUser());
}

bool DataBase::isSaveDenied(const Storage::Entry& entry) const {
    // An entry with id 0 is not stored yet, so saving it needs the right to create; one with id 42
    // needs the right to edit.
    const uint32_t right = entry.id() == 0 ? kAccessCreate : kAccessEdit;
    return storage->entryAccessDenied(loggedInUser(), entry, right, Storage::OwnRows::kCounted,
                                      Storage::References::kFollowed);
}

bool DataBase::isPermissionsDenied(int64_t permissionId) const {
    return storage->isDenied(loggedInUser(), permissionId, kAccessPermissions);
}

bool DataBase::isAccessDenied(int64_t permissionId) const {
    return storage->isDenied(loggedInUser(), permissionId, kAccessView);
}

bool DataBase::isEditDenied(int64_t permissionId) const {
    return storage->isDenied(loggedInUser(), permissionId, kAccessEdit);
}

bool DataBase::canCreate(int64_t permissionId) const {
    return !storage->isDenied(loggedInUser(), permissionId, kAccessCreate);
}

}  // namespace moxel
