/*
 * Tests the import's way from category names to stored transactions. findOrCreateCategory turns a
 * path of names into an id and keeps missing levels as pending categories; transactions may carry
 * such an id, and commit or commitWhole stores the pending categories along with them. commit
 * stores what it can and counts the rest as refused. commitWhole stores everything or nothing,
 * except that a stop during the writing leaves a part behind, which the caller must undo. For the
 * result to be undone as one step, beginAction comes before either call.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "ModelStore.h"
#include "store/AccessRights.h"
#include "transactions/Import.h"

namespace moxel {
namespace {

using Names = std::vector<std::string>;

class ImportTest : public ::testing::Test {
  protected:
    ImportTest() : importer(std::make_shared<Import>(m.store, m.categories, m.transactions)) {
        m.store->registerInterface(CollectionId::kImport, importer);
    }
    // findOrCreateCategory uses up the list it is given, so this helper takes names by value and
    // checks that none is left over.
    int64_t resolve(int64_t parent, Names names) {
        const int64_t id = importer->findOrCreateCategory(parent, names);
        EXPECT_TRUE(names.empty());
        return id;
    }
    Category get(int64_t id) { return m.categories->get(id); }
    size_t pending() const { return m.categories->pending.size(); }

    // Declared ahead of importer, whose initializer reads m's members: members are built in the
    // order of their declaration.
    test::ModelStore m;
    std::shared_ptr<Import> importer;
};

TEST_F(ImportTest, MakesMissingLevelsAsPendingCategories) {
    const int64_t b = resolve(CategoryDirectory::kCategories, {"A", "B"});
    ASSERT_EQ(pending(), 2u);
    const Category made = get(b);
    EXPECT_EQ(made.categoryName, "B");
    EXPECT_EQ(get(made.parentId()).categoryName, "A");
    EXPECT_EQ(get(made.parentId()).parentId(), CategoryDirectory::kCategories);
    EXPECT_TRUE(m.categories->list().empty());  // nothing stored yet
    // The same path again, in other ASCII letter case and with empty levels: the same entries.
    EXPECT_EQ(resolve(CategoryDirectory::kCategories, {"", "a", "", "b", ""}), b);
    EXPECT_EQ(pending(), 2u);
    // Empty levels are skipped, so a path with nothing else in it resolves to the parent it
    // started from, as an empty path does.
    EXPECT_EQ(resolve(CategoryDirectory::kCategories, {"", ""}), CategoryDirectory::kCategories);
    EXPECT_EQ(resolve(CategoryDirectory::kPayees, {}), CategoryDirectory::kPayees);
}

TEST_F(ImportTest, FindsStoredCategoriesByAsciiCaseOnly) {
    const int64_t food = m.categories->create("Food", CategoryDirectory::kCategories);
    const int64_t fruit = m.categories->create("Fruit", food);
    // C3 89 is É in UTF-8 and C3 A9 below is é, a pair that folding ASCII letters alone leaves
    // different.
    const int64_t cafe = m.categories->create("CAF\xC3\x89", CategoryDirectory::kCategories);
    const int64_t first = m.categories->create("Twin", CategoryDirectory::kCategories);
    m.categories->create("TWIN", CategoryDirectory::kCategories);

    EXPECT_EQ(resolve(CategoryDirectory::kCategories, {"food", "FRUIT"}), fruit);
    EXPECT_EQ(get(fruit).categoryName, "Fruit");
    EXPECT_EQ(resolve(CategoryDirectory::kCategories, {"twin"}), first);
    EXPECT_EQ(pending(), 0u);
    // Letters outside ASCII keep their case; a trailing blank makes another name.
    const int64_t lower = resolve(CategoryDirectory::kCategories, {"Caf\xC3\xA9"});
    EXPECT_NE(lower, cafe);
    EXPECT_EQ(get(lower).categoryName, "Caf\xC3\xA9");
    EXPECT_NE(resolve(CategoryDirectory::kCategories, {"Food "}), food);
    // The same name in two directories: two entries.
    EXPECT_NE(resolve(CategoryDirectory::kPayees, {"Food"}), food);
    // The three are Café, the Food with a trailing blank, and the Food among the payees.
    EXPECT_EQ(pending(), 3u);
}

TEST_F(ImportTest, NeverHandsOutADroppedCategory) {
    const int64_t dropped = resolve(CategoryDirectory::kCategories, {"New"});
    // The importer is not told, so its childCache may still lead from the name to the dropped id.
    // The next lookup has to notice that the entry is gone and make another; otherwise
    // transactions would carry an id that has no category.
    m.categories->discardPending();  // behind the collection's back
    const int64_t again = resolve(CategoryDirectory::kCategories, {"new"});
    EXPECT_NE(again, dropped);
    EXPECT_EQ(get(again).categoryName, "new");
    // Unlike discardPending, this empties the importer's cache as well as the pending categories.
    importer->discard();
    EXPECT_EQ(pending(), 0u);
    EXPECT_TRUE(importer->childCache.empty());
    EXPECT_NE(resolve(CategoryDirectory::kCategories, {"New"}), again);
}

TEST_F(ImportTest, AVeryDeepOrWidePathStaysLinear) {
    // The levels share one name but each has a different parent, so no two are the same entry:
    // 20,000 levels make 20,000 pending categories.
    Names deep(20000, "level");
    const int64_t leaf = importer->findOrCreateCategory(CategoryDirectory::kProjects, deep);
    EXPECT_EQ(pending(), 20000u);
    EXPECT_EQ(get(leaf).categoryName, "level");
    // The wide half: 20,000 siblings under one parent. Walking the siblings made so far at each
    // lookup would take about 200 million comparisons (20,000 * 19,999 / 2).
    for (int i = 0; i < 20000; ++i) resolve(CategoryDirectory::kTags, {"tag" + std::to_string(i)});
    EXPECT_EQ(pending(), 40000u);
}

class ImportCommitTest : public ImportTest {
  protected:
    ImportCommitTest() {
        Account open = test::ModelStore::account("Checking");
        checking = m.accounts->add(open);
        Account locked = test::ModelStore::account("Locked");
        // Reconciled up to day 19000, so an expense of day 18000 in this account is refused to
        // protectedUser; this is how the tests get a refused row.
        locked.lastReconciled = DayTime(19000, 0);
        lockedAccount = m.accounts->add(locked);
        protectedUser = m.storedUser(500, Permission::kReconciliation, test::row(1, 0, 0, 0, 0));
    }
    // group is the split number as the file gives it, 0 for none. Lines sharing a number belong to
    // one split, and storing them replaces it with the id of the split's header.
    static Transaction expense(int64_t account, int32_t day, int64_t group = 0) {
        Transaction t;
        t.sourceAccountId = account;
        t.sourceAmount = 10.0;
        t.date = DayTime(day, 0);
        t.setSplitId(group);
        return t;
    }
    int64_t checking = 0;
    int64_t lockedAccount = 0;
    User protectedUser;
};

TEST_F(ImportCommitTest, StoresPendingCategoriesAndAddsSplitsWhole) {
    const int64_t fruit = resolve(CategoryDirectory::kCategories, {"Food", "Fruit"});
    // Rows 0 and 2 form a split with another row between them, so a split's lines need not be
    // neighbours. The two differ in description and day, which shows which of them the header
    // takes.
    std::vector<Transaction> list = {expense(checking, 19100, 2), expense(checking, 19101),
                                     expense(checking, 19102, 2), expense(checking, 19103)};
    list[0].categoryId = fruit;
    list[0].description = "first line";
    list[2].description = "last line";
    // Opened before commit, so that categories, split header and transactions land in one action,
    // which the single undo below takes back.
    m.store->beginAction(kActionImport);
    const ImportResult result = importer->commit(list, checking, Import::SplitTexts::kFromLastLine);
    EXPECT_TRUE(result.categoriesStored);
    EXPECT_EQ(result.imported, 4u);
    EXPECT_EQ(result.refused, 0u);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(m.categories->list().size(), 2u);

    const auto stored = listTransactions(*m.store);
    ASSERT_EQ(stored.size(), 4u);
    // Lines without a split first, then the split's lines.
    EXPECT_EQ(stored[0]->splitId(), 0);
    EXPECT_EQ(stored[1]->splitId(), 0);
    EXPECT_NE(stored[2]->splitId(), 0);
    EXPECT_EQ(stored[2]->splitId(), stored[3]->splitId());
    // stored[2] is list[0]: the id handed out while the category was pending stays its id once it
    // is stored.
    EXPECT_EQ(stored[2]->categoryId, fruit);
    const Split header = m.splits->get(stored[2]->splitId());
    EXPECT_EQ(header.accountId, checking);
    EXPECT_EQ(header.description, "last line");
    EXPECT_EQ(header.date, DayTime(19102, 0));
    // commit writes to the list it was given: the file's number 2 has become the header's id.
    EXPECT_EQ(list[0].splitId(), header.id());
    // One undo takes the whole import back.
    m.store->undo();
    EXPECT_TRUE(listTransactions(*m.store).empty());
    EXPECT_TRUE(m.categories->list().empty());
}

TEST_F(ImportCommitTest, RefusedTransactionsAreCountedAsRefusedNeverAsImported) {
    m.logIn(protectedUser);
    std::vector<Transaction> list = {expense(checking, 19100), expense(lockedAccount, 18000),
                                     expense(checking, 19100, 1), expense(lockedAccount, 18000, 1),
                                     expense(checking, 19100, 2)};
    m.store->beginAction(kActionImport);
    const ImportResult result = importer->commit(list, checking, Import::SplitTexts::kBlank);
    // Stored are row 0 and the one-line split 2. Refused are row 1 and both lines of split 1,
    // whose line in checking falls with its partner from day 18000.
    EXPECT_EQ(result.imported, 2u);
    EXPECT_EQ(result.refused, 3u);
    // The split with a refused line is not stored in part: neither its header nor its lines.
    const auto stored = listTransactions(*m.store);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]->splitId(), 0);
    EXPECT_NE(stored[1]->splitId(), 0);
    EXPECT_EQ(m.store->listEntries(EntryType::kSplit, m.store->actingUser()).size(), 1u);
    EXPECT_EQ(list[2].splitId(), 1);  // not replaced: the split was not stored
}

TEST_F(ImportCommitTest, CategoriesThatCannotBeStoredTakeTheImportWithThem) {
    resolve(CategoryDirectory::kCategories, {"Food"});
    // This user may not store the category left pending from before the login, so the commit ends
    // there and its one transaction counts as refused.
    User viewer = m.storedUser(600, Permission::kCategories, test::row(1, 0, 0, 0, 0));
    m.logIn(viewer);
    std::vector<Transaction> list = {expense(checking, 19100)};
    const ImportResult result = importer->commit(list, checking, Import::SplitTexts::kBlank);
    EXPECT_FALSE(result.categoriesStored);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(result.refused, 1u);
    // commit drops pending categories it cannot store, whereas commitWhole leaves them to the
    // caller.
    EXPECT_EQ(pending(), 0u);
    EXPECT_TRUE(listTransactions(*m.store).empty());
}


TEST_F(ImportCommitTest, CommitWholeStoresEverythingAsOneStep) {
    const int64_t fruit = resolve(CategoryDirectory::kCategories, {"Food", "Fruit"});
    std::vector<Transaction> list = {expense(checking, 19100, 3), expense(checking, 19101),
                                     expense(checking, 19102, 3)};
    list[0].categoryId = fruit;
    list[2].description = "last line";
    m.store->beginAction(kActionImport);
    const ImportResult result =
        importer->commitWhole(list, checking, Import::SplitTexts::kFromLastLine);
    EXPECT_EQ(result.imported, 3u);
    EXPECT_EQ(result.refused, 0u);
    EXPECT_TRUE(result.refusedRows.empty());
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(m.categories->list().size(), 2u);
    const auto stored = listTransactions(*m.store);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]->splitId(), 0);
    EXPECT_NE(stored[1]->splitId(), 0);
    EXPECT_EQ(stored[1]->splitId(), stored[2]->splitId());
    EXPECT_EQ(list[0].splitId(), stored[1]->splitId());
    const Split header = m.splits->get(stored[1]->splitId());
    EXPECT_EQ(header.description, "last line");
    EXPECT_EQ(header.accountId, checking);
    EXPECT_EQ(header.date, DayTime(19102, 0));
    m.store->undo();
    EXPECT_TRUE(listTransactions(*m.store).empty());
    EXPECT_TRUE(m.categories->list().empty());
    EXPECT_TRUE(m.store->listEntries(EntryType::kSplit, m.store->actingUser()).empty());
}

TEST_F(ImportCommitTest, CommitWholeStoresNothingWhenAnyRowIsRefused) {
    resolve(CategoryDirectory::kCategories, {"Food"});
    m.logIn(protectedUser);
    std::vector<Transaction> list = {expense(checking, 19100), expense(lockedAccount, 18000),
                                     expense(checking, 19100, 1), expense(lockedAccount, 18000, 1)};
    m.store->beginAction(kActionImport);
    const ImportResult result = importer->commitWhole(list, checking, Import::SplitTexts::kBlank);
    EXPECT_EQ(result.imported, 0u);
    // refused counts the whole list, 4, because nothing was stored. refusedRows names just the
    // rows at fault, by zero-based index; row 2 is not among them although it shares a split with
    // row 3.
    EXPECT_EQ(result.refused, list.size());
    EXPECT_EQ(result.refusedRows, (std::vector<size_t>{1, 3}));
    EXPECT_TRUE(listTransactions(*m.store).empty());
    EXPECT_TRUE(m.store->listEntries(EntryType::kSplit, m.store->actingUser()).empty());
    EXPECT_TRUE(m.categories->list().empty());
    // The caller decides what becomes of the pending categories; the split ids stay the file's.
    EXPECT_EQ(pending(), 1u);
    EXPECT_EQ(list[2].splitId(), 1);
}

TEST_F(ImportCommitTest, CommitWholeRefusedByTheStoreNamesNoRow) {
    resolve(CategoryDirectory::kCategories, {"Food"});
    User viewer = m.storedUser(600, Permission::kCategories, test::row(1, 0, 0, 0, 0));
    m.logIn(viewer);
    std::vector<Transaction> list = {expense(checking, 19100), expense(checking, 19101)};
    m.store->beginAction(kActionImport);
    const ImportResult result = importer->commitWhole(list, checking, Import::SplitTexts::kBlank);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(result.refused, 2u);
    // The refusal came from the pending category, not from a transaction, so there is no row to
    // point to.
    EXPECT_TRUE(result.refusedRows.empty());
    EXPECT_TRUE(listTransactions(*m.store).empty());
    EXPECT_EQ(pending(), 1u);
}

// A long import tells how many of its parts (here a pending category and the transactions) were
// checked and stored, and a stop asked for while they are checked stores nothing at all.
TEST_F(ImportCommitTest, CommitWholeCountsItsPartsAndAStopStoresNothing) {
    resolve(CategoryDirectory::kCategories, {"Food"});
    std::vector<Transaction> list;
    for (int i = 0; i < 600; ++i) list.push_back(expense(checking, 19100 + i % 30));
    std::atomic<size_t> checked{0}, stored{0};
    std::atomic<bool> stop{true};
    m.store->beginAction(kActionImport);
    ImportResult result = importer->commitWhole(list, checking, Import::SplitTexts::kBlank,
                                                {&checked, &stored, &stop});
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(stored, 0u);
    EXPECT_TRUE(listTransactions(*m.store).empty());
    EXPECT_TRUE(m.categories->list().empty());
    // The category is still pending, so the second call can go on with the same list and nothing
    // has to be resolved again.
    EXPECT_EQ(pending(), 1u);

    stop = false;
    result = importer->commitWhole(list, checking, Import::SplitTexts::kBlank,
                                   {&checked, &stored, &stop});
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.imported, list.size());
    EXPECT_EQ(checked, list.size() + 1);
    EXPECT_EQ(stored, list.size() + 1);
    EXPECT_EQ(listTransactions(*m.store).size(), list.size());
}

// Cancel pressed once storing began: the write ends between two parts, and the import's action
// undone and dropped leaves the books, the undo list and the redo list as they were.
TEST_F(ImportCommitTest, AStopWhileStoringEndsTheWriteAndTheActionIsTakenBackWhole) {
    // Sets the stop once it heard of the 300th transaction stored.
    struct Stopper : Storage::Interface {
        using Storage::Interface::Interface;
        void onChanged(EntryTypeCode type, int64_t) override {
            // The category stored ahead of the transactions is not counted. The store calls this
            // during the write, so the stop arrives in the middle of it.
            if (type == EntryType::kTransaction && ++heard == 300)
                stop.store(true);
        }
        int heard = 0;
        std::atomic<bool> stop{false};
    };
    const int64_t kept = m.store->addEntry(expense(checking, 19000));
    m.store->beginAction(kActionEdit);
    m.store->removeEntry(EntryType::kTransaction, kept);
    m.store->undo();  // one step to redo, which the import's begin forgets
    const auto undoBefore = m.store->versionHistory().undoList().size();
    // A copy, because the import's beginAction empties the redo list and cancelAction later needs
    // these steps to put them back.
    const auto redoBefore = m.store->versionHistory().redoList();
    ASSERT_EQ(redoBefore.size(), 1u);

    const int64_t food = resolve(CategoryDirectory::kCategories, {"Food"});
    std::vector<Transaction> list;
    for (int i = 0; i < 600; ++i) {
        // The last 100 rows form split 7. Rows without a split are stored first, and there are 500
        // of them, so the stop at 300 comes before the split's turn.
        list.push_back(expense(checking, 19100 + i % 30, i >= 500 ? 7 : 0));
        list.back().categoryId = food;
    }
    auto stopper = std::make_shared<Stopper>(m.store);
    m.store->registerInterface(99001, stopper);
    std::atomic<size_t> checked{0}, stored{0};
    m.store->beginAction(kActionImport);
    const ImportResult result = importer->commitWhole(list, checking, Import::SplitTexts::kBlank,
                                                      {&checked, &stored, &stopper->stop});
    EXPECT_TRUE(result.stopped);
    // Tells the caller that a part is in the books and the action has to be undone; imported stays
    // 0 although 300 transactions were written.
    EXPECT_TRUE(result.partlyStored);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(stored, 1u + 300);  // the category and the transactions up to the stop
    EXPECT_EQ(listTransactions(*m.store).size(), 1u + 300);

    // As the import's dialog takes it back: undone, and the redo steps as they were.
    ASSERT_EQ(m.store->undo(), 1);
    // After the undo the import itself would be the step to redo. cancelAction drops it and puts
    // the saved redo list back, so the redo below removes the kept transaction again.
    m.store->versionHistory().cancelAction(redoBefore);
    importer->discard();
    const auto live = listTransactions(*m.store);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front()->id(), kept);
    EXPECT_TRUE(m.categories->list().empty());
    EXPECT_TRUE(m.store->listEntries(EntryType::kSplit, m.store->actingUser()).empty());
    EXPECT_EQ(m.store->versionHistory().undoList().size(), undoBefore);
    EXPECT_EQ(m.store->versionHistory().redoList().size(), 1u);
    EXPECT_EQ(m.store->redo(), 1);  // the step from before the import is still there to redo
    EXPECT_TRUE(listTransactions(*m.store).empty());
}

TEST_F(ImportCommitTest, CommitWholeOfAnEmptyListStoresThePendingCategories) {
    resolve(CategoryDirectory::kCategories, {"Food"});
    std::vector<Transaction> list;
    m.store->beginAction(kActionImport);
    // Without transactions the call still has work to do: the pending category is stored.
    const ImportResult result = importer->commitWhole(list, checking, Import::SplitTexts::kBlank);
    EXPECT_EQ(result.imported, 0u);
    EXPECT_EQ(result.refused, 0u);
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(m.categories->list().size(), 1u);
}

}  // namespace
}  // namespace moxel
