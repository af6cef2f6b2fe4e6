// The template operations of the transactions collection.

#include "transactions/Scheduler.h"
#include "transactions/Transactions.h"

namespace moxel {

namespace {

// The template takes the transaction with the transaction's own access restrictions, and the
// rule with its entry part.
void fill(TemplateTransaction& templateEntry, const Transaction& transaction,
          const Schedule& schedule) {
    templateEntry.transaction = transaction;
    templateEntry.setAccess(transaction.access());
    templateEntry.schedule = schedule;
}

}  // namespace

int64_t Transactions::addTemplate(const Transaction& transaction, const Schedule& schedule) {
    TemplateTransaction templateEntry;
    fill(templateEntry, transaction, schedule);
    roundAmounts(templateEntry.transaction);
    return storage_->addEntryAs(templateEntry, storage_->actingUser(),
                                Scheduler::newTemplateId(*storage_), 0, Storage::Rights::kChecked);
}

bool Transactions::updateTemplate(int64_t id, const Transaction& transaction,
                                  const Schedule& schedule) {
    TemplateTransaction templateEntry = getTemplate(id);
    fill(templateEntry, transaction, schedule);
    roundAmounts(templateEntry.transaction);
    // An unknown id leaves the template at id 0, which the store refuses.
    return storage_->updateEntry(templateEntry);
}

TemplateTransaction Transactions::getTemplate(int64_t id) const {
    TemplateTransaction copy;
    if (auto stored = findTemplate(id))
        copy = *stored;
    return copy;
}

bool Transactions::storeTemplate(TemplateTransaction& templateEntry) {
    roundAmounts(templateEntry.transaction);
    return storage_->updateEntry(templateEntry);
}

std::shared_ptr<TemplateTransaction> Transactions::findTemplate(int64_t id) const {
    return std::dynamic_pointer_cast<TemplateTransaction>(
        storage_->getEntry(EntryType::kTemplateTransaction, id));
}

bool Transactions::removeTemplate(int64_t id) {
    return storage_->removeEntry(EntryType::kTemplateTransaction, id);
}

}  // namespace moxel
