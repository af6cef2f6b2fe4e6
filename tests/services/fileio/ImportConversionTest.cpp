/*
 * Checks how records read from OFX, QIF and CSV files become transactions: which account gets the
 * amount, which field gets each text, and how names turn into categories, payees and projects. The
 * fixture holds an in-memory Book with one account, and the conversions run against its importer.
 * Names not yet known become pending entries of the category directory, which commit or discard
 * settles, so tests that check for an empty pending list must discard what earlier calls left. Two
 * tests follow the whole road from file text through the reader, the conversion and the preview to
 * the commit.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <iterator>

#include "Book.h"
#include "ImportConversion.h"
#include "OfxReader.h"
#include "QifReader.h"
#include "accounts/Currencies.h"
#include "transactions/ImportPreview.h"

namespace moxel {
namespace {

using test::Book;
using test::dateOf;

class ImportConversionTest : public ::testing::Test {
  protected:
    // The account is made in the body because book must be fully built first.
    ImportConversionTest() { checking = book.account("Checking"); }
    static ImportRecord record(double amount, uint8_t kind) {
        ImportRecord r;
        // Half a day puts the record at noon, so a conversion that drops the time of day is
        // noticed.
        r.date = dateOf(2023, 1, 5) + 0.5;
        r.amount = amount;
        r.kind = kind;
        return r;
    }
    std::vector<Transaction> ofx(const std::vector<ImportRecord>& records,
                                 const OfxImportOptions& options) {
        // The list is emptied first, so after a call it holds the problems of that conversion
        // alone. Problems from a reader must be copied before calling this.
        problems.clear();
        return OfxRecordsToTransactions(records, options, book.importer(), *book.db.accounts,
                                        *book.db.currencies, problems);
    }
    Book book;
    int64_t checking = 0;
    ImportProblems problems;
};

TEST_F(ImportConversionTest, OfxTextsGoWhereTheOptionsSay) {
    ImportRecord r = record(-12.5, kImportExpense);
    r.name = "memo";
    r.transactionId = "FIT";
    r.checkNumber = "101";
    r.payee = "Shops:Corner";
    // With the default options the name goes to the description, the transaction id and check
    // number to the two custom fields, and the payee text to a payee entry.
    OfxImportOptions options;
    options.accountId = checking;
    auto list = ofx({r}, options);
    ASSERT_EQ(list.size(), 1u);
    const Transaction& t = list[0];
    // The month of fromDate counts from 0, so 0 is January; noon is 43,200,000 ms.
    EXPECT_EQ(t.date, DayTime(DayTime::fromDate(2023, 0, 5).days, 43'200'000));
    EXPECT_EQ(t.description, "memo");
    EXPECT_EQ(t.customField1(), "FIT");
    EXPECT_EQ(t.customField2(), "101");
    EXPECT_NE(t.payeeId, 0);
    // The colon separates levels, and the transaction points at the deepest one, "Corner", not at
    // "Shops".
    EXPECT_EQ(book.db.categories->get(t.payeeId).categoryName, "Corner");
    EXPECT_EQ(t.sourceAccountId, checking);
    // Amounts are stored without sign; an expense of -12.5 shows as 12.5 on the source side.
    EXPECT_DOUBLE_EQ(t.sourceAmount, 12.5);
    EXPECT_EQ(t.destinationAccountId, 0);

    // Two options naming one field: the later wins, also with an empty text.
    options = {checking, kTargetComment, kTargetNone, kTargetComment, kTargetDescription, {}};
    // The check number is now empty but is still sent to the comment, so it blanks what was put
    // there before. The payee goes into the description as plain text with its colon, and no payee
    // entry is linked.
    r.checkNumber.clear();
    list = ofx({r, record(0, kImportIncome)}, options);
    EXPECT_EQ(list[0].comment(), "");
    EXPECT_EQ(list[0].description, "Shops:Corner");
    EXPECT_EQ(list[0].payeeId, 0);
    // A zero amount still lands on the destination side when the record is an income.
    EXPECT_EQ(list[1].destinationAccountId, checking);
    EXPECT_DOUBLE_EQ(list[1].destinationAmount, 0.0);
}

TEST_F(ImportConversionTest, EachStatementGoesIntoTheAccountPickedForIt) {
    const std::string code = book.db.currencies->get(test::kFirstCurrency).code;
    // An empty code would make the currency checks below pointless, since a statement without a
    // currency is not compared.
    ASSERT_FALSE(code.empty());
    const int64_t card = book.account("Card");
    auto inStatement = [&](double amount, const std::string& accountId, std::string currency) {
        ImportRecord r = record(amount, amount >= 0 ? kImportIncome : kImportExpense);
        // A payee of its own gives a conversion something to create, so an empty pending list
        // proves that it stopped before creating anything.
        r.payee = "Payee " + accountId;
        r.statement = {"", accountId, "", std::move(currency)};
        return r;
    };
    // Statement A is interrupted by B, so records must be grouped by account and not by runs: two
    // statements with 2 and 1 records.
    const std::vector<ImportRecord> records = {
        inStatement(-1, "A", code), inStatement(-2, "B", code), inStatement(-3, "A", code)};
    const auto statements = ListImportStatements(records);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].account.accountId, "A");
    EXPECT_EQ(statements[0].records, 2u);
    EXPECT_EQ(statements[1].records, 1u);

    // Several statements and one account: nothing is made until each has its own choice.
    OfxImportOptions options;
    options.accountId = checking;
    EXPECT_TRUE(ofx(records, options).empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].reason,
              "the file holds 2 statements: an account must be chosen for each");
    // The refusal comes before names are resolved, so it leaves no payees behind.
    EXPECT_TRUE(book.db.categories->pending.empty());

    // The choices stand in the order of ListImportStatements: the first is for A, the second for
    // B. The transactions keep the order of the records, hence checking, card, checking.
    options.statementAccounts = {checking, card};
    auto list = ofx(records, options);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].sourceAccountId, checking);
    EXPECT_EQ(list[1].sourceAccountId, card);
    EXPECT_EQ(list[2].sourceAccountId, checking);
    // A statement may be left out.
    options.statementAccounts = {0, card};
    list = ofx(records, options);
    // A choice of 0 drops the statement, so both records of A go and the one of B, with amount 2,
    // remains.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_DOUBLE_EQ(list[0].sourceAmount, 2.0);
    // The conversions above left pending payees; without this the check for an empty list after
    // the foreign statement would fail.
    book.importer().discard();

    // A statement in another currency than its account is reported before anything is made.
    const std::vector<ImportRecord> foreign = {inStatement(-7, "C", "XTS")};
    // statementAccounts still holds the two choices from above. They do not drop this lone
    // statement, although the first of them is 0.
    options.accountId = checking;
    EXPECT_TRUE(ofx(foreign, options).empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].reason, "the statement of account C is in XTS, its account in " + code);
    EXPECT_TRUE(book.db.categories->pending.empty());
    // Letter case does not matter; a statement without a currency is not checked.
    EXPECT_EQ(ofx(
                  {
                      inStatement(-7, "C", ""),
                  },
                  options)
                  .size(),
              1u);
    std::string lower = code;
    // std::tolower is defined for values of unsigned char and EOF, so a negative char has to be
    // cast first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ofx({inStatement(-7, "C", lower)}, options).size(), 1u);
    book.importer().discard();
}

TEST_F(ImportConversionTest, QifRecordsBecomeExpensesIncomesAndTransfers) {
    const int64_t savings = book.account("Savings");
    Currency euro;
    euro.code = "EUR";
    const int64_t euroId = book.db.currencies->add(euro);
    const int64_t foreign = book.account("Foreign", euroId);
    // The rate of the records' day (2023-01-05) counts, not today's.
    ASSERT_TRUE(book.db.currencies->setRate(test::kFirstCurrency, euroId, 2.0,
                                            DayTime(dateOf(2023, 1, 1)).days));
    // The second rate is a decoy: if it were used, the transfer of 50 below would show 400 on the
    // foreign account instead of 100.
    ASSERT_TRUE(book.db.currencies->setRate(test::kFirstCurrency, euroId, 8.0, DayTime::today()));

    ImportRecord opening = record(1000, kImportIncome);
    // This name marks the opening balance, which the default options skip; the record therefore
    // adds nothing to the first list.
    opening.name = std::string(kQifOpeningBalance);
    // A split of one expense line and one transfer line to a known account.
    ImportRecord expense = record(-40, kImportExpense);
    expense.comment = "memo";
    expense.payee = "Garage";
    expense.checkNumber = "7";
    expense.status = kStatusUncleared;
    expense.splitGroup = 4;
    // The fields are amount, account, category, project and memo. The amounts add up to the
    // record's -40, and "savings" differs in case from the account's name on purpose.
    expense.splitLines = {{-30, "", "Car:Fuel", "Trip", "line memo"}, {-10, "savings", "", "", ""}};
    ImportRecord out = record(-100, kImportTransfer);
    out.account = "SAVINGS";
    ImportRecord in = record(50, kImportTransfer);
    // A positive transfer brings money in, so the named account becomes the source.
    in.account = "foreign";
    ImportRecord nowhere = record(-5, kImportTransfer);
    nowhere.account = "No such account";

    QifImportOptions options;
    options.accountId = checking;
    options.checkNumber = kTargetComment;
    auto list = QifRecordsToTransactions({opening, expense, out, in, nowhere}, options,
                                         book.importer(), *book.db.accounts);
    // The skipped opening balance gives none, the split gives two, and the three transfers one
    // each.
    ASSERT_EQ(list.size(), 5u);
    // The transfer line of the split shares its record's values too.
    const Transaction line = list[1];
    // The transfer line was copied beforehand, because erasing it moves the later elements down:
    // now 0 is the expense line and 1 to 3 are the transfers out, in and nowhere.
    list.erase(list.begin() + 1);
    EXPECT_EQ(line.splitId(), 4);
    EXPECT_EQ(line.comment(), "7");
    EXPECT_EQ(line.sourceAccountId, checking);
    EXPECT_EQ(line.destinationAccountId, savings);
    // The line's own -10 counts, not the record's -40.
    EXPECT_DOUBLE_EQ(line.destinationAmount, 10.0);
    const Transaction& e = list[0];
    EXPECT_EQ(e.splitId(), 4);
    // The memo of the line is used here, not the record's "memo". The comment holds the check
    // number because the options send it there.
    EXPECT_EQ(e.description, "line memo");
    EXPECT_EQ(e.comment(), "7");
    EXPECT_EQ(e.state.status, kStatusUncleared);
    EXPECT_EQ(book.db.categories->get(e.categoryId).categoryName, "Fuel");
    // Projects and payees live in the same directory as categories and are told apart by the root
    // they hang under.
    EXPECT_EQ(book.db.categories->get(e.projectId()).parentId(), CategoryDirectory::kProjects);
    EXPECT_EQ(book.db.categories->get(e.payeeId).parentId(), CategoryDirectory::kPayees);
    EXPECT_EQ(e.sourceAccountId, checking);
    EXPECT_DOUBLE_EQ(e.sourceAmount, 30.0);
    // Transfers find their account without regard to case, at the rate of their day.
    EXPECT_EQ(list[1].sourceAccountId, checking);
    EXPECT_EQ(list[1].destinationAccountId, savings);
    EXPECT_DOUBLE_EQ(list[1].destinationAmount, 100.0);
    EXPECT_EQ(list[2].sourceAccountId, foreign);
    // 50 arrive on checking, and at the rate of 2.0 that is 100 in the foreign account's currency.
    EXPECT_DOUBLE_EQ(list[2].sourceAmount, 100.0);
    EXPECT_EQ(list[2].destinationAccountId, checking);
    EXPECT_DOUBLE_EQ(list[2].destinationAmount, 50.0);
    // An unknown account name is not an error and makes no account: the other side stays empty,
    // with amount 0.
    EXPECT_EQ(list[3].destinationAccountId, 0);
    EXPECT_DOUBLE_EQ(list[3].destinationAmount, 0.0);

    // Keeping the opening balance: an income of the account, without category.
    options.skipOpeningBalance = false;
    // This text replaces the marker name in the description.
    options.openingBalanceDescription = "Anfangsbestand";
    list = QifRecordsToTransactions({opening}, options, book.importer(), *book.db.accounts);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].description, "Anfangsbestand");
    EXPECT_EQ(list[0].destinationAccountId, checking);
    EXPECT_DOUBLE_EQ(list[0].destinationAmount, 1000.0);
    EXPECT_EQ(list[0].categoryId, 0);
    // Check number and payee in one text field: the payee wins.
    options.checkNumber = options.payee = kTargetDescription;
    list = QifRecordsToTransactions({expense}, options, book.importer(), *book.db.accounts);
    ASSERT_EQ(list.size(), 2u);
    // The payee text covers both lines and displaces the line memo as well; as it is now plain
    // text, no payee entry is linked.
    for (const Transaction& t : list) {
        EXPECT_EQ(t.description, "Garage");
        EXPECT_EQ(t.payeeId, 0);
    }
}

// A split too long to preview line by line stands in the preview's list as one transaction, its
// total on the account; once confirmed, its lines are made into the very transactions a line each
// would have given: texts, categories, classes, transfers, the opening balance. A split one line
// shorter is previewed line by line.
TEST_F(ImportConversionTest, ALongSplitStandsAsOneTransactionUntilItsLinesAreMade) {
    const int64_t savings = book.account("Savings");
    // The amount starts at 0 and is summed up in the loop below, so the total always matches the
    // lines.
    ImportRecord split = record(0, kImportExpense);
    split.splitGroup = 9;
    split.comment = "weekly";
    split.payee = "Garage";
    split.checkNumber = "7";
    split.status = kStatusUncleared;
    // Four shapes of line take turns: an expense with category and class, money coming in from a
    // known account, a memo that equals the opening balance marker, and a transfer to an unknown
    // account.
    const ImportSplitLine kinds[] = {{-1.5, "", "Car:Fuel", "Trip", "pump"},
                                     {2, "savings", "", "Home", ""},
                                     {-3, "", "Food", "", std::string(kQifOpeningBalance)},
                                     {-4, "Nowhere", "", "", "lost"}};
    ImportSplitLines lines;
    // The <= makes one line more than the preview shows singly, the shortest split that is folded.
    for (size_t i = 0; i <= kSplitLinesPreviewed; ++i) {
        const ImportSplitLine& line = kinds[i % std::size(kinds)];
        lines.add(line.amount, line.account(), line.category(), line.project(), line.memo());
        split.amount += line.amount;
    }
    split.splitLines = lines;
    ImportRecord plain = record(-5, kImportExpense);
    plain.category = "Rent";

    QifImportOptions options;
    options.accountId = checking;
    options.checkNumber = kTargetComment;
    options.openingBalanceDescription = "Balance";
    // This overload takes no list of long splits and makes a transaction for each line; its result
    // is the yardstick for the expansion below.
    const std::vector<Transaction> eachLine =
        QifRecordsToTransactions({split, plain}, options, book.importer(), *book.db.accounts);
    // Receives what is needed to make the lines later. It has to be kept along with the previewed
    // list until ExpandQifSplits is called.
    std::vector<QifLongSplit> longSplits;
    std::vector<Transaction> previewed =
        QifRecordsToTransactions(std::vector<ImportRecord>{split, plain}, options, book.importer(),
                                 *book.db.accounts, longSplits);
    ASSERT_EQ(previewed.size(), 2u);
    ASSERT_EQ(longSplits.size(), 1u);
    // head is the position of the standing transaction in the list as it was converted.
    EXPECT_EQ(longSplits[0].head, 0u);
    const Transaction& head = previewed[0];
    EXPECT_EQ(head.splitId(), 9);
    EXPECT_EQ(head.comment(), "7");
    EXPECT_EQ(head.state.status, kStatusUncleared);
    EXPECT_EQ(head.sourceAccountId, checking);
    EXPECT_DOUBLE_EQ(head.sourceAmount, std::fabs(split.amount));
    // The lines have differing categories, so the one transaction standing for them carries none.
    EXPECT_EQ(head.categoryId, 0);

    const std::vector<Transaction> made = ExpandQifSplits(previewed, longSplits);
    ASSERT_EQ(made.size(), eachLine.size());
    // That is the limit plus one for the split's lines, and one more for the plain record.
    ASSERT_EQ(made.size(), kSplitLinesPreviewed + 2);
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        const Transaction& a = made[i];
        const Transaction& b = eachLine[i];
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.comment(), b.comment());
        EXPECT_EQ(a.date, b.date);
        EXPECT_EQ(a.state, b.state);
        EXPECT_EQ(a.splitId(), b.splitId());
        // Ids can be compared because nothing was discarded between the two conversions, so the
        // same names lead to the same pending entries.
        EXPECT_EQ(a.categoryId, b.categoryId);
        EXPECT_EQ(a.projectId(), b.projectId());
        EXPECT_EQ(a.payeeId, b.payeeId);
        EXPECT_EQ(a.sourceAccountId, b.sourceAccountId);
        EXPECT_EQ(a.destinationAccountId, b.destinationAccountId);
        EXPECT_DOUBLE_EQ(a.sourceAmount, b.sourceAmount);
        EXPECT_DOUBLE_EQ(a.destinationAmount, b.destinationAmount);
        EXPECT_DOUBLE_EQ(a.quantity(), b.quantity());
    }
    // The second line has a positive amount, so the money flows from savings to checking although
    // the record as a whole is an expense.
    EXPECT_EQ(made[1].destinationAccountId, checking);
    EXPECT_EQ(made[1].sourceAccountId, savings);
    // The marker in a line's memo is replaced by the text from the options, just as in a record's
    // name.
    EXPECT_EQ(made[2].description, "Balance");
    EXPECT_EQ(made[3].destinationAccountId, 0);
    // Left out of the preview, none of its lines is made.
    previewed.erase(previewed.begin());
    const std::vector<Transaction> rest = ExpandQifSplits(previewed, longSplits);
    // longSplits still names position 0, where the plain record now stands. That record must not
    // be taken for the head and expanded; the split id of 0 confirms it is the one that came
    // through.
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].splitId(), 0);

    lines = {};
    // Exactly as many lines as the limit: the split is not folded and nothing is put into
    // longSplits.
    for (size_t i = 0; i < kSplitLinesPreviewed; ++i) lines.add(-1, "", "Food", "", "");
    split.splitLines = lines;
    longSplits.clear();
    EXPECT_EQ(QifRecordsToTransactions(std::vector<ImportRecord>{split}, options, book.importer(),
                                       *book.db.accounts, longSplits)
                  .size(),
              kSplitLinesPreviewed);
    EXPECT_TRUE(longSplits.empty());
}

// The road of an import: read, convert, preview, commit; the same file again is all duplicates.
TEST_F(ImportConversionTest, AFileImportedTwiceIsMarkedAsDuplicatesTheSecondTime) {
    // The values have no closing tags, as in the SGML form of OFX, so a value ends where the next
    // tag begins.
    const std::string file =
        "<OFX><BANKTRANLIST>"
        "<STMTTRN><DTPOSTED>20230105120000<TRNAMT>-12.50<FITID>1<NAME>Shops:Corner<MEMO>Lunch</"
        "STMTTRN>"
        "<STMTTRN><DTPOSTED>20230106<TRNAMT>1500<FITID>2<NAME>Employer<MEMO>Salary</STMTTRN>"
        "</BANKTRANLIST></OFX>";
    OfxImportOptions options;
    options.accountId = checking;
    // Runs the import once and returns how many transactions the preview kept; without commit the
    // pending entries are dropped again.
    auto importOnce = [&](bool commit) {
        std::vector<ImportRecord> records;
        EXPECT_TRUE(ParseOfxText(file, '.', records, problems).ok());
        ImportPreview preview(ofx(records, options));
        {
            // The storage is locked for reading just while duplicates are searched. The block
            // releases the lock before the commit writes.
            const auto lock = book.db.storage->readLock();
            preview.detectDuplicates(*book.db.transactions);
        }
        std::vector<Transaction> kept = preview.kept();
        if (commit) {
            // The commit has to run inside an action of the storage, so the action is opened
            // first.
            book.db.storage->beginAction(kActionImport);
            const ImportResult result =
                book.importer().commit(kept, checking, Import::SplitTexts::kBlank);
            EXPECT_EQ(result.imported, kept.size());
        } else {
            book.importer().discard();
        }
        return kept.size();
    };
    EXPECT_EQ(importOnce(true), 2u);
    // Two entries stand directly under the payees, "Shops" and "Employer"; "Corner" is a level
    // below and not counted.
    EXPECT_EQ(book.db.categories->children(CategoryDirectory::kPayees).size(), 2u);
    // Both transactions are found in the book from the first run, so the preview keeps none.
    EXPECT_EQ(importOnce(false), 0u);
    EXPECT_TRUE(book.db.categories->pending.empty());
    EXPECT_EQ(listTransactions(*book.db.storage).size(), 2u);
}

// A row the reader could not read reaches the preview and the completion message; the others
// come in.
TEST_F(ImportConversionTest, RowsLeftOutByTheReaderAreShownToTheEnd) {
    // The line breaks matter: the bad record stands on the third line, which the message reports
    // as row 3. Its amount 1e309 is beyond the range of a double (about 1.8e308) and counts as
    // unreadable.
    const std::string file =
        "<OFX><BANKTRANLIST>\n"
        "<STMTTRN><DTPOSTED>20230105<TRNAMT>-12.50<FITID>1</STMTTRN>\n"
        "<STMTTRN><DTPOSTED>20230106<TRNAMT>1e309<FITID>2</STMTTRN>\n"
        "</BANKTRANLIST></OFX>";
    std::vector<ImportRecord> records;
    ASSERT_TRUE(ParseOfxText(file, '.', records, problems).ok());
    // Copied now, because ofx() empties problems before it converts, and the reader's report would
    // be lost.
    ImportProblems reported = problems;
    OfxImportOptions options;
    options.accountId = checking;
    ImportPreview preview(ofx(records, options), reported);
    ASSERT_EQ(preview.rows().size(), 1u);
    std::vector<Transaction> kept = preview.kept();
    book.db.storage->beginAction(kActionImport);
    const ImportResult result = book.importer().commit(kept, checking, Import::SplitTexts::kBlank);
    // The preview carries the reader's problems through to this text, next to the count from the
    // commit.
    EXPECT_EQ(preview.completionText(result),
              "1 transaction imported.\n"
              "1 row of the file was not imported:\n"
              "Row 3, \"<TRNAMT>1e309\": the amount does not read as a number\n");
}


TEST_F(ImportConversionTest, CsvRecordsCarryTheirFieldsAndClassifiers) {
    const int64_t food = book.category("Food");
    ImportRecord r;
    r.name = "milk";
    r.comment = "weekly";
    r.customField1 = "c1";
    r.customField2 = "c2";
    r.favorite = true;
    r.status = kStatusUncleared;
    r.date = dateOf(2023, 1, 5) + 0.25;  // 06:00
    r.category = "food:Dairy";           // an existing level found without regard to case
    r.payee = "Shop";
    r.familyMember = "Anna";
    r.project = "House";
    r.tags = {"weekly", "", "bio"};
    r.alternativeDate = 19400;
    r.amortization = 12;
    // The tax is derived from the two amounts: 120 - 100 = 20.
    r.amountWithoutTax = 100;
    r.amount = 120;
    r.hasAmountWithoutTax = r.hasAmount = true;
    ImportRecord timed = r;
    // A time column is in milliseconds since midnight and replaces the date's own time: 09:00
    // instead of 06:00, on the same day.
    timed.time = 9 * 3600 * 1000;
    const auto list = CsvRecordsToTransactions({r, timed}, checking, book.importer(),
                                               *book.db.accounts);
    ASSERT_EQ(list.size(), 2u);
    const Transaction& t = list[0];
    EXPECT_EQ(t.description, "milk");
    EXPECT_EQ(t.comment(), "weekly");
    EXPECT_EQ(t.customField1(), "c1");
    EXPECT_EQ(t.customField2(), "c2");
    EXPECT_EQ(t.state.favorite, 1);
    EXPECT_EQ(t.state.status, kStatusUncleared);
    EXPECT_EQ(t.date.ms, 6u * 3600 * 1000);  // the date's own time when no time column
    EXPECT_EQ(list[1].date.ms, 9u * 3600 * 1000);
    EXPECT_EQ(list[1].date.days, t.date.days);
    // The existing "Food" is reused as parent and just "Dairy" is new below it.
    EXPECT_EQ(book.db.categories->get(t.categoryId).parentId(), food);
    EXPECT_EQ(book.db.categories->get(t.categoryId).categoryName, "Dairy");
    EXPECT_NE(t.payeeId, 0);
    EXPECT_NE(t.familyMemberId(), 0);
    EXPECT_NE(t.projectId(), 0);
    EXPECT_EQ(t.tags().size(), 2u);  // the empty tag names nothing
    EXPECT_EQ(t.alternativeDate().days, 19400);
    EXPECT_EQ(t.amortization(), 12u);
    EXPECT_DOUBLE_EQ(t.tax(), 20.0);
    // The record names no account, so the default one is used, and the positive amount makes it
    // the destination.
    EXPECT_EQ(t.destinationAccountId, checking);
    EXPECT_DOUBLE_EQ(t.destinationAmount, 120.0);
    // The same names resolve to the same pending entries within one import.
    EXPECT_EQ(list[1].categoryId, t.categoryId);
    EXPECT_EQ(list[1].tags(), t.tags());
    EXPECT_FALSE(book.db.categories->pending.empty());
    book.importer().discard();
    EXPECT_TRUE(book.db.categories->pending.empty());
}

TEST_F(ImportConversionTest, CsvRecordsNeverMakeAccounts) {
    const size_t accounts = book.db.accounts->listVisible().size();
    struct Case {
        const char* what;
        std::function<void(ImportRecord&)> fill;
        int64_t defaultAccount;
        // The account ids expected on either side; 0 means that the side stays empty.
        int64_t source, destination;
    };
    // Unknown names fall back on the default account, and the sign picks its side: -5 puts it at
    // the source, 5 at the destination. Without a default both sides stay 0, but the transaction
    // is still made.
    const std::vector<Case> cases = {
        {"unknown withdraw and target names", [](ImportRecord& r) {
             r.withdrawAccount = "Nowhere"; r.targetAccount = "Elsewhere"; r.amount = -5; r.hasAmount = true; },
         checking, checking, 0},
        {"an unknown account column keeps the default", [](ImportRecord& r) {
             r.account = "Nowhere"; r.amount = 5; r.hasAmount = true; },
         checking, 0, checking},
        {"both sides of From:To unknown", [](ImportRecord& r) {
             r.account = "A:B"; r.amount = -5; r.hasAmount = true; },
         checking, checking, 0},
        {"no default account at all", [](ImportRecord& r) { r.amount = -5; r.hasAmount = true; },
         0, 0, 0},
    };
    for (const Case& c : cases) {
        ImportRecord r;
        c.fill(r);
        const auto list =
            CsvRecordsToTransactions({r}, c.defaultAccount, book.importer(), *book.db.accounts);
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0].sourceAccountId, c.source) << c.what;
        EXPECT_EQ(list[0].destinationAccountId, c.destination) << c.what;
    }
    // Counted after the whole table, so an account made by any of the cases would show here.
    EXPECT_EQ(book.db.accounts->listVisible().size(), accounts);
    EXPECT_TRUE(CsvRecordsToTransactions({}, checking, book.importer(), *book.db.accounts).empty());
}

}  // namespace
}  // namespace moxel
