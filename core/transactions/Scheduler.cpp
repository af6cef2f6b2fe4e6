#include "transactions/Scheduler.h"

#include <cassert>
#include <limits>

#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "store/WriteBatch.h"

namespace moxel {

namespace {

// The scheduler writes as a blank user (id 0), whom the rights tests never refuse.
Storage::UserPtr schedulerUser() {
    return std::make_shared<const User>();
}

// Stored occurrences carry a version key made from their id, so that the same occurrence stored
// on two computers is the same version. Wraps instead of overflowing for days past 2262, which
// are never due.
int64_t occurrenceKey(int64_t id) {
    return static_cast<int64_t>(static_cast<uint64_t>(id) * 10u);
}

bool accountExists(const Storage& store, int64_t id) {
    auto account = store.getEntry(EntryType::kAccount, id);
    return account && account->status() != Status::kRemoved;
}

// The unit price: the amount (the source amount when there is a source account) per unit.
double unitPrice(const Transaction& t) {
    const double amount = t.sourceAccountId != 0 ? t.sourceAmount : t.destinationAmount;
    return t.quantity() > 0 ? amount / t.quantity() : amount;
}

}  // namespace

std::shared_ptr<Schedule> Storage::getSchedule(int64_t id) const {
    return std::dynamic_pointer_cast<Schedule>(getEntry(EntryType::kSchedule, id));
}

Scheduler::Scheduler(std::shared_ptr<Storage> storage, std::shared_ptr<Accounts> accounts,
                     std::shared_ptr<Currencies> currencies)
    : Interface(std::move(storage)),
      accounts_(std::move(accounts)),
      currencies_(std::move(currencies)) {
    assert(accounts_ && currencies_);
}

Storage::EntryPtr Scheduler::createEntry(const Storage::BlockPtr& block) {
    return std::make_shared<Schedule>(block);
}

namespace {

constexpr int64_t kShortIdLimit = 100'000'000'000;

// The occurrence id of a day, from what the template contributes.
int64_t occurrenceIdOf(int64_t base, int32_t day) {
    constexpr uint64_t kDayFactor = 8'640'000'000'000;
    constexpr uint64_t kHalfDay = 4'320'000'000'000;
    // Unsigned, so that days thousands of years ahead wrap instead of overflowing.
    return static_cast<int64_t>(static_cast<uint64_t>(int64_t{day}) * kDayFactor - kHalfDay +
                                static_cast<uint64_t>(base));
}

}  // namespace

int64_t Scheduler::shortTemplateId(int64_t templateId) {
    int64_t r = templateId;
    while (r > kShortIdLimit) r /= 10;
    return r;
}

int64_t Scheduler::occurrenceId(int64_t templateId, int32_t day) {
    return occurrenceIdOf(shortTemplateId(templateId), day);
}

int64_t Scheduler::newTemplateId(Storage& store) {
    std::set<int64_t> taken;
    if (auto templates = store.entries().find(EntryType::kTemplateTransaction);
        templates != store.entries().end()) {
        for (const auto& [id, entry] : templates->second) taken.insert(shortTemplateId(id));
    }
    int64_t id = store.newId();
    while (taken.count(shortTemplateId(id)) != 0) {
        // The first id whose shortened form is the next one up: the digits that shortening
        // drops start again from 0.
        int64_t scale = 1;
        for (int64_t r = id; r > kShortIdLimit; r /= 10) scale *= 10;
        const int64_t next = shortTemplateId(id) + 1;
        if (next > std::numeric_limits<int64_t>::max() / scale)
            break;  // no id left above: cannot happen before the year 2262
        id = store.newIdFrom(next * scale);
    }
    return id;
}

std::map<int64_t, int64_t> Scheduler::occurrenceBases() const {
    std::map<int64_t, int64_t> bases;
    auto templates = storage_->entries().find(EntryType::kTemplateTransaction);
    if (templates == storage_->entries().end())
        return bases;
    std::set<int64_t> used;
    for (const auto& [id, entry] : templates->second) {  // ascending id: older ones first
        const int64_t shortened = shortTemplateId(id);
        const bool shared = !used.insert(shortened).second;
        // Above every shortened id and below the next day's occurrence ids.
        const int64_t own =
            kShortIdLimit + 1 + static_cast<int64_t>(static_cast<uint64_t>(id) % kShortIdLimit);
        bases.emplace(id, shared ? own : shortened);
    }
    return bases;
}

Transaction Scheduler::occurrence(const Transaction& source, int64_t base, int32_t day) {
    Transaction t = source;
    t.date.days = day;
    t.setSplitId(0);
    t.setId(occurrenceIdOf(base, day));
    return t;
}

bool Scheduler::idTaken(int64_t id) const {
    // Versions are keyed by +|id| and -|id| whatever their entry's type; an entry of another kind
    // under the id would have its first versions replaced.
    const int64_t negated = static_cast<int64_t>(0 - static_cast<uint64_t>(id));
    return storage_->getEntry(EntryType::kTransaction, id) != nullptr ||
           storage_->versions().count(id) != 0 || storage_->versions().count(negated) != 0;
}

std::shared_ptr<TemplateTransaction> Scheduler::findLiveTemplate(int64_t id) const {
    auto live = std::dynamic_pointer_cast<TemplateTransaction>(
        storage_->getEntry(EntryType::kTemplateTransaction, id));
    // Storing a removed template would bring it back, and its occurrences with it.
    if (!live || live->status() == Status::kRemoved)
        return nullptr;
    return live;
}

std::list<std::shared_ptr<Transaction>> Scheduler::generateTransactions(int32_t upTo,
                                                                        Templates templates) {
    std::list<std::shared_ptr<Transaction>> result;
    const Storage::UserPtr scheduler = schedulerUser();
    const std::map<int64_t, int64_t> bases = occurrenceBases();
    for (const auto& entry : storage_->listEntries(EntryType::kTemplateTransaction, scheduler)) {
        auto live = std::dynamic_pointer_cast<TemplateTransaction>(entry);
        if (!live || (templates == Templates::kWithLoan && live->transaction.loanId() == 0))
            continue;
        TemplateTransaction t = *live;
        const int64_t base = bases.at(t.id());
        std::list<int32_t> due;
        std::list<int32_t> future;
        listOccurrences(t.schedule, upTo, due, future);

        // The template's progress and its due occurrences are stored together or not at all, so
        // that a day whose store failed is still due at the next run.
        const WriteOptions asScheduler{scheduler, 0, true};
        WriteBatch batch;
        if (!due.empty()) {
            const int32_t step = t.schedule.kind == kScheduleDaily ? t.schedule.dayNumber : 1;
            t.schedule.start = due.back() + step;
            batch.update(t, asScheduler);
        }

        const Transaction source = occurrenceSource(t);
        const bool hasAccount = source.sourceAccountId != 0 || source.destinationAccountId != 0;

        std::vector<Transaction> made;
        made.reserve(due.size());  // the batch holds their addresses
        for (auto day = due.begin(); hasAccount && day != due.end(); ++day) {
            if (t.handledDates.count(*day) != 0)
                continue;
            Transaction occurrenceOfDay = occurrence(source, base, *day);
            // Whatever holds the id already (most often this very occurrence, stored by another
            // copy of the database) is never written over.
            if (idTaken(occurrenceOfDay.id()))
                continue;
            made.push_back(std::move(occurrenceOfDay));
            WriteOptions options = asScheduler;
            options.stamp = occurrenceKey(made.back().id());
            batch.add(made.back(), made.back().id(), options);
        }
        storage_->write(batch);
        if (hasAccount)
            appendFuture(t, source, base, future, result);
    }
    return result;
}

std::list<std::shared_ptr<Transaction>> Scheduler::futureOccurrences(int32_t upTo,
                                                                     Templates templates) const {
    std::list<std::shared_ptr<Transaction>> result;
    const std::map<int64_t, int64_t> bases = occurrenceBases();
    for (const auto& entry :
         storage_->listEntries(EntryType::kTemplateTransaction, schedulerUser())) {
        auto live = std::dynamic_pointer_cast<TemplateTransaction>(entry);
        if (!live || (templates == Templates::kWithLoan && live->transaction.loanId() == 0))
            continue;
        std::list<int32_t> due;
        std::list<int32_t> future;
        listOccurrences(live->schedule, upTo, due, future);
        const Transaction source = occurrenceSource(*live);
        if (source.sourceAccountId != 0 || source.destinationAccountId != 0)
            appendFuture(*live, source, bases.at(live->id()), future, result);
    }
    return result;
}

Transaction Scheduler::occurrenceSource(const TemplateTransaction& t) const {
    Transaction source = t.transaction;
    source.setTemplateId(0);
    if (!accountExists(*storage_, source.sourceAccountId))
        source.sourceAccountId = 0;
    if (!accountExists(*storage_, source.destinationAccountId))
        source.destinationAccountId = 0;
    return source;
}

void Scheduler::appendFuture(const TemplateTransaction& t, Transaction source, int64_t base,
                             const std::list<int32_t>& future,
                             std::list<std::shared_ptr<Transaction>>& result) {
    source.setTemplateId(t.id());
    for (int32_t day : future) {
        if (t.handledDates.count(day) == 0)
            result.push_back(std::make_shared<Transaction>(occurrence(source, base, day)));
    }
}

int64_t Scheduler::postOccurrence(int64_t templateId, DayTime date) {
    auto live = findLiveTemplate(templateId);
    if (!live)
        return 0;
    TemplateTransaction t = *live;
    Transaction posted = occurrence(t.transaction, occurrenceBases().at(t.id()), date.days);
    posted.date = date;
    posted.setTemplateId(0);
    if (idTaken(posted.id()))
        return 0;

    // Without its handled day the template would offer the posted occurrence again.
    t.handledDates.insert(date.days);
    WriteBatch batch;
    batch.add(posted, posted.id());
    batch.update(t, WriteOptions{schedulerUser()});
    return storage_->write(batch) ? posted.id() : 0;
}

bool Scheduler::skipOccurrence(int64_t templateId, int32_t date) {
    auto live = findLiveTemplate(templateId);
    if (!live)
        return false;
    if (storage_->isDenied(storage_->actingUser(), Permission::kTransactions, kAccessDelete))
        return false;
    TemplateTransaction t = *live;
    t.handledDates.insert(date);
    return storage_->updateEntryAs(t, schedulerUser(), Storage::Rights::kChecked);
}

std::shared_ptr<Node> Scheduler::buildTemplateRows() {
    generateTransactions(DayTime::today(), Scheduler::Templates::kAll);

    auto root = std::make_shared<Node>(RowKind::kRoot, 0);
    const int32_t today = DayTime::today();
    const int64_t target = currencies_->defaultCurrency();
    // An amount of the account's currency in the default currency, at today's rate.
    auto converted = [&](double amount, int64_t accountId) {
        return amount * currencies_->getRate(accounts_->currencyOf(accountId), target, today,
                                             Currencies::RateDate::kBySetting);
    };

    for (const auto& entry :
         storage_->listEntries(EntryType::kTemplateTransaction, storage_->actingUser())) {
        auto t = std::dynamic_pointer_cast<TemplateTransaction>(entry);
        if (!t)
            continue;
        auto shown = std::make_shared<Transaction>(t->transaction);
        shown->setId(t->id());
        shown->setTemplateId(t->id());
        shown->date.days = nextOccurrence(t->schedule, t->handledDates);
        shown->setQueryAmount(0.0);
        if (shown->sourceAccountId != 0)
            shown->setQueryAmount(shown->queryAmount() -
                                  converted(shown->sourceAmount, shown->sourceAccountId));
        if (shown->destinationAccountId != 0)
            shown->setQueryAmount(shown->queryAmount() +
                                  converted(shown->destinationAmount, shown->destinationAccountId));

        auto row = std::make_shared<Node>(shown);
        if (shown->date.days != 0)
            row->numberCells[TemplateColumn::kDate] = DayTime::toDateTime(shown->date);
        row->numberCells[TemplateColumn::kAmount] = shown->queryAmount();
        if (shown->sourceAccountId == 0 || shown->destinationAccountId == 0)
            row->numberCells[TemplateColumn::kPrice] = unitPrice(*shown);
        root->children.push_back(std::move(row));
    }
    return root;
}

void Scheduler::mergeSchedules() {
    const Storage::UserPtr scheduler = schedulerUser();
    for (const auto& entry : storage_->listEntries(EntryType::kTemplateTransaction, scheduler)) {
        auto live = std::dynamic_pointer_cast<TemplateTransaction>(entry);
        if (!live || live->scheduleId == 0)
            continue;
        TemplateTransaction t = *live;
        // A missing schedule entry leaves the template's own rule.
        if (auto rule = storage_->getSchedule(t.scheduleId))
            t.schedule = *rule;
        t.scheduleId = 0;
        // One entry per store: a refused one keeps naming its schedule and is merged next time.
        storage_->updateEntryAs(t, scheduler, Storage::Rights::kChecked);
    }
}

namespace {

// Whether two entries write the same fields, content and header.
bool sameFields(const Storage::Entry& a, const Storage::Entry& b) {
    Storage::Block aContent, bContent, aHeader, bHeader;
    a.write(aContent);
    b.write(bContent);
    a.writeHeader(aHeader);
    b.writeHeader(bHeader);
    for (Storage::Block* block : {&aContent, &bContent, &aHeader, &bHeader})
        Storage::Block::normalize(*block, format::EmptyFields::kDropped);
    return aContent.fields == bContent.fields && aHeader.fields == bHeader.fields;
}

}  // namespace

bool Scheduler::isOccurrence(const Transaction& t) const {
    for (const auto& [templateId, base] : occurrenceBases()) {
        if (occurrenceIdOf(base, t.date.days) != t.id())
            continue;
        const auto live = findLiveTemplate(templateId);
        return live && sameFields(occurrence(occurrenceSource(*live), base, t.date.days), t);
    }
    return false;
}

bool Scheduler::onlyProgress(const TemplateTransaction& live, const TemplateTransaction& after) {
    TemplateTransaction probe = after;
    probe.schedule.start = live.schedule.start;
    probe.handledDates = live.handledDates;
    return sameFields(live, probe);
}

std::shared_ptr<Scheduler> GetSchedulerInterface(const Storage& storage) {
    return std::dynamic_pointer_cast<Scheduler>(storage.getInterface(CollectionId::kScheduler));
}

}  // namespace moxel
