#include <algorithm>
#include <optional>
#include <sstream>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/CurrencyTable.h"
#include "base/DayTime.h"
#include "book/DataBase.h"
#include "book/HeldBody.h"
#include "book/Users.h"
#include "format/BodyReader.h"
#include "format/DatabaseFile.h"
#include "format/InputFile.h"
#include "format/LegacyBackup.h"
#include "format/LegacyFile.h"
#include "legacy/Converter.h"
#include "store/DBSettings.h"
#include "store/EntryArena.h"
#include "store/User.h"
#include "transactions/Scheduler.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace {

constexpr int32_t kTemplateLeadDays = 60;

// What the entries of a book take, against its compressed body: a transaction takes a little more
// memory than its stored bytes, which deflate packs about 4:1. Kept below the usual, as memory
// touched ahead and not taken is touched in vain.
constexpr uint64_t kEntryBytesPerCompressedByte = 4;

// The threads that touch the entries' memory ahead while a large body is read.
unsigned touchThreads(const format::Parallelism& parallelism) {
    return parallelism.spareThreads(4);
}

// Whether the body of the database file at the input's position begins with a whole Block
// header: memory is touched ahead only for such a body, so that a file with a book's header and
// nothing of a body after it is refused at once, not after memory was made ready for its size.
bool bodyBegins(std::istream& in) {
    const std::streampos start = in.tellg();
    format::FileHeader header;
    format::BlockHeader first;
    bool begins = start != std::streampos(-1) &&
                  format::FileHeader::decode(in, format::FileVersion::kLegacy, header).ok();
    if (begins) {
        in.seekg(start + std::streamoff(header.bodyOffset));
        begins = in.good() && format::readFirstBlockHeader(in, first).ok();
    }
    in.clear();
    in.seekg(start);
    return begins;
}

}  // namespace

namespace FileVersion = format::FileVersion;

DbResult DataBase::load(std::istream& in) {
    createStorage();
    convertedFromOlderFormat = false;
    if (format::isLegacyFile(in)) {
        uint64_t fileStamp = 0;
        format::Status status = guarded(
            DbResult::DamagedBody, [&] { return Converter::convertFile(in, storage, fileStamp); });
        if (status.ok()) {
            stamp = fileStamp;
            createdDay = static_cast<uint32_t>(DayTime::today());
            isOpen = true;
        } else {
            createStorage();  // never part of the books
        }
        convertedFromOlderFormat = status.ok();
        return finish(std::move(status));
    }
    format::FileHeader header;
    format::BlockList blocks;
    format::Status status = guarded(DbResult::DamagedBody, [&] {
        std::optional<EntryArena::Ahead> ahead;
        if (const uint64_t compressed = bytesLeft(in);
            compressed >= parallelism.minPipelineBytes && touchThreads(parallelism) > 0 &&
            bodyBegins(in))
            ahead.emplace(compressed * kEntryBytesPerCompressedByte, touchThreads(parallelism));
        format::Status read = format::readDatabaseFile(in, FileVersion::kLegacy, std::nullopt,
                                                       header, blocks, parallelism);
        if (ahead)
            ahead->stop();
        if (read.ok())
            dropSharedKey(blocks);
        if (read.ok() && !storage->loadBlocks(blocks))
            return keyOfTwoEntries();
        return read;
    });
    if (!status.ok()) {
        createStorage();  // never part of the books
        return finish(std::move(status));
    }
    stamp = header.stamp;
    createdDay = header.createdDay;
    if (header.version <= FileVersion::kLastSeparateSchedules)
        scheduler->mergeSchedules();
    if (createdDay == 0)
        createdDay = static_cast<uint32_t>(DayTime::today());
    {
        // Built now, on several threads, so that the first register after opening finds it.
        auto lock = storage->readLock();
        transactions->accountIndex();
    }
    isOpen = true;
    return finish({});
}

DbResult DataBase::load(const std::filesystem::path& path) {
    return readFile(path, [this](std::istream& in) { return load(in); });
}

DbResult DataBase::open(std::istream& in, uint8_t firstDayOfWeek,
                        const std::string& administratorName, const std::string& caption1,
                        const std::string& caption2) {
    createStorage();
    if (load(in) == DbResult::Ok) {
        moveTemplateToPresent();
    } else {
        buildDefaults();
    }
    stamp = nowStamp();
    createdDay = static_cast<uint32_t>(DayTime::today());
    renewKeys();

    DBSettings dbSettings = *settings->getDBSettings();
    dbSettings.firstDayOfWeek = firstDayOfWeek;
    dbSettings.customField1Caption = caption1;
    dbSettings.customField2Caption = caption2;
    dbSettings.useHistoricalRates = 0;
    dbSettings.excludeUncleared = 0;
    dbSettings.lastQuotesTime = 0;
    settings->saveDBSettings(dbSettings);

    User administrator = users->get(FixedId::kAdministrator);
    administrator.userName = administratorName;
    users->update(administrator);
    setCurrentUser(FixedId::kAdministrator);
    return finish({});
}

