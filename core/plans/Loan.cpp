/*
 * Converts a loan between its members and the attributes of a stored block, and lists the other
 * entries that access to the loan depends on. Reading and writing mirror each other, so a member
 * added to one side needs the same attribute id and byte position on the other. Both let the base
 * entry handle its own part first. Two attributes pack several small members into eight bytes by
 * position.
 */
#include "plans/Loan.h"

#include <bit>

#include "format/Bytes.h"

namespace moxel {

using Block = Storage::Block;

namespace {

// Unlike the other readers, a loan's missing date is the current moment, not 1970-01-01.
DayTime readDateOrNow(const Block& block, int32_t id) {
    // The length test sends a value of any other size to the fallback, so getDate is reached only
    // with exactly 8 bytes.
    auto it = block.fields.find(id);
    if (it != block.fields.end() && it->second.size() == 8) {
        return Storage::Entry::getDate(block, id);
    }
    return DayTime();
}

}  // namespace

void Loan::read(const Block& block) {
    Entry::read(block);
    title = getField(block, Field::kName);
    comment = getField(block, LoanField::kComment);
    categoryId = getInt64(block, LoanField::kCategory);
    payeeId = getInt64(block, LoanField::kPayee);
    familyMemberId = getInt64(block, LoanField::kFamilyMember);
    projectId = getInt64(block, LoanField::kProject);
    currencyId = getInt64(block, LoanField::kCurrency);
    accountId = getInt64(block, LoanField::kAccount);
    iconValue = getInt64(block, Field::kIcon);
    date = readDateOrNow(block, LoanField::kDate);
    payDate = readDateOrNow(block, LoanField::kPayDate);
    amount = getDouble(block, LoanField::kAmount);
    amountToPay = getDouble(block, LoanField::kAmountToPay);

    // Stored bytes 1 0 1 give a borrowed, unpaid, favourite loan. Each byte is copied as it is,
    // not reduced to 0 or 1.
    const auto flags = getRaw8(block, LoanField::kFlags);
    isBorrowed = flags[0];
    isPaid = flags[1];
    isFavourite = flags[2];
    for (size_t i = 0; i < flagsSpare.size(); ++i) flagsSpare[i] = flags[3 + i];

    const auto terms = getRaw8(block, LoanField::kTerms);
    // The rate is taken as the bit pattern of a float, not as a converted integer: 0x41200000
    // becomes 10.0f.
    interestRate = std::bit_cast<float>(getU32(terms.data()));
    paymentCount = getU16(terms.data() + 4);
    isOnceInterest = terms[6];
    isAnnuity = terms[7];

    openingTransactionId = getInt64(block, LoanField::kOpeningTransaction);
}

void Loan::write(Block& block) const {
    Entry::write(block);
    setField(block, Field::kName, title);
    setField(block, LoanField::kComment, comment);
    setInt64(block, LoanField::kCategory, categoryId);
    setInt64(block, LoanField::kPayee, payeeId);
    setInt64(block, LoanField::kFamilyMember, familyMemberId);
    setInt64(block, LoanField::kProject, projectId);
    setInt64(block, LoanField::kCurrency, currencyId);
    setInt64(block, LoanField::kAccount, accountId);
    setInt64(block, Field::kIcon, iconValue);
    setDate(block, LoanField::kDate, date);
    setDate(block, LoanField::kPayDate, payDate);
    setDouble(block, LoanField::kAmount, amount);
    setDouble(block, LoanField::kAmountToPay, amountToPay);

    // The listed values fill positions 0 to 2 and the rest start as zero; the loop then puts the
    // five spare bytes back at 3 to 7.
    std::array<uint8_t, 8> flags{isBorrowed, isPaid, isFavourite};
    for (size_t i = 0; i < flagsSpare.size(); ++i) flags[3 + i] = flagsSpare[i];
    setRaw8(block, LoanField::kFlags, flags);

    // The order of the appends is the layout, and 4 + 2 + 1 + 1 makes the 8 bytes that reading
    // requires. Any other length would make all the terms read as zero.
    std::string terms;
    putU32(terms, std::bit_cast<uint32_t>(interestRate));
    putU16(terms, paymentCount);
    terms.push_back(static_cast<char>(isOnceInterest));
    terms.push_back(static_cast<char>(isAnnuity));
    setField(block, LoanField::kTerms, terms);

    setInt64(block, LoanField::kOpeningTransaction, openingTransactionId);
}

std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> Loan::references(
    uint32_t accessFlags) const {
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> groups;
    // This tests one bit, so a mask that combines viewing with other rights also returns no
    // groups.
    if (accessFlags & kAccessView)
        return groups;
    // Payees, family members and projects are category entries too.
    const std::pair<EntryTypeCode, int64_t> named[] = {
        {EntryType::kCategory, categoryId}, {EntryType::kCategory, familyMemberId},
        {EntryType::kCategory, payeeId},    {EntryType::kCategory, projectId},
        {EntryType::kAccount, accountId},
    };
    // An id of 0 names nothing and adds no group. A loan with only category 5 and account 7 gives
    // two groups of one pair each.
    for (const auto& ref : named) {
        if (ref.second != 0)
            groups.push_back({ref});
    }
    return groups;
}

}  // namespace moxel
