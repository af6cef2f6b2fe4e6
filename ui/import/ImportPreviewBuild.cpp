/*
 * Does the slow work of the import preview on a worker: Run lays out, compares and sorts the rows
 * before the dialog is shown, and Keep copies the chosen transactions out after it. Both hand
 * BookWork a Stoppable whose lambdas read atomic counters that the worker advances, so the
 * counters are held by shared pointers on both sides. The worker looks at the stop flag between
 * its steps; a cancelled run gives an empty Built or false.
 */
#include "ui/import/ImportPreviewBuild.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "rows/RowCells.h"
#include "services/Document.h"
#include "store/Storage.h"
#include "transactions/Transactions.h"
#include "ui/common/BookWork.h"
#include "ui/import/ImportPreviewOrder.h"

namespace ImportPreviewBuild {

namespace {

// Rows filled between two looks at Cancel: a few milliseconds of work.
constexpr size_t kFillStretch = 4096;

}  // namespace

Built Run(QWidget* owner, std::shared_ptr<TDocument> document,
          const std::vector<moxel::Transaction>& transactions,
          const moxel::ImportProblems& reported, bool duplicates, int sortTag, Qt::SortOrder order,
          const QString& caption) {
    // Each row counts once as its cells are filled and once as it is compared with the books.
    struct Counts {
        std::atomic<size_t> filled{0}, compared{0};
    };
    const auto counts = std::make_shared<Counts>();
    const size_t passes = duplicates ? 2 : 1;
    const size_t total = transactions.size();
    BookWork::Stoppable count;
    count.caption = caption;
    count.total = static_cast<int64_t>(total);
    // With duplicates each row is counted in two passes, and dividing by passes turns the sum back
    // into rows: 1000 rows filled and 500 compared show (1000 + 500) / 2 = 750 done and 1500 *
    // 1000 / 2000 = 750 thousandths.
    count.done = [counts, passes] {
        return static_cast<int64_t>((counts->filled.load() + counts->compared.load()) / passes);
    };
    count.thousandths = [counts, passes, total] {
        // Without rows there is no share to compute, and -1 avoids dividing by zero.
        return total == 0 ? -1
                          : static_cast<int>((counts->filled.load() + counts->compared.load()) *
                                             1000 / (passes * total));
    };
    // The lambda holds transactions and reported by reference, so both must stay alive and
    // unchanged until Run returns.
    return BookWork::Run<Built>(
        owner,
        [document = std::move(document), &transactions, &reported, duplicates, sortTag, order,
         counts, stop = count.stop](std::atomic<int>&) {
            const auto stopped = [&stop] { return stop->load(std::memory_order_relaxed); };
            auto preview = std::make_shared<moxel::ImportPreview>(transactions, reported);
            if (stopped())
                return Built{};
            // Held until the lambda returns, so one lock covers filling the cells, looking for
            // duplicates and ordering the rows.
            const auto lock = document->storage->readLock();
            // The text cells of the present columns, a stretch of rows at a time.
            const std::set<int> tags(preview->presentTags().begin(), preview->presentTags().end());
            const auto& rows = preview->rows();
            for (size_t begin = 0; begin < rows.size(); begin += kFillStretch) {
                if (stopped())
                    return Built{};
                const size_t end = std::min(rows.size(), begin + kFillStretch);
                // A temporary root lends Fill one stretch of rows: 10,000 rows go as 0 to 4096,
                // 4096 to 8192 and 8192 to 10,000.
                moxel::Node root(0, 0);
                root.children.assign(rows.begin() + static_cast<std::ptrdiff_t>(begin),
                                     rows.begin() + static_cast<std::ptrdiff_t>(end));
                moxel::RowCells::Fill(root, tags, document->storage,
                                      {document->settings, document->currencies, document->accounts,
                                       document->categories},
                                      0);
                root.children.clear();
                counts->filled.store(end);
            }
            if (duplicates && !preview->detectDuplicates(*document->transactions,
                                                         {&counts->compared, stop.get()}))
                return Built{};
            if (stopped())
                return Built{};
            Built built;
            built.order = TImportPreviewOrder::Order(*preview, sortTag, order);
            built.preview = std::move(preview);
            return built;
        },
        count);
}

bool Keep(QWidget* owner, std::shared_ptr<const moxel::ImportPreview> preview,
          std::vector<moxel::Transaction>& transactions, const QString& caption) {
    const auto copied = std::make_shared<std::atomic<size_t>>(0);
    const size_t total = preview->rows().size();
    BookWork::Stoppable count;
    count.caption = caption;
    count.total = static_cast<int64_t>(total);
    count.done = [copied] { return static_cast<int64_t>(copied->load()); };
    count.thousandths = [copied, total] {
        return total == 0 ? -1 : static_cast<int>(copied->load() * 1000 / total);
    };
    return BookWork::Run<bool>(
        owner,
        [preview = std::move(preview), &transactions, copied,
         stop = count.stop](std::atomic<int>&) {
            std::vector<moxel::Transaction> kept = preview->kept({copied.get(), stop.get()});
            // Checked before the assignment, so that a cancelled copy, which may be incomplete,
            // never reaches the caller's vector.
            if (stop->load())
                return false;
            // The former transactions are released here, still on the worker.
            transactions = std::move(kept);
            return true;
        },
        count);
}

}  // namespace ImportPreviewBuild
