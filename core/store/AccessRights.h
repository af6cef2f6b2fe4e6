#pragma once

// The directories a user holds rights on, in the row order of the user-permissions dialog, and the
// rights each directory offers there. The ids reach the disk as keys of a user's access map.

#include <cstdint>
#include <map>
#include <vector>

namespace moxel {

using PermissionId = int64_t;

namespace Permission {
constexpr PermissionId kAll = 1;
constexpr PermissionId kUsers = 45;
constexpr PermissionId kActionLog = 630;
constexpr PermissionId kCurrencies = 1084;
constexpr PermissionId kExchangeRates = 1083;
constexpr PermissionId kAccounts = 409;
constexpr PermissionId kReconciliation = 1099;
constexpr PermissionId kCategories = 406;
constexpr PermissionId kTransactions = 2000;
constexpr PermissionId kScheduler = 1223;
constexpr PermissionId kLoans = 415;
constexpr PermissionId kBudget = 1081;
constexpr PermissionId kFilters = 59;
constexpr PermissionId kExport = 18000;
constexpr PermissionId kImport = 19000;
constexpr PermissionId kSynchronization = 55;
constexpr PermissionId kDatabaseSettings = 1057;
}  // namespace Permission

// Column tags of the rights in the user-permissions dialog.
namespace RightColumn {
constexpr int32_t kAccess = 2071;       // view
constexpr int32_t kCreating = 639;      // create
constexpr int32_t kEditing = 27;        // edit
constexpr int32_t kDeleting = 638;      // delete
constexpr int32_t kPermissions = 25;    // change permissions
}  // namespace RightColumn

struct PermissionInfo {
    PermissionId id;
    const char* name;  // English name shown in the dialog
};

// The 17 directories in dialog order.
const std::vector<PermissionInfo>& permissionIds();
// Directory -> the column tags of the rights the dialog offers for it.
const std::map<PermissionId, std::vector<int32_t>>& permissionColumns();

}  // namespace moxel
