#pragma once

// Numbers that reach the disk and that several units share. A retired number stays here as a
// comment so that it is never reused.

#include <cstdint>

namespace moxel {

using EntryTypeCode = int64_t;

// Entry type codes; also the kinds of tree rows.
namespace EntryType {
constexpr EntryTypeCode kUser = 45;
constexpr EntryTypeCode kSyncSettings = 55;
constexpr EntryTypeCode kFilterSet = 59;
constexpr EntryTypeCode kCategory = 406;
constexpr EntryTypeCode kAccount = 409;
constexpr EntryTypeCode kLoan = 415;
constexpr EntryTypeCode kDatabaseSettings = 1057;
constexpr EntryTypeCode kBudget = 1081;
constexpr EntryTypeCode kExchangeRates = 1083;
constexpr EntryTypeCode kCurrency = 1084;
constexpr EntryTypeCode kTemplateTransaction = 1223;
constexpr EntryTypeCode kTransaction = 2000;
constexpr EntryTypeCode kSchedule = 2040;  // only in files up to version 519
constexpr EntryTypeCode kSplit = 23009;
}  // namespace EntryType

// Field ids shared by every entry.
namespace Field {
constexpr int32_t kName = 9;
constexpr int32_t kAccess = 25;
constexpr int32_t kParent = 1205;
constexpr int32_t kIcon = 6007;
}  // namespace Field

// Collection interface ids.
namespace CollectionId {
constexpr int64_t kCurrencies = 1003;
constexpr int64_t kAccounts = 1005;
constexpr int64_t kCategories = 1007;
constexpr int64_t kTransactions = 1011;
constexpr int64_t kScheduler = 1060;
constexpr int64_t kImport = 1064;
constexpr int64_t kSettings = 1068;
constexpr int64_t kBudgets = 1081;
constexpr int64_t kReports = 1092;
constexpr int64_t kLoans = 1102;
constexpr int64_t kUsers = 1117;
constexpr int64_t kSplits = 23011;
}  // namespace CollectionId

// Fixed entry ids.
namespace FixedId {
constexpr int64_t kAdministrator = -1;
constexpr int64_t kDatabaseSettings = -2;
constexpr int64_t kSyncSettings = -3;
}  // namespace FixedId

// The largest stamp a version may carry. The id clock stays ahead of every stamp it has seen, so
// a stamp must leave it room for the ids after it: 2^40 of them, more than a book ever makes. A
// version stamped later is refused (a file holding one is damaged), so the clock never overflows.
constexpr int64_t kLargestStamp = 0x7FFF'FFFF'FFFF'FFFF - (int64_t{1} << 40);

// The id of the first built-in currency, row 0 of the currency table; a new database's first
// user and its first account "Main" take it as their currency.
constexpr int64_t kFirstBuiltInCurrencyId = 100000;

// Block header: mark byte.
namespace Mark {
constexpr uint8_t kPlain = 0;
constexpr uint8_t kHeader = 1;
constexpr uint8_t kRevoked = 2;
constexpr uint8_t kRestored = 4;
}  // namespace Mark

// Block header: status byte; also an entry's status.
namespace Status {
constexpr uint8_t kFull = 0;
constexpr uint8_t kChanged = 1;
constexpr uint8_t kRemoved = 2;
}  // namespace Status

// The kind of an undoable action.
enum ActionType : int32_t {
    kNoAction = 0,
    kActionImport = 1,
    kActionAdd = 2,
    kActionEdit = 3,
    kActionDelete = 4,
    kActionReconciliation = 5,
};

}  // namespace moxel
