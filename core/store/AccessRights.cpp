/*
 * Two constant tables describe the user-permissions dialog: one gives its rows with their labels,
 * the other the rights each row offers. Both list the same directories and are joined by
 * PermissionId, so a directory added to one needs an entry in the other too.
 */
#include "store/AccessRights.h"

namespace moxel {

// A vector, because the order of the entries carries meaning and does not follow the ids:
// kCurrencies (1084) stands before kExchangeRates (1083).
const std::vector<PermissionInfo>& permissionIds() {
    // Built once, on the first call; later calls return the same object, so references to it stay
    // good.
    static const std::vector<PermissionInfo> list = {
        {Permission::kAll, "All"},
        {Permission::kUsers, "Users"},
        {Permission::kActionLog, "Action log"},
        {Permission::kCurrencies, "Currencies"},
        {Permission::kExchangeRates, "Currency exchange rates"},
        {Permission::kAccounts, "Accounts"},
        {Permission::kReconciliation, "Reconciliation"},
        {Permission::kCategories, "Categories"},
        {Permission::kTransactions, "Transactions"},
        {Permission::kScheduler, "Scheduler"},
        {Permission::kLoans, "Loans"},
        {Permission::kBudget, "Budget"},
        {Permission::kFilters, "Filters"},
        {Permission::kExport, "Export"},
        {Permission::kImport, "Import"},
        {Permission::kSynchronization, "Synchronization"},
        {Permission::kDatabaseSettings, "Database settings"},
    };
    return list;
}

// Iterating this map goes by ascending id (1, 45, 55, 59 and so on), not in dialog order; for
// that, walk permissionIds() and look up each id here.
const std::map<PermissionId, std::vector<int32_t>>& permissionColumns() {
    using namespace RightColumn;
    // A key entered twice would keep only one of its lists, without an error.
    static const std::map<PermissionId, std::vector<int32_t>> columns = {
        {Permission::kAll, {kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kUsers, {kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kActionLog, {kAccess, kEditing, kDeleting}},
        {Permission::kCurrencies, {kCreating, kEditing, kDeleting}},
        {Permission::kExchangeRates, {kEditing}},
        {Permission::kAccounts, {kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kReconciliation, {kAccess, kEditing}},
        {Permission::kCategories, {kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kTransactions, {kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kScheduler, {kAccess, kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kLoans, {kAccess, kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kBudget, {kAccess, kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kFilters, {kAccess, kCreating, kEditing, kDeleting, kPermissions}},
        {Permission::kExport, {kAccess}},
        {Permission::kImport, {kAccess}},
        {Permission::kSynchronization, {kEditing}},
        {Permission::kDatabaseSettings, {kEditing}},
    };
    return columns;
}

}  // namespace moxel
