#pragma once

// The records of files of the older format (version 440). Every record is a 40-byte header and a
// payload; the payload of each type has a fixed length and fixed field offsets. All integers are
// little-endian; floats are IEEE 754.
//
//   record := header[40] payload[payloadSize]
//   header := id:u64 time:u64 userId:u64 type:u32 textLength:u32 payloadSize:u32
//             othersHidden:u8 othersReadOnly:u8 unused:u16
//
// Each record type below lists its fields as (payload offset, field) pairs in its layout();
// bytes that no layout names carry nothing this program reads. The same layout decodes a record
// here and encodes one in the tests, so the offsets are written once.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace moxel::format {

// Record type codes. Types not listed are skipped.
namespace RecordType {
constexpr uint32_t kMarker = 1;        // no payload of its own
constexpr uint32_t kHeaderBlocks = 2;  // a copy of the file's two header blocks, not read
constexpr uint32_t kText = 10;
constexpr uint32_t kCurrency = 100;
constexpr uint32_t kAccount = 101;
constexpr uint32_t kAccountGroup = 102;
constexpr uint32_t kCategory = 103;
constexpr uint32_t kExchangeRate = 104;
constexpr uint32_t kBudget = 105;
constexpr uint32_t kFilter = 106;
constexpr uint32_t kLoan = 107;
constexpr uint32_t kEvent = 108;
constexpr uint32_t kTag = 109;
constexpr uint32_t kUser = 110;
constexpr uint32_t kSortOrder = 111;
constexpr uint32_t kTransaction = 200;
constexpr uint32_t kScheduledTransaction = 201;
constexpr uint32_t kSplit = 202;
constexpr uint32_t kScheduledEvent = 203;
}  // namespace RecordType

// The id space a record lives in: ids are unique within one map only, and of two records with
// the same id in one map the first is kept.
enum LegacyRecordMap : uint8_t {
    kMapMain = 0,
    kMapTransactions = 1,
    kMapEvents = 2,
    kMapUsers = 3,
    kMapTags = 4,
    kMapExchangeRates = 5,
    kMapTexts = 6,
    kMapFilters = 7,
    kMapSortOrders = 8,
};
constexpr size_t kRecordMapCount = 9;

// Decodes fields at their offsets from a byte range. A field that would reach past the range
// stays as it was, so a caller that checked the length never sees it, and one that did not
// never reads outside the range.
class LayoutReader {
  public:
    explicit LayoutReader(std::string_view bytes) : bytes_(bytes) {}
    explicit LayoutReader(std::string&&) = delete;  // would outlive its bytes

    template <class T>
    void operator()(size_t offset, T& field) {
        if constexpr (std::is_integral_v<T>) {
            if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return;
            uint64_t v = 0;
            for (size_t i = sizeof(T); i-- > 0;) {
                v = (v << 8) | static_cast<unsigned char>(bytes_[offset + i]);
            }
            field = static_cast<T>(v);
        } else if constexpr (std::is_same_v<T, float>) {
            uint32_t bits = 0;
            (*this)(offset, bits);
            if (offset + sizeof bits <= bytes_.size()) field = std::bit_cast<float>(bits);
        } else if constexpr (std::is_same_v<T, double>) {
            uint64_t bits = 0;
            (*this)(offset, bits);
            if (offset + sizeof bits <= bytes_.size()) field = std::bit_cast<double>(bits);
        } else {
            for (size_t i = 0; i < field.size(); ++i) {
                (*this)(offset + i * sizeof(field[0]), field[i]);
            }
        }
    }

  private:
    std::string_view bytes_;
};

struct LegacyRecordHeader {
    static constexpr size_t kSize = 40;

    uint64_t id = 0;      // key in the record's map; 0 means none
    uint64_t time = 0;    // local time in 100-microsecond ticks since 1970-01-01
    uint64_t userId = 0;  // id of the user record that owns the record; 0: none
    uint32_t type = 0;
    uint32_t textLength = 0;   // text records: UTF-16 code units
    uint32_t payloadSize = 0;  // bytes of payload behind the header
    uint8_t othersHidden = 0;
    uint8_t othersReadOnly = 0;

