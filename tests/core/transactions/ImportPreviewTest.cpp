/*
 * Checks the step between reading a file and storing what it holds. An ImportPreview takes the
 * transactions read, plus the problems met on the way, and turns each transaction into a row of
 * cells. detectDuplicates then compares the rows with the stored transactions and marks those to
 * skip, setSkipped lets the user change a mark, and kept returns what is left to import. The
 * closing message is made from the same preview together with an ImportResult.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ModelStore.h"
#include "transactions/Import.h"
#include "transactions/ImportPreview.h"

namespace moxel {
namespace {

constexpr int32_t kDay = 19500;

class ImportPreviewTest : public ::testing::Test {
  protected:
    ImportPreviewTest() {
        Account a = test::ModelStore::account("Checking");
        checking = m.accounts->add(a);
        Account b = test::ModelStore::account("Savings");
        savings = m.accounts->add(b);
    }
    // Without ms the transaction has no time of day; if that holds for the whole import, times are
    // left out of the comparison. The destination stays unset, so a test that wants a transfer
    // fills it in itself.
    Transaction expense(double amount, uint32_t ms = 0, int32_t day = kDay) const {
        Transaction t;
        t.sourceAccountId = checking;
        t.sourceAmount = amount;
        t.date = DayTime(day, ms);
        return t;
    }
    // Takes a copy, so the caller's transaction stays as it was built and can be imported
    // afterwards as an exact twin. A failed ASSERT_NE leaves just this helper; the calling test
    // goes on.
    void store(Transaction t) { ASSERT_NE(m.transactions->add(t), 0); }
    // The skip marks after duplicate detection, in input order.
    std::vector<int> marks(const std::vector<Transaction>& imported) {
        ImportPreview preview(imported);
        {
            // Keeps the books unchanged while they are compared. The marks belong to the preview,
            // so they are read after the lock is gone.
            const auto lock = m.store->readLock();
            preview.detectDuplicates(*m.transactions);
        }
        std::vector<int> result;
        for (const auto& row : preview.rows()) result.push_back(row->unchecked);
        return result;
    }

    test::ModelStore m;
    int64_t checking = 0;
    int64_t savings = 0;
};

TEST_F(ImportPreviewTest, RowsCarryTheTransactionsAndTheColumnsTheyFill) {
    Transaction a = expense(12.5, 36'000'000);
    a.description = "Lunch";
    a.payeeId = 42;
    Transaction b;
    b.sourceAccountId = checking;
    b.destinationAccountId = savings;
    b.sourceAmount = b.destinationAmount = 100;
    b.assignQuantity(3);
    b.setTax(0.5);
    b.state.status = kStatusUncleared;
    b.state.favorite = 1;
    b.setAlternativeDate(DayTime(kDay + 1, 0));
    b.setAmortization(6);
    b.setCustomField2("x");
    b.date = DayTime(kDay - 3, 0);
    const ImportPreview preview({a, b});
    // The set is the union over both rows: 422 is in it because the transfer fills it, although
    // the expense has no such cell.
    EXPECT_EQ(preview.presentTags(), (std::set<int32_t>{9, 98, 400, 402, 414, 419, 421, 422, 423,
                                                        424, 425, 426, 429, 625, 629, 16009}));
    ASSERT_EQ(preview.rows().size(), 2u);
    const Node& first = *preview.rows()[0];
    EXPECT_EQ(first.kind, EntryType::kTransaction);
    EXPECT_EQ(first.unchecked, 0);
    EXPECT_EQ(first.numberCells.at(421), 12.5);
    EXPECT_FALSE(first.numberCells.count(422));
    // 19500 + 25569 gives day 45069, and 36,000,000 of the day's 86,400,000 ms add about 0.41667.
    // That fraction has no exact binary form, hence the comparison with a tolerance.
    EXPECT_DOUBLE_EQ(first.numberCells.at(400), kDay + 25569 + 36'000'000 / 86'400'000.0);
    EXPECT_EQ(first.numberCells.at(402), 1.0);
    // A transfer shows quantity 1 whatever it holds.
    EXPECT_EQ(preview.rows()[1]->numberCells.at(402), 1.0);
    EXPECT_EQ(preview.rows()[1]->numberCells.at(422), 100.0);

    EXPECT_EQ(ImportPreview({}).presentTags(), (std::set<int32_t>{400}));
}

TEST_F(ImportPreviewTest, MarksTransactionsTheBooksHoldAlready) {
    Transaction stored = expense(12.5, 36'000'000);
    stored.description = "Lunch";
    stored.payeeId = 42;
    stored.categoryId = 0;
    store(stored);

    struct Case {
        const char* what;
        std::function<void(Transaction&)> change;
        bool duplicate;
    };
    // Times may differ by up to 60,000 ms inclusive: 36,060,000 still matches 36,000,000, and
    // 36,060,001 does not. Empty fields count in one direction: an import without a payee matches
    // the stored payee 42, while an imported category 7 or comment does not match a stored
    // transaction that has none.
    const Case cases[] = {
        {"the same", [](Transaction&) {}, true},
        {"a minute later", [](Transaction& t) { t.date.ms += 60'000; }, true},
        {"a minute and a millisecond later", [](Transaction& t) { t.date.ms += 60'001; }, false},
        {"another day", [](Transaction& t) { t.date.days += 1; }, false},
        {"another amount", [](Transaction& t) { t.sourceAmount = 12.51; }, false},
        {"another account", [&](Transaction& t) { t.sourceAccountId = savings; }, false},
        {"a transfer",
         [&](Transaction& t) {
             t.destinationAccountId = savings;
             t.destinationAmount = 12.5;
         },
         false},
        {"no payee matches any payee", [](Transaction& t) { t.payeeId = 0; }, true},
        {"another payee", [](Transaction& t) { t.payeeId = 43; }, false},
        {"letter case counts", [](Transaction& t) { t.description = "lunch"; }, false},
        {"no description matches any", [](Transaction& t) { t.description.clear(); }, true},
        {"a category where the books have none", [](Transaction& t) { t.categoryId = 7; }, false},
        {"another comment", [](Transaction& t) { t.setComment("x"); }, false},
    };
    for (const auto& c : cases) {
        Transaction imported = stored;
        c.change(imported);
        EXPECT_EQ(marks({imported}), std::vector<int>{c.duplicate}) << c.what;
    }
}

TEST_F(ImportPreviewTest, FieldsNoImportedTransactionFillsAreNotCompared) {
    Transaction stored = expense(20, 36'000'000);
    stored.categoryId = 5;
    stored.setComment("books only");
    store(stored);
    // No imported transaction has a time or a category: neither is compared.
    Transaction imported = expense(20);
    EXPECT_EQ(marks({imported}), std::vector<int>{1});
    // As soon as one has a category, one without matches only books without a category.
    Transaction other = expense(99);
    other.categoryId = 9;
    // The category now counts for the whole import: the 20.00 has none and the books have 5, so
    // its earlier match is gone. The 99.00 has no counterpart; it is there to bring a category in.
    EXPECT_EQ(marks({imported, other}), (std::vector<int>{0, 0}));
    // A zero amount matches like any other.
    Transaction zero = expense(0);
    store(zero);
    EXPECT_EQ(marks({zero}), std::vector<int>{1});
}

TEST_F(ImportPreviewTest, TwinsAmongTheImportedAreKeptAndTheUserDecides) {
    const Transaction twin = expense(7);
    // Nothing is stored yet, so the twins have nothing to match. Rows are not compared with each
    // other, and all three stay checked.
    ImportPreview preview({twin, twin, expense(8)});
    {
        const auto lock = m.store->readLock();
        preview.detectDuplicates(*m.transactions);
    }
    EXPECT_EQ(preview.checkedCount(), 3u);
    preview.setSkipped(0, true);
    EXPECT_EQ(preview.checkedCount(), 2u);
    const auto kept = preview.kept();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].sourceAmount, 7.0);
    EXPECT_EQ(kept[1].sourceAmount, 8.0);
    // A third, stored, marks one of them.
    store(twin);
    EXPECT_EQ(marks({twin, twin}), (std::vector<int>{1, 0}));
}

TEST_F(ImportPreviewTest, EachStoredTransactionHidesOneImportedRow) {
    // Two 20.00 coffees on one day in the statement, one of them already in the books.
    Transaction coffee = expense(20);
    coffee.description = "Coffee";
    store(coffee);
    EXPECT_EQ(marks({coffee, coffee}), (std::vector<int>{1, 0}));
    // The 5.00 in between does not matter: of the three equal coffees the first takes the one
    // stored transaction, and the other two find none left.
    EXPECT_EQ(marks({coffee, expense(5), coffee, coffee}), (std::vector<int>{1, 0, 0, 0}));
    store(coffee);
    EXPECT_EQ(marks({coffee, coffee, coffee}), (std::vector<int>{1, 1, 0}));
    // Zero amounts match like any other.
    Transaction zero = expense(0);
    zero.description = "Fee waived";
    store(zero);
    EXPECT_EQ(marks({zero, zero}), (std::vector<int>{1, 0}));
    Transaction otherZero = zero;
    otherZero.description = "Other";
    EXPECT_EQ(marks({otherZero}), std::vector<int>{0});
}

TEST_F(ImportPreviewTest, CarriesTheRowsTheReadingLeftOutToTheCompletionMessage) {
    // Each problem holds a row, the offending text and the reason. Row 0 means there is no row
    // number to give, and its line in the message starts with the text instead.
    const ImportProblems reported = {
        {4, "32.13.2023", "the date does not read as dd.MM.yyyy"},
        {0, "XTS", "the statement of account C is in XTS, its account in EUR"},
    };
    const ImportPreview preview({expense(1)}, reported);
    EXPECT_EQ(preview.reported(), reported);
    ImportResult result;
    result.imported = 1;
    EXPECT_EQ(preview.completionText(result),
              "1 transaction imported.\n"
              "2 rows of the file were not imported:\n"
              "Row 4, \"32.13.2023\": the date does not read as dd.MM.yyyy\n"
              "\"XTS\": the statement of account C is in XTS, its account in EUR\n");
    result.imported = 0;
    result.refused = 2;
    EXPECT_EQ(ImportPreview({}).completionText(result),
              "0 transactions imported. 2 transactions were refused by the books.");
    // A long text is cut, never inside a character.
    const ImportProblem cut = makeImportProblem(1, std::string(79, 'x') + "\xC3\xA9", "r");
    // 79 letters and the two bytes of one UTF-8 character make 81 bytes. Both bytes of that
    // character go together, since a cut after the 80th would leave half of it.
    EXPECT_EQ(cut.text, std::string(79, 'x'));
}

// A file of half a million broken records: the message names the count, shows the first rows
// and says how many more there are, in lines a window lays out at once.
TEST_F(ImportPreviewTest, AMessageShowsTheFirstProblemsAndCountsTheRest) {
    ImportProblems reported;
    for (size_t row = 1; row <= 500'000; ++row)
        reported.push_back({row, "", "the transaction is not closed"});
    const ImportPreview preview({}, reported);
    ImportResult result;
    const std::string text = preview.completionText(result);
    // Two lines come ahead of the rows (the imported count and the problem count), then 100 rows,
    // then the line for the remaining 499,900.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 100 + 1);
    EXPECT_NE(text.find("500000 rows of the file were not imported:\nRow 1: "), std::string::npos);
    EXPECT_NE(text.find("Row 100: the transaction is not closed\nand 499,900 more\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Row 101:"), std::string::npos);
    // Up to the shown count, every row and no tail.
    reported.resize(100);
    // Exactly 100 problems still fit, so no line for a remainder follows.
    EXPECT_EQ(describeImportProblems(reported).find("more"), std::string::npos);
}

}  // namespace
}  // namespace moxel
