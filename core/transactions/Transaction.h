#pragma once

// One money movement: an expense out of one account, an income into one, or a transfer between
// two. The kind follows from which account ids are set; it is never stored.
//
// Stored fields (little-endian; a field that is missing or of another size reads as the default
// in brackets):
//   401 description, 405 comment, 16007 custom field 1, 16008 custom field 2  text     [empty]
//   406 category, 419 payee, 407 family member, 427 project, 23009 split,
//   415 loan, 423 source account, 424 destination account                     i64      [0]
//   421 source amount, 422 destination amount, 402 quantity, 425 tax,
//   33014 amount to pay                                                         f64      [0.0]
//   400 date                                                                    days:i32 ms:u32
//                                                                                        [now]
//   629 alternative date                                                        days:i32 ms:u32
//                                                                                        [0 0]
//   625 amortization months                                                     u32      [0]
//   408 tags                                                                    i64*     [none]
//                                                (a tail shorter than 8 bytes is ignored)
//   2059 links                                   (length:u32 bytes[length])*     [none]
//   1068 state                                   status:u8 favorite:u8 kept[6]   [zeros]

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/OutOfLine.h"
#include "base/SharedText.h"
#include "store/Storage.h"

namespace moxel {

enum TransactionStatus : uint8_t {
    kStatusCleared = 0,
    kStatusReconciled = 1,
    kStatusUncleared = 255,
};

// The two bytes of field 1068 that the program reads. The other six are kept with the rare fields
// (TransactionExtras::keptState); Transaction::stateBytes gives all eight.
struct TransactionState {
    uint8_t status = kStatusCleared;  // a TransactionStatus; other values are kept as they are
    uint8_t favorite = 0;

    friend bool operator==(const TransactionState&, const TransactionState&) = default;
};

namespace TransactionField {
constexpr int32_t kDate = 400;
constexpr int32_t kDescription = 401;
constexpr int32_t kQuantity = 402;
constexpr int32_t kComment = 405;
constexpr int32_t kCategory = 406;
constexpr int32_t kFamilyMember = 407;
constexpr int32_t kTags = 408;
constexpr int32_t kPayee = 419;
constexpr int32_t kSourceAmount = 421;
constexpr int32_t kDestinationAmount = 422;
constexpr int32_t kSourceAccount = 423;
constexpr int32_t kDestinationAccount = 424;
constexpr int32_t kTax = 425;
constexpr int32_t kProject = 427;
constexpr int32_t kLoan = 415;
constexpr int32_t kAmortization = 625;
constexpr int32_t kAlternativeDate = 629;
constexpr int32_t kState = 1068;
constexpr int32_t kLinks = 2059;
constexpr int32_t kCustomField1 = 16007;
constexpr int32_t kCustomField2 = 16008;  // its register column and caption setting use 16009
constexpr int32_t kSplit = 23009;
constexpr int32_t kAmountToPay = 33014;
}  // namespace TransactionField

// The fields that few transactions set, held out of line by each transaction (null while all are
// at their defaults), and the working values of rows built from copies.
struct TransactionExtras {
    std::string comment;
    std::string customField1;
    std::string customField2;
    std::vector<int64_t> tags;
    std::vector<std::string> links;
    int64_t familyMemberId = 0;
    int64_t projectId = 0;
    int64_t loanId = 0;
    // Only the members of a split have one.
    int64_t splitId = 0;
    double tax = 0.0;
    double amountToPay = 0.0;
    DayTime alternativeDate{0, 0};  // all zeros: not set
    uint32_t amortization = 0;
    // Other than 1 only on investment-like transactions.
    double quantity = 1.0;
    // Bytes 2 to 7 of field 1068: not interpreted, written back unchanged.
    std::array<uint8_t, 6> keptState{};

    // The working value of rows built from copies (the template rows); never stored, and never
    // written into a stored entry: a query keeps its values, and the sums it runs, in
    // TransactionRow, so a stored transaction carries no other working value.
    double queryAmount = 0.0;
    double manualRate = 0.0;
    int64_t templateId = 0;