    template <class V>
    void layout(V& v) {
        v(0, id);
        v(8, time);
        v(16, userId);
        v(24, type);
        v(28, textLength);
        v(32, payloadSize);
        v(36, othersHidden);
        v(37, othersReadOnly);
    }
};

// The classifiers that transactions, loans, budgets and events begin with (0: none).
struct TTaggedEntry {
    static constexpr size_t kSize = 32;
    int64_t categoryId = 0;
    int64_t familyMemberId = 0;
    int64_t payeeId = 0;
    int64_t projectId = 0;

    template <class V>
    void layout(V& v, size_t at) {
        v(at + 0, categoryId);
        v(at + 8, familyMemberId);
        v(at + 16, payeeId);
        v(at + 24, projectId);
    }
};

// The body of a transaction, behind its classifiers.
struct LegacyTransactionBlock {
    static constexpr size_t kSize = 136;
    int64_t sourceAccountId = 0;
    int64_t destinationAccountId = 0;
    int64_t splitId = 0;
    int64_t loanId = 0;
    uint64_t descriptionText = 0;
    uint64_t commentText = 0;
    uint64_t customField1Text = 0;
    uint64_t customField2Text = 0;
    uint64_t linksText = 0;  // links joined by ';'
    int32_t day = 0;
    uint32_t ms = 0;
    double sourceAmount = 0;
    double destinationAmount = 0;
    double quantity = 0;
    uint8_t status = 0;  // 0 uncleared, 1 cleared, 2 reconciled
    uint8_t favourite = 0;
    uint8_t flag = 0;  // carried over, meaning unknown
    uint8_t amortizationMonths = 0;
    int32_t alternativeDay = 0;
    double amountToPay = 0;
    double tax = 0;

    template <class V>
    void layout(V& v, size_t at) {
        v(at + 0, sourceAccountId);
        v(at + 8, destinationAccountId);
        v(at + 16, splitId);
        v(at + 24, loanId);
        v(at + 32, descriptionText);
        v(at + 40, commentText);
        v(at + 48, customField1Text);
        v(at + 56, customField2Text);
        v(at + 72, linksText);
        v(at + 80, day);
        v(at + 84, ms);
        v(at + 88, sourceAmount);
        v(at + 96, destinationAmount);
        v(at + 104, quantity);
        v(at + 112, status);
        v(at + 113, favourite);
        v(at + 114, flag);
        v(at + 115, amortizationMonths);
        v(at + 116, alternativeDay);
        v(at + 120, amountToPay);
        v(at + 128, tax);
    }
};

// The recurrence of a scheduled record.
struct LegacyScheduleBlock {
    static constexpr size_t kSize = 40;
    uint8_t kind = 0;
    int32_t startDay = 0;
    int32_t endDay = 0;
    uint8_t hasEnd = 0;
    uint16_t dayNumber = 0;  // interval in days, or day of the month
    std::array<uint8_t, 7> weekdays{};  // Monday first; non-zero: on
    uint8_t weekParity = 0;
    std::array<uint8_t, 12> months{};  // January first; non-zero: on
    uint8_t isVirtual = 0;

    template <class V>
    void layout(V& v, size_t at) {
        v(at + 0, kind);
        v(at + 4, startDay);
        v(at + 8, endDay);
        v(at + 12, hasEnd);
        v(at + 14, dayNumber);
        v(at + 16, weekdays);
        v(at + 23, weekParity);
        v(at + 24, months);
        v(at + 36, isVirtual);
    }
};

// Texts are kept apart (see LegacyFile): a text record's payload is textLength UTF-16 units.

