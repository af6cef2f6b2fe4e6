#pragma once

// The scheduler collection (collection id 1060): turns the occurrences of scheduled templates into
// transactions. It owns only the separate schedule entries (type 2040) of files of version 519 and
// older; the templates themselves belong to the Transactions collection.
//
// An occurrence is a copy of its template's transaction dated on the occurrence day, under an id
// that depends only on the template and the day, so the same occurrence has the same id wherever
// and whenever it is made. Occurrences on or before today are stored; later ones are handed out
// as transactions that are not stored, with templateId naming their template.
//
// Main thread only, except futureOccurrences. Nothing here opens an undoable action: the calling
// screen begins one.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "rows/Node.h"
#include "store/Storage.h"
#include "transactions/Schedule.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"

namespace moxel {

class Accounts;
class Currencies;

// Number cells of the rows of the templates window.
namespace TemplateColumn {
constexpr int32_t kDate = 400;  // the next occurrence, as a TDateTime
constexpr int32_t kAmount = 403;
constexpr int32_t kPrice = 404;
}  // namespace TemplateColumn

class Scheduler : public Storage::Interface {
  public:
    // The accounts and currencies convert the templates' amounts; neither may be empty.
    Scheduler(std::shared_ptr<Storage> storage, std::shared_ptr<Accounts> accounts,
              std::shared_ptr<Currencies> currencies);

    // A Schedule from any version: the store hands this collection only versions of type 2040.
    Storage::EntryPtr createEntry(const Storage::BlockPtr& block) override;
    std::vector<EntryTypeCode> entryTypes() const override { return {EntryType::kSchedule}; }

    // Stores every due occurrence (on or before today) of every scheduled template, or only of
    // those with a loan, and moves each such template's start past its last due day. Returns the
    // occurrences after today up to upTo, template by template in ascending template id, each
    // template's in ascending date. Writes as the scheduler user (never refused).
    enum class Templates { kAll, kWithLoan };
    std::list<std::shared_ptr<Transaction>> generateTransactions(int32_t upTo, Templates templates);
    // The occurrences generateTransactions would return, without storing anything: for readers
    // on any thread. REQUIRES: the caller holds the store's read lock.
    std::list<std::shared_ptr<Transaction>> futureOccurrences(int32_t upTo,
                                                              Templates templates) const;
    // Stores the template's occurrence on date's day, dated `date` (time of day included), as the
    // current user, and records the day as handled. Returns its id; 0 when the template is missing
    // or removed, an entry already has the occurrence's id, or a store is refused (then nothing
    // is changed).
    int64_t postOccurrence(int64_t templateId, DayTime date);
    // Records the day as handled without storing it. False when the template is missing or
    // removed, the current user may not delete transactions, or the store is refused.
    bool skipOccurrence(int64_t templateId, int32_t date);
    // The templates the current user may view, as rows under a root (kind 0, id 0): each carries
    // a copy of its transaction, dated on the next occurrence, with its amount in the default
    // currency. Stores the due occurrences first.
    std::shared_ptr<Node> buildTemplateRows();
    // Loading a file of version 519 or older: every template that names a schedule entry takes
    // that entry's rule (keeping its own when the entry is missing) and stops naming it.
    void mergeSchedules();

    // What the scheduler writes unasked, as another copy of the book may send it: whether `t`
    // is the occurrence this book's scheduler posts for one of its live templates on the day
    // t's id names, as it would post it now; and whether `after` differs from the template
    // `live` in nothing but the progress the scheduler keeps (where its rule starts, the days it
    // handled).
    bool isOccurrence(const Transaction& t) const;
    static bool onlyProgress(const TemplateTransaction& live, const TemplateTransaction& after);

    // The rule's next occurrence within 1000 days (or up to its end) that is not among the
    // handled days; 0 when there is none.
    static int32_t nextOccurrence(const Schedule& rule, const std::set<int32_t>& handledDates = {});
    // Appends the rule's occurrences from its start up to the later of upTo and today (or its
    // end, when earlier): those on or before today to due (none for a virtual rule), the later
    // ones to future, each ascending. Handled days are not consulted.
    static void listOccurrences(const Schedule& rule, int32_t upTo, std::list<int32_t>& due,
                                std::list<int32_t>& future);

    // The fixed id of a template's occurrence on a day: day x 8,640,000,000,000 - 4,320,000,000,000
    // plus the template id shortened to at most 100,000,000,000 by dropping its last digits.
    // (A template whose shortened id an older template has too takes another; see below.)
    static int64_t occurrenceId(int64_t templateId, int32_t day);
    static int64_t shortTemplateId(int64_t templateId);
    // An id for a new template whose shortened id differs from that of every template the store
    // holds (removed ones included), so that no two templates share their occurrences. Ids only
    // 0.1 s apart share it, so this moves the id clock on where needed.
    static int64_t newTemplateId(Storage& store);

  private:
    // What each template's occurrence ids are made of, by template id: its shortened id, unless
    // an older template (a smaller id) has the same one, as books made before new templates were
    // kept apart may hold. Such a template takes one above every shortened id, made of its own
    // last digits, so that the occurrences of both are stored.
    std::map<int64_t, int64_t> occurrenceBases() const;
    // The template's transaction dated on the day (time of day kept), outside any split, under
    // the occurrence id made of `base`.
    static Transaction occurrence(const Transaction& source, int64_t base, int32_t day);
    // The template's transaction as its occurrences copy it: accounts that no longer exist
    // dropped, no template id.
    Transaction occurrenceSource(const TemplateTransaction& t) const;
    // Appends the template's future occurrences, unless handled, naming the template.
    static void appendFuture(const TemplateTransaction& t, Transaction source, int64_t base,
                             const std::list<int32_t>& future,
                             std::list<std::shared_ptr<Transaction>>& result);
    // Whether storing an entry under the id would replace something the store holds.
    bool idTaken(int64_t id) const;
    // The live template, when it exists and is not removed.
    std::shared_ptr<TemplateTransaction> findLiveTemplate(int64_t id) const;

    std::shared_ptr<Accounts> accounts_;
    std::shared_ptr<Currencies> currencies_;
};

// The collection registered under id 1060; empty when none is, or it is of another class.
std::shared_ptr<Scheduler> GetSchedulerInterface(const Storage& storage);

}  // namespace moxel