// A template that cannot be opened makes the database from the defaults, as a stream that holds
// no database file does.
DbResult DataBase::open(const std::filesystem::path& path, uint8_t firstDayOfWeek,
                        const std::string& administratorName, const std::string& caption1,
                        const std::string& caption2) {
    format::InputFile file;
    std::istringstream none;
    std::istream& in = file.open(path).ok() ? file.stream() : none;
    return open(in, firstDayOfWeek, administratorName, caption1, caption2);
}

void DataBase::buildDefaults() {
    isOpen = true;
    storage->setCurrentUser(std::make_shared<User>());
    interval.setMonth(DayTime::today());

    User administrator;
    administrator.setId(FixedId::kAdministrator);
    administrator.userName = "Administrator";
    administrator.defaultCurrency = kFirstBuiltInCurrencyId;
    administrator.periodStart = interval.startDay();
    administrator.periodEnd = interval.endDay();
    storage->updateEntry(administrator);

    for (size_t row = 0; row < CurrencyCodeTable.size(); ++row) {
        storage->updateEntry(builtInCurrency(row));
    }

    Account main;
    main.accountName = "Main";
    main.currencyId = kFirstBuiltInCurrencyId;
    main.openingDate = DayTime(DayTime::today(), 0);
    storage->addEntry(main);
}

// A template database starts its new life today: its schedules, saved periods and opening
// dates move to the present.
void DataBase::moveTemplateToPresent() {
    storage->setCurrentUser(std::make_shared<User>());
    const int32_t today = DayTime::today();
    for (const auto& live : listTemplates(*storage)) {
        TemplateTransaction copy = *live;
        copy.schedule.start = today - kTemplateLeadDays;
        storage->updateEntry(copy);
    }
    interval.setMonth(today);
    for (const auto& live : listUsers(*storage)) {
        User copy = *live;
        copy.periodStart = interval.startDay();
        copy.periodEnd = interval.endDay();
        storage->updateEntry(copy);
    }
    for (const auto& live : accounts->list()) {
        Account copy = *live;
        copy.openingDate = DayTime(today, 0);
        storage->updateEntry(copy);
    }
}

namespace {

bool sameViewState(const User& a, const User& b) {
    return a.periodStart == b.periodStart && a.periodEnd == b.periodEnd &&
           a.rowOrder == b.rowOrder && a.expandedRows == b.expandedRows &&
           a.lastCategoryParent == b.lastCategoryParent &&
           a.showOverallBalance == b.showOverallBalance &&
           a.showClosedAccounts == b.showClosedAccounts &&
           a.showFutureTransactions == b.showFutureTransactions &&
           a.showReconciledBalance == b.showReconciledBalance &&
           a.showFavoritesOnly == b.showFavoritesOnly && a.viewFlagsSpare == b.viewFlagsSpare &&
           a.defaultCurrency == b.defaultCurrency && a.defaultTemplate == b.defaultTemplate &&
           a.defaultAccount == b.defaultAccount;
}

}  // namespace

DbResult DataBase::save(std::ostream& out) {
    storeViewState();
    return writeDatabase(out);
}

void DataBase::storeViewState() {
    // The logged-in user's view state goes into its stored record, whatever its rights.
    if (auto current = loggedInUser()) {
        User stored = users->get(current->id());
        const User before = stored;
        if (stored.id() != 0) {
            stored.periodStart = interval.startDay();
            stored.periodEnd = interval.endDay();
            stored.rowOrder = current->rowOrder;
            stored.expandedRows = current->expandedRows;
            stored.lastCategoryParent = current->lastCategoryParent;
            stored.showOverallBalance = current->showOverallBalance;
            stored.showClosedAccounts = current->showClosedAccounts;
            stored.showFutureTransactions = current->showFutureTransactions;
            stored.showReconciledBalance = current->showReconciledBalance;
            stored.showFavoritesOnly = current->showFavoritesOnly;
            stored.viewFlagsSpare = current->viewFlagsSpare;
            stored.defaultCurrency = current->defaultCurrency;
            stored.defaultTemplate = current->defaultTemplate;
            stored.defaultAccount = current->defaultAccount;
            // Unchanged view state is not stored again: an update rewrites the header version,
            // and every save would then become a change sent to the other computers. It is the
            // user's own change: the other copies take no user's record from the program.
            if (!sameViewState(stored, before))
                storage->updateEntryAs(stored, current, Storage::Rights::kForced);
        }
    }
}

DbResult DataBase::writeDatabase(std::ostream& out) {
    return finish(guarded(DbResult::WriteFailed, [&] {
        // The book as it is at one moment, taken under the lock in a few milliseconds; deflated
        // and written without it, so that a change made meanwhile is stored at once (and goes
        // into the next save).
        std::optional<HeldBody> held;
        {
            const auto lock = storage->readLock();
            held.emplace(*storage, parallelism);
        }
        const format::FileHeader header{format::FileHeader::kSize, FileVersion::kCurrent, stamp,
                                        createdDay};
        return format::writeDatabaseFile(out, header, held->body(), parallelism);
    }));
}

DbResult DataBase::save(const std::filesystem::path& path) {
    // Converting a book must never destroy the only copy of the older file: it is copied aside
    // before the new file is begun.
    if (format::Status kept = format::keepLegacyOriginal(path); !kept.ok())
        return finish(std::move(kept));
    return writeFile(path, [this](std::ostream& out) { return save(out); });
}

}  // namespace moxel