struct TCurrency {
    static constexpr uint32_t kType = RecordType::kCurrency;
    static constexpr size_t kPayloadSize = 32;
    static constexpr LegacyRecordMap kMap = kMapMain;
    LegacyRecordHeader header;
    uint64_t symbolText = 0;
    uint64_t nameText = 0;
    uint8_t symbolAfter = 0;
    uint8_t decimals = 0;
    uint8_t enabled = 0;
    uint8_t notRemovable = 0;
    std::array<uint8_t, 3> code{};  // one byte per character; 0 bytes are no character

    template <class V>
    void layout(V& v) {
        v(0, symbolText);
        v(8, nameText);
        v(20, symbolAfter);
        v(21, decimals);
        v(22, enabled);
        v(23, notRemovable);
        v(25, code);
    }
};

struct TAccount {
    static constexpr uint32_t kType = RecordType::kAccount;
    static constexpr size_t kPayloadSize = 56;
    static constexpr LegacyRecordMap kMap = kMapMain;
    LegacyRecordHeader header;
    uint64_t nameText = 0;
    uint64_t commentText = 0;
    int64_t currencyId = 0;
    uint64_t groupId = 0;
    uint32_t icon = 0;
    double openingBalance = 0;
    uint32_t lastReconciledDay = 0;
    uint8_t open = 0;  // 1 while the account is open
    uint8_t favourite = 0;

    template <class V>
    void layout(V& v) {
        v(0, nameText);
        v(8, commentText);
        v(16, currencyId);
        v(24, groupId);
        v(32, icon);
        v(40, openingBalance);
        v(48, lastReconciledDay);
        v(52, open);
        v(53, favourite);
    }
};

struct TAccGroup {
    static constexpr uint32_t kType = RecordType::kAccountGroup;
    static constexpr size_t kPayloadSize = 40;
    static constexpr LegacyRecordMap kMap = kMapMain;
    LegacyRecordHeader header;
    uint64_t nameText = 0;
    uint64_t commentText = 0;
    int64_t currencyId = 0;
    uint32_t icon = 0;

    template <class V>
    void layout(V& v) {
        v(8, nameText);
        v(16, commentText);
        v(24, currencyId);
        v(32, icon);
    }
};

struct TCategory {
    static constexpr uint32_t kType = RecordType::kCategory;
    static constexpr size_t kPayloadSize = 32;
    static constexpr LegacyRecordMap kMap = kMapMain;
    // Parent codes of the two top-level lists that are one list today.
    static constexpr int64_t kExpenseRoot = 2;
    static constexpr int64_t kIncomeRoot = 3;
    LegacyRecordHeader header;
    uint64_t nameText = 0;
    uint64_t commentText = 0;
    int64_t parentId = 0;  // a category id or a list code
    uint32_t icon = 0;
    float budget = 0;

    template <class V>
    void layout(V& v) {
        v(0, nameText);
        v(8, commentText);
        v(16, parentId);
        v(24, icon);
        v(28, budget);
    }
};

struct TExRate {
    static constexpr uint32_t kType = RecordType::kExchangeRate;
    static constexpr size_t kPayloadSize = 32;
    static constexpr LegacyRecordMap kMap = kMapExchangeRates;
    LegacyRecordHeader header;
    int64_t firstCurrencyId = 0;
    int64_t secondCurrencyId = 0;
    double rate = 0;
    int32_t day = 0;

    template <class V>
    void layout(V& v) {
        v(0, firstCurrencyId);
        v(8, secondCurrencyId);
        v(16, rate);
        v(24, day);
    }
};

struct TBudget {
    static constexpr uint32_t kType = RecordType::kBudget;
    static constexpr size_t kPayloadSize = 104;
    static constexpr LegacyRecordMap kMap = kMapMain;
    static constexpr int32_t kFilterSetKind = 100;  // any other kind is a budget
    LegacyRecordHeader header;
    TTaggedEntry tagged;
    uint64_t nameText = 0;
    uint64_t commentText = 0;
    int64_t currencyId = 0;
    double amount = 0;
    int32_t kind = 0;
    uint8_t hasBeginDay = 0;
    int32_t beginDay = 0;
    uint8_t hasEndDay = 0;
    uint8_t favourite = 0;
    int32_t endDay = 0;
    uint8_t carryRemainder = 0;
    uint8_t flagA = 0;
    uint8_t flagB = 0;  // with flagA clear: an expenses budget
    uint32_t icon = 0;

