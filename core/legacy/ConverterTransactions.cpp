// Splits, scheduled transactions and transactions of a file of the older format.

#include <set>

#include "legacy/Converter.h"
#include "transactions/Split.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"

namespace moxel {

namespace {

// Old status byte -> TransactionStatus; unknown bytes give the status of a new transaction.
uint8_t convertStatus(uint8_t old) {
    switch (old) {
        case 0: return kStatusUncleared;
        case 1: return kStatusCleared;
        case 2: return kStatusReconciled;
        default: return kStatusCleared;
    }
}

template <size_t N>
uint16_t maskOf(const std::array<uint8_t, N>& flags) {
    // Flag i becomes bit i, and any nonzero byte counts as set: {1, 0, 2} gives binary 101, which
    // is 5. The result has 16 bits, so N may not exceed 16.
    uint16_t mask = 0;
    for (size_t i = 0; i < N; ++i) {
        if (flags[i] != 0) mask = static_cast<uint16_t>(mask | (1u << i));
    }
    return mask;
}

}  // namespace

// Builds the part that real transactions and templates share; the caller sets the id and adds the
// entry. References resolve through the maps that assignIds() filled before any step ran, so the
// order in which entries are stored doesn't matter here. `tagOwner` is the old record id, since
// the file's tags are looked up by it.
Transaction Converter::makeTransaction(const TTaggedEntry& tagged,
                                       const format::LegacyTransactionBlock& block,
                                       uint64_t tagOwner, bool withSplit) const {
    Transaction t;
    t.description = text(block.descriptionText);
    t.setComment(text(block.commentText));
    t.setCustomField1(text(block.customField1Text));
    t.setCustomField2(text(block.customField2Text));
    // Category, family member, payee, project and tags all resolve through the one category map.
    // An old id of 0 stays 0, and an id with no record becomes its reduced magnitude.
    t.categoryId = resolve(categoryIds_, tagged.categoryId);
    t.setFamilyMemberId(resolve(categoryIds_, tagged.familyMemberId));
    t.payeeId = resolve(categoryIds_, tagged.payeeId);
    t.setProjectId(resolve(categoryIds_, tagged.projectId));
    t.sourceAccountId = resolve(accountIds_, block.sourceAccountId);
    t.destinationAccountId = resolve(accountIds_, block.destinationAccountId);
    // A template passes false and gets split 0, whatever its old block holds.
    t.setSplitId(withSplit ? resolve(splitIds_, block.splitId) : 0);
    t.setLoanId(resolve(loanIds_, block.loanId));
    t.date = DayTime(block.day, block.ms);
    t.sourceAmount = block.sourceAmount;
    t.destinationAmount = block.destinationAmount;
    t.assignQuantity(block.quantity);
    t.setTax(block.tax);
    t.setStateBytes({convertStatus(block.status), block.favourite, block.flag});
    t.setAmortization(block.amortizationMonths);
    t.setAlternativeDate(DayTime(block.alternativeDay, 0));
    // Reads back the loan id set above, so this must stay after setLoanId(); without a loan the
    // old amount to pay is dropped.
    if (t.loanId() != 0)
        t.setAmountToPay(block.amountToPay);
    t.setLinks(splitLinks(text(block.linksText)));
    // Each old tag once, in ascending order of the old ids.
    std::set<uint64_t> tagIds;
    // The ids are compared as unsigned, so negative ones sort after all positive ones.
    for (const TTag& tag : file_.tagsOf(tagOwner)) tagIds.insert(static_cast<uint64_t>(tag.tagId));
    for (uint64_t tagId : tagIds) {
        t.addTag(resolve(categoryIds_, static_cast<int64_t>(tagId)));
    }
    return t;
}

void Converter::convertSplits() {
    for (const auto& [oldId, r] : file_.splits) {
        Split split;
        split.setId(splitIds_.at(oldId));
        split.date = DayTime(r.day, r.ms);
        split.accountId = resolve(accountIds_, r.accountId);
        split.description = text(r.descriptionText);
        split.comment = text(r.commentText);
        split.customField1 = text(r.customField1Text);
        split.customField2 = text(r.customField2Text);
        split.auxiliary = r.number;
        // Unrestricted: the record's hidden and read-only flags are not carried over to a split.
        add(split, r.header, false);
    }
}

void Converter::convertScheduledTransactions() {
    for (const auto& [oldId, r] : file_.scheduledTransactions) {
        TemplateTransaction entry;
        entry.setId(templateIds_.at(oldId));
        entry.transaction = makeTransaction(r.tagged, r.transaction, oldId, false);
        // The id belongs to the template entry; the transaction inside it has none.
        entry.transaction.setId(0);
        const format::LegacyScheduleBlock& s = r.schedule;
        entry.schedule.kind = s.kind;
        entry.schedule.start = s.startDay;
        entry.schedule.end = s.endDay;
        entry.schedule.hasEnd = s.hasEnd != 0;
        entry.schedule.dayNumber = s.dayNumber;
        // One bit per weekday flag, the first flag in bit 0; the cast keeps only the low eight
        // bits.
        entry.schedule.weekdays = static_cast<uint8_t>(maskOf(s.weekdays));
        entry.schedule.weekParity = s.weekParity;
        entry.schedule.months = maskOf(s.months);
        entry.schedule.isVirtual = s.isVirtual != 0;
        entry.scheduleId = 0;
        add(entry, r.header, true);
    }
}

void Converter::convertTransactions() {
    for (const auto& [oldId, r] : file_.transactions) {
        Transaction transaction = makeTransaction(r.tagged, r.transaction, oldId, true);
        // at() relies on assignIds() having walked this same record map, so each old id has an
        // entry.
        transaction.setId(transactionIds_.at(oldId));
        add(transaction, r.header, true);
    }
}

}  // namespace moxel
