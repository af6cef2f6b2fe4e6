/*
 * Gives a reader's record its starting values, picks a line's kind by account and sign, and turns
 * a classifier path into the id the import finds or makes for it.
 */
#include "ImportRecord.h"

#include "DatePattern.h"
#include "transactions/Import.h"

namespace moxel {

ImportRecord::ImportRecord() : date(todayDateTime()) {}

void ImportRecord::reset() {
    *this = ImportRecord();
}

ImportKind importKindOf(std::string_view otherAccount, double amount) {
    return !otherAccount.empty() ? kImportTransfer : amount >= 0 ? kImportIncome : kImportExpense;
}

std::vector<std::string> splitImportPath(std::string_view path) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t colon = path.find(':', start);
        // Without a further colon the count is npos and substr takes the rest: "Food::Fruit" gives
        // "Food", "" and "Fruit".
        names.emplace_back(
            path.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            return names;
        start = colon + 1;
    }
}

int64_t ResolveImportPath(Import& importer, int64_t directoryKind, std::string_view path) {
    // Tested before splitting, which would yield one empty level, not none.
    if (path.empty())
        return 0;
    std::vector<std::string> names = splitImportPath(path);
    return importer.findOrCreateCategory(directoryKind, names);
}

}  // namespace moxel