    template <class V>
    void layout(V& v) {
        tagged.layout(v, 0);
        v(32, nameText);
        v(40, commentText);
        v(48, currencyId);
        v(56, amount);
        v(64, kind);
        v(68, hasBeginDay);
        v(72, beginDay);
        v(76, hasEndDay);
        v(77, favourite);
        v(80, endDay);
        v(84, carryRemainder);
        v(92, flagA);
        v(93, flagB);
        v(100, icon);
    }
};

// A condition of a budget or filter set, or a per-period amount of a budget or category.
struct TFilter {
    static constexpr uint32_t kType = RecordType::kFilter;
    static constexpr size_t kPayloadSize = 24;
    static constexpr LegacyRecordMap kMap = kMapFilters;
    static constexpr uint8_t kPeriodAmountKind = 10;
    LegacyRecordHeader header;
    uint64_t ownerId = 0;  // id of the record the filter belongs to
    int64_t value = 0;     // an id or a code; the period key in its low 32 bits for kind 10
    uint8_t include = 0;
    uint8_t kind = 0;
    float amount = 0;

    template <class V>
    void layout(V& v) {
        v(0, ownerId);
        v(8, value);
        v(16, include);
        v(17, kind);
        v(20, amount);
    }
};

struct TLoan {
    static constexpr uint32_t kType = RecordType::kLoan;
    static constexpr size_t kPayloadSize = 128;
    static constexpr LegacyRecordMap kMap = kMapMain;
    LegacyRecordHeader header;
    TTaggedEntry tagged;
    uint64_t nameText = 0;
    uint64_t commentText = 0;
    int64_t accountId = 0;
    int64_t currencyId = 0;
    int64_t openingTransactionId = 0;
    uint8_t borrowed = 0;
    uint8_t paid = 0;
    uint8_t favourite = 0;
    double amount = 0;
    double amountToPay = 0;
    double interestRate = 0;  // percent
    uint16_t months = 0;
    uint8_t onceInterest = 0;
    uint8_t annuity = 0;
    int32_t day = 0;
    int32_t payDay = 0;

    template <class V>
    void layout(V& v) {
        tagged.layout(v, 0);
        v(32, nameText);
        v(40, commentText);
        v(48, accountId);
        v(56, currencyId);
        v(64, openingTransactionId);
        v(72, borrowed);
        v(73, paid);
        v(74, favourite);
        v(80, amount);
        v(88, amountToPay);
        v(104, interestRate);
        v(112, months);
        v(116, onceInterest);
        v(117, annuity);
        v(120, day);
        v(124, payDay);
    }
};

// Events are read and kept, but nothing converts them.
struct TEvent {
    static constexpr uint32_t kType = RecordType::kEvent;
    static constexpr size_t kPayloadSize = 72;
    static constexpr LegacyRecordMap kMap = kMapEvents;
    LegacyRecordHeader header;
    TTaggedEntry tagged;
    std::array<uint8_t, 40> event{};

    template <class V>
    void layout(V& v) {
        tagged.layout(v, 0);
        v(32, event);
    }
};

struct TTag {
    static constexpr uint32_t kType = RecordType::kTag;
    static constexpr size_t kPayloadSize = 16;
    static constexpr LegacyRecordMap kMap = kMapTags;
    LegacyRecordHeader header;
    uint64_t ownerId = 0;  // the transaction or scheduled transaction
    int64_t tagId = 0;

    template <class V>
    void layout(V& v) {
        v(0, ownerId);
        v(8, tagId);
    }
};