    // Every field at its default; a negative zero amount is a value of its own, written as such.
    bool empty() const;
    friend bool operator==(const TransactionExtras&, const TransactionExtras&) = default;
};

// Final: lists tell a transaction row's entry by its exact type, which costs less than a
// dynamic_cast on every row of a long register.
class Transaction final : public Storage::Entry {
  public:
    // Quantity 1, dated today at midnight, cleared; everything else zero or empty.
    Transaction();
    // A new transaction with the Block as its first version; the store then composes and reads it.
    explicit Transaction(const Storage::BlockPtr& block);

    void read(const Storage::Block& block) override;
    void write(Storage::Block& block) const override;
    // Viewing needs either account (one group); every other right needs each account (a group
    // per account). Zero account ids are left out.
    std::vector<std::vector<std::pair<EntryTypeCode, int64_t>>> references(
        uint32_t accessFlags) const override;
    EntryTypeCode typeCode() const override { return EntryType::kTransaction; }
    std::string name() const override { return description.str(); }

    // Linked amounts. Each triple (amount, price, quantity) and (source amount, destination
    // amount, rate) is kept consistent by recomputing the member typed longest ago, as the one
    // process-wide edit order says; see TransactionAmounts.cpp. Nothing here rounds.
    // The effective amount (the source amount when there is a source account, else the
    // destination amount) per unit; the amount itself while the quantity is not positive.
    double price() const;
    // Destination per source amount while both are positive, else the last rate set when
    // positive, else 1. Never 0.
    double rate() const;
    void setPrice(double unitPrice);
    void setQuantity(double units);
    void setAmount(double amount);
    void setSourceAmount(double amount);
    void setDestinationAmount(double amount);
    void setRate(double exchangeRate);

    // The edit order: three slots (0 amount / source amount, 1 price / destination amount,
    // 2 quantity / rate), the one set longest ago first. Shared by every transaction and both
    // triples, from one edit to the next. Main thread only.
    static std::array<uint8_t, 3> editOrder();
    // Back to [0, 1, 2], as at start-up.
    static void resetEditOrder();

    bool isTransfer() const { return sourceAccountId != 0 && destinationAccountId != 0; }
    // What the transaction adds to the account, in the account's currency: its destination
    // amount where the account is the destination, less its source amount where it is the
    // source.
    double effectOn(int64_t account) const {
        double amount = 0.0;
        if (sourceAccountId == account)
            amount -= sourceAmount;
        if (destinationAccountId == account)
            amount += destinationAmount;
        return amount;
    }
    // Whether field 629 is stored: all zeros is the one value it cannot hold, so 1970-01-01 at
    // any time after midnight is a date like any other.
    bool hasAlternativeDate() const {
        return alternativeDate().days != 0 || alternativeDate().ms != 0;
    }
    // Category, family member, payee and project (zeros included), then the tags when asked.
    enum class Tags { kLeftOut, kIncluded };
    std::vector<int64_t> classifierIds(Tags tags) const;
    // The classifier a report groups by: 4 category, 6 family member, 7 payee, 11 project;
    // 0 for any other code.
    int64_t dimensionId(int64_t code) const;
    // The links one per line, in order.
    std::string linksText() const;

    // Chronological order: day, then milliseconds, then entry id.
    static bool before(const Transaction& a, const Transaction& b);
    static void sortChronologically(std::vector<std::shared_ptr<Transaction>>& list);

    // First, so that its two bytes sit in the spare end of the entry's last word.
    TransactionState state;
    // Field 1068 as stored: the state's two bytes, then the six kept ones.
    std::array<uint8_t, 8> stateBytes() const;
    void setStateBytes(const std::array<uint8_t, 8>& raw);

