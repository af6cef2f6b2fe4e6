/*
 * Reads and writes a whole database as a header followed by a zlib-compressed body of Blocks.
 * Loading fills a fresh storage and replaces it again if the body is damaged; opening starts new
 * books from a template, or from built-in defaults when the template cannot be loaded. Saving
 * first puts the logged-in user's view state into the store, then writes header and body. The file
 * variants wrap the stream ones.
 */
#include <fstream>
#include <sstream>

#include "Account.h"
#include "Accounts.h"
#include "AtomicFile.h"
#include "BodyReader.h"
#include "CurrencyTable.h"
#include "DataBase.h"
#include "Scheduler.h"
#include "TemplateTransaction.h"
#include "User.h"
#include "Users.h"
#include "ZlibStream.h"

namespace moxel {

namespace {

constexpr int32_t kTemplateLeadDays = 60;

bool seekTo(std::istream& in, uint32_t offset) {
    // A fail bit left by an earlier read would make the seek fail, so the state is reset first.
    in.clear();
    in.seekg(offset, std::ios::beg);
    return static_cast<bool>(in);
}

}  // namespace

// Inflates the body without decoding it, into memory as one string; a stream that stops before its
// zlib end counts as damaged.
DbResult DataBase::loadBody(std::istream& in, const DatabaseHeader& header, std::string& body) {
    if (!seekTo(in, header.bodyOffset)) return DbResult::DamagedBody;
    if (inflateStream(in, body) != ZlibResult::kStreamEnd) return DbResult::DamagedBody;
    return DbResult::Ok;
}

// The present books are dropped before the header is even read, so after any failure the storage
// is empty rather than what it was.
DbResult DataBase::load(std::istream& in) {
    createStorage();
    in.clear();
    in.seekg(0, std::ios::beg);
    DatabaseHeader header;
    DbResult result = readDatabaseHeader(in, FileVersion::kLegacy, header);
    if (result != DbResult::Ok) return result;
    // The older format needs the converter, which this program does not have yet: refuse the
    // file rather than read half of it.
    if (header.version == FileVersion::kLegacy) return DbResult::VersionTooOld;

    // Blocks are gathered here and reach the store only once the whole body has proved readable,
    // so a damaged file leaves no partial set of entries.
    std::vector<Storage::BlockPtr> blocks;
    if (!seekTo(in, header.bodyOffset) ||
        !readCompressedBlocks(in, header.version >= FileVersion::kFirstChecked, blocks)) {
        result = DbResult::DamagedBody;
    }
    if (result == DbResult::Ok) storage->loadBlocks(blocks);
    if (result != DbResult::Ok) {
        createStorage();  // never part of the books
        return result;
    }
    stamp = header.stamp;
    createdDay = header.createdDay;
    // Files up to this version need their schedules merged, which must wait until the blocks are
    // in the store.
    if (header.version <= FileVersion::kLastSeparateSchedules) scheduler->mergeSchedules();
    // A header without a creation day takes today's.
    if (createdDay == 0) createdDay = static_cast<uint32_t>(DayTime::today());
    isOpen = true;
    return DbResult::Ok;
}

DbResult DataBase::loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Returning here leaves the present books alone, since load has not run yet.
    if (!in) return DbResult::CannotOpen;
    return load(in);
}

// Any load failure leads to the defaults, so the result is Ok either way. Both branches work under
// a blank current user; the administrator takes over only at the end, after its record has its new
// name.
DbResult DataBase::open(std::istream& in, uint8_t firstDayOfWeek,
                        const std::string& administratorName, const std::string& caption1,
                        const std::string& caption2) {
    createStorage();
    if (load(in) == DbResult::Ok) {
        moveTemplateToPresent();
    } else {
        buildDefaults();
    }
    // New books get a stamp and creation day of their own in place of those load took from the
    // template.
    stamp = nowStamp();
    createdDay = static_cast<uint32_t>(DayTime::today());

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
    return DbResult::Ok;
}

// REQUIRES: an empty storage, which a failed load leaves behind. Sets isOpen itself because load
// does so only on success.
void DataBase::buildDefaults() {
    isOpen = true;
    storage->currentUser = std::make_shared<User>();
    interval.setMonth(DayTime::today());

    User administrator;
    administrator.id = FixedId::kAdministrator;
    administrator.userName = "Administrator";
    administrator.defaultCurrency = kFirstBuiltInCurrencyId;
    // The interval was set to the current month above, so the administrator starts with that month
    // as its period.
    administrator.periodStart = interval.startDay();
    administrator.periodEnd = interval.endDay();
    storage->updateEntry(administrator);

    for (size_t row = 0; row < CurrencyCodeTable.size(); ++row) {
        storage->updateEntry(builtInCurrency(row));
    }

    // The account is added without an id of its own, unlike the administrator, whose fixed id open
    // relies on to find it.
    Account main;
    main.accountName = "Main";
    main.currencyId = kFirstBuiltInCurrencyId;
    main.openingDate = DayTime(DayTime::today(), 0);
    storage->addEntry(main);
}

// A template database starts its new life today: its schedules, saved periods and opening
// dates move to the present.
void DataBase::moveTemplateToPresent() {
    storage->currentUser = std::make_shared<User>();
    const int32_t today = DayTime::today();
    for (const auto& live : listTemplates(*storage)) {
        TemplateTransaction copy = *live;
        // Schedules start a little in the past: if today is day 20000, the start becomes day
        // 19940.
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
    for (const auto& live : accounts->List()) {
        Account copy = *live;
        copy.openingDate = DayTime(today, 0);
        storage->updateEntry(copy);
    }
}

// Updates the store as well as the stream, so the view state must be stored before the body is
// serialised or it would miss the file.
DbResult DataBase::save(std::ostream& out) {
    // The logged-in user's view state goes into its stored record, whatever its rights.
    if (auto current = loggedInUser()) {
        // Starts from the stored record and copies only view fields over it, so its other fields
        // keep their stored values. Id 0 means the user has no record, and nothing is stored.
        User stored = users->get(current->id);
        if (stored.id != 0) {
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
            // Stored as a blank user instead of the current one, so that a user without the right
            // to edit user records still keeps its view state.
            storage->updateEntryAs(stored, std::make_shared<User>(), true);
        }
    }
    writeDatabaseHeader(out, DatabaseHeader{kDatabaseHeaderSize, FileVersion::kCurrent, stamp,
                                            createdDay});
    std::string body;
    storage->save(body);
    if (deflateStream(body, out) != 0) return DbResult::WriteFailed;
    // Flushing before the test brings out write errors that buffering would otherwise hide until
    // after the result is returned.
    out.flush();
    return out.good() ? DbResult::Ok : DbResult::WriteFailed;
}

DbResult DataBase::saveFile(const std::string& path) {
    // The database is built in memory first, so a failed save returns before the file at the path
    // is touched.
    std::ostringstream out(std::ios::binary);
    const DbResult result = save(out);
    if (result != DbResult::Ok) return result;
    return writeFileAtomically(path, out.view()) ? DbResult::Ok : DbResult::WriteFailed;
}

}  // namespace moxel