struct TUser {
    static constexpr uint32_t kType = RecordType::kUser;
    static constexpr size_t kPayloadSize = 64;
    static constexpr LegacyRecordMap kMap = kMapUsers;
    LegacyRecordHeader header;
    uint64_t nameText = 0;
    uint64_t commentText = 0;
    uint64_t passwordText = 0;
    uint64_t hintText = 0;
    uint32_t icon = 0;
    int64_t defaultCurrencyId = 0;
    int64_t templateId = 0;
    int32_t periodStart = 0;
    int32_t periodEnd = 0;

    template <class V>
    void layout(V& v) {
        v(0, nameText);
        v(8, commentText);
        v(16, passwordText);
        v(24, hintText);
        v(36, icon);
        v(40, defaultCurrencyId);
        v(48, templateId);
        v(56, periodStart);
        v(60, periodEnd);
    }
};

// A user's own position and expansion of one tree node.
struct TSortOrder {
    static constexpr uint32_t kType = RecordType::kSortOrder;
    static constexpr size_t kPayloadSize = 24;
    static constexpr LegacyRecordMap kMap = kMapSortOrders;
    LegacyRecordHeader header;
    uint64_t userId = 0;  // 0: the built-in user, else the id of a user record
    uint64_t nodeId = 0;  // an old entry id
    int32_t position = 0;
    uint8_t expanded = 0;

    template <class V>
    void layout(V& v) {
        v(0, userId);
        v(8, nodeId);
        v(16, position);
        v(20, expanded);
    }
};

struct TTransaction {
    static constexpr uint32_t kType = RecordType::kTransaction;
    static constexpr size_t kPayloadSize = 168;
    static constexpr LegacyRecordMap kMap = kMapTransactions;
    LegacyRecordHeader header;
    TTaggedEntry tagged;
    LegacyTransactionBlock transaction;

    template <class V>
    void layout(V& v) {
        tagged.layout(v, 0);
        transaction.layout(v, TTaggedEntry::kSize);
    }
};

struct TScheduledTransaction {
    static constexpr uint32_t kType = RecordType::kScheduledTransaction;
    static constexpr size_t kPayloadSize = 208;
    static constexpr LegacyRecordMap kMap = kMapMain;
    LegacyRecordHeader header;
    LegacyScheduleBlock schedule;
    TTaggedEntry tagged;
    LegacyTransactionBlock transaction;

    template <class V>
    void layout(V& v) {
        schedule.layout(v, 0);
        tagged.layout(v, LegacyScheduleBlock::kSize);
        transaction.layout(v, LegacyScheduleBlock::kSize + TTaggedEntry::kSize);
    }
};

struct TSplit {
    static constexpr uint32_t kType = RecordType::kSplit;
    static constexpr size_t kPayloadSize = 72;
    static constexpr LegacyRecordMap kMap = kMapMain;
    LegacyRecordHeader header;
    int32_t day = 0;
    uint32_t ms = 0;
    int64_t accountId = 0;
    uint64_t descriptionText = 0;
    uint64_t commentText = 0;
    uint64_t customField1Text = 0;
    uint64_t customField2Text = 0;
    int32_t number = 0;  // carried over, meaning unknown

    template <class V>
    void layout(V& v) {
        v(0, day);
        v(4, ms);
        v(8, accountId);
        v(16, descriptionText);
        v(24, commentText);
        v(32, customField1Text);
        v(40, customField2Text);
        v(68, number);
    }
};

struct TScheduledEvent {
    static constexpr uint32_t kType = RecordType::kScheduledEvent;
    static constexpr size_t kPayloadSize = 112;
    static constexpr LegacyRecordMap kMap = kMapMain;
    LegacyRecordHeader header;
    std::array<uint8_t, 40> schedule{};
    TTaggedEntry tagged;
    std::array<uint8_t, 40> event{};

    template <class V>
    void layout(V& v) {
        v(0, schedule);
        tagged.layout(v, 40);
        v(72, event);
    }
};

}  // namespace moxel::format
