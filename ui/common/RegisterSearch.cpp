/*
 * Filters before filling the cells, because the totals are taken over the rows left visible; the
 * other order would total rows the search hides. Null rows are ignored.
 */
#include "ui/common/RegisterSearch.h"

#include "rows/Node.h"
#include "services/RowFilter.h"
#include "transactions/Transactions.h"

void NarrowRegisterRows(moxel::Transactions& transactions, const std::shared_ptr<moxel::Node>& rows,
                        const QString& searchText, int64_t currencyId, bool shareTexts) {
    if (!rows)
        return;
    Utils::FilterRowsByText(*rows, searchText, moxel::EntryType::kTransaction,
                            moxel::Favourites::kAll);
    transactions.fillRowCells(rows, currencyId, shareTexts);
}