    // A book repeats its descriptions: equal ones share one copy of the text.
    SharedText description;
    int64_t categoryId = 0;
    int64_t payeeId = 0;
    int64_t sourceAccountId = 0;
    int64_t destinationAccountId = 0;
    double sourceAmount = 0.0;
    double destinationAmount = 0.0;
    DayTime date;

    // Rarely set, so kept out of line (see TransactionExtras): a large book pays only for those
    // it holds.
    const std::string& comment() const { return extras_.get().comment; }
    void setComment(std::string text) { extras_.put(&TransactionExtras::comment, std::move(text)); }
    const std::string& customField1() const { return extras_.get().customField1; }
    void setCustomField1(std::string text) {
        extras_.put(&TransactionExtras::customField1, std::move(text));
    }
    const std::string& customField2() const { return extras_.get().customField2; }
    void setCustomField2(std::string text) {
        extras_.put(&TransactionExtras::customField2, std::move(text));
    }
    const std::vector<int64_t>& tags() const { return extras_.get().tags; }
    void setTags(std::vector<int64_t> ids) { extras_.put(&TransactionExtras::tags, std::move(ids)); }
    void addTag(int64_t id) {
        extras_.edit([&](TransactionExtras& e) { e.tags.push_back(id); });
    }
    const std::vector<std::string>& links() const { return extras_.get().links; }
    void setLinks(std::vector<std::string> links) {
        extras_.put(&TransactionExtras::links, std::move(links));
    }
    int64_t familyMemberId() const { return extras_.get().familyMemberId; }
    void setFamilyMemberId(int64_t id) { extras_.put(&TransactionExtras::familyMemberId, id); }
    int64_t projectId() const { return extras_.get().projectId; }
    void setProjectId(int64_t id) { extras_.put(&TransactionExtras::projectId, id); }
    int64_t splitId() const { return extras_.get().splitId; }
    void setSplitId(int64_t id) { extras_.put(&TransactionExtras::splitId, id); }
    int64_t loanId() const { return extras_.get().loanId; }
    void setLoanId(int64_t id) { extras_.put(&TransactionExtras::loanId, id); }
    double tax() const { return extras_.get().tax; }
    void setTax(double tax) { extras_.put(&TransactionExtras::tax, tax); }
    double amountToPay() const { return extras_.get().amountToPay; }
    void setAmountToPay(double amount) { extras_.put(&TransactionExtras::amountToPay, amount); }
    // All zeros: not set.
    const DayTime& alternativeDate() const { return extras_.get().alternativeDate; }
    void setAlternativeDate(DayTime date) { extras_.put(&TransactionExtras::alternativeDate, date); }
    uint32_t amortization() const { return extras_.get().amortization; }
    void setAmortization(uint32_t months) { extras_.put(&TransactionExtras::amortization, months); }
    double quantity() const { return extras_.get().quantity; }
    // The quantity alone, as stored; setQuantity is the editor's, which keeps the amounts linked.
    void assignQuantity(double units) { extras_.put(&TransactionExtras::quantity, units); }
    double queryAmount() const { return extras_.get().queryAmount; }
    void setQueryAmount(double amount) { extras_.put(&TransactionExtras::queryAmount, amount); }
    double manualRate() const { return extras_.get().manualRate; }
    void setManualRate(double rate) { extras_.put(&TransactionExtras::manualRate, rate); }
    int64_t templateId() const { return extras_.get().templateId; }
    void setTemplateId(int64_t id) { extras_.put(&TransactionExtras::templateId, id); }
    const TransactionExtras& extras() const { return extras_.get(); }
    // Where the pointer to them sits, for a walk to ask for its line ahead of reading it.
    const void* extrasPointer() const { return &extras_; }

  private:
    OutOfLine<TransactionExtras> extras_;
};

// A large book holds a million of these: the state rides in the entry's spare bytes, the
// description is one shared text, and the rare fields sit behind one pointer.
static_assert(sizeof(Transaction) <= sizeof(Storage::Entry) + 72);

}  // namespace moxel
