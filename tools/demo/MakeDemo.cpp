// Writes the databases the program ships in its "Demo" folder, made with the model itself:
//   template_en.mfd  a new, empty book (File > New starts from it)
//   demo_en.mfd      a small household book over the last three months (the quick start's demo)
// and the same two for the Russian pages of the program ("_ru"), with the same content.
//
// usage: make-demo FOLDER

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Document.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "base/DayTime.h"
#include "book/Users.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace {

constexpr int kMonths = 3;

// A new book as the program makes one without a template.
bool newBook(TDocument& book) {
    // The stream is empty and its size is given as 0, so open() gets no stored data. The user is
    // set only after open() succeeds, because && stops at the first failure.
    std::istringstream none;
    return book.open(none, 0, "Administrator", "Custom field #1", "Custom field #2") ==
               moxel::DbResult::Ok &&
           book.setCurrentUser(moxel::FixedId::kAdministrator);
}

// Returns the id that add() gives the account; fillDemo uses these ids to name the two ends of its
// transactions.
int64_t account(TDocument& book, const std::string& name, double opening, moxel::AccountType type,
                int64_t currency, int32_t openingDay) {
    moxel::Account a;
    a.accountName = name;
    a.currencyId = currency;
    a.openingBalance = opening;
    a.openingText = "Opening balance";
    a.openingDate = moxel::DayTime(openingDay, 0);
    a.flags.accountType = type;
    return book.accounts->add(a);
}

// An account id of 0 means the money comes from or goes to no account of the book, and that side's
// amount is left unset. Salary runs from 0 to the bank and sets only the destination amount; a
// cash withdrawal has both accounts and sets 200 on both sides. Amounts are passed as positive
// numbers, since the two ids give the direction.
void transaction(TDocument& book, int32_t day, const std::string& description, int64_t from,
                 int64_t to, double amount, int64_t category, int64_t payee) {
    moxel::Transaction t;
    t.date = moxel::DayTime(day, 0);
    t.description = description;
    t.sourceAccountId = from;
    t.destinationAccountId = to;
    if (from != 0)
        t.sourceAmount = amount;
    if (to != 0)
        t.destinationAmount = amount;
    t.categoryId = category;
    t.payeeId = payee;
    book.transactions->add(t);
}

// Needs a book that already holds an account and returns false without one. Accounts and
// categories are made first, because the transactions refer to them by id.
bool fillDemo(TDocument& book) {
    const int32_t today = moxel::DayTime::today();
    const int32_t start = today - 31 * kMonths;
    // The currency of the book's first account ("Main").
    const auto accounts = book.accounts->list();
    if (accounts.empty())
        return false;
    // The new accounts share this currency, which lets a transfer carry the same amount on both
    // sides.
    const int64_t currency = accounts.front()->currencyId;

    const int64_t wallet = account(book, "Wallet", 150, moxel::kAccountCash, currency, start);
    const int64_t bank = account(book, "Bank account", 2400, moxel::kAccountCash, currency, start);
    const int64_t card =
        account(book, "Credit card", 0, moxel::kAccountCreditCard, currency, start);
    const int64_t savings = account(book, "Savings", 5000, moxel::kAccountSavings, currency, start);

    using moxel::CategoryDirectory::kCategories;
    using moxel::CategoryDirectory::kPayees;
    // The second argument is the parent's id, so a parent has to be created before its children,
    // as Food is before Groceries.
    const int64_t food = book.categories->create("Food", kCategories);
    const int64_t groceries = book.categories->create("Groceries", food);
    const int64_t restaurants = book.categories->create("Restaurants", food);
    const int64_t home = book.categories->create("Home", kCategories);
    const int64_t rent = book.categories->create("Rent", home);
    const int64_t utilities = book.categories->create("Utilities", home);
    const int64_t transport = book.categories->create("Transport", kCategories);
    const int64_t salary = book.categories->create("Salary", kCategories);
    const int64_t market = book.categories->create("Corner market", kPayees);
    const int64_t employer = book.categories->create("Employer", kPayees);
    const int64_t landlord = book.categories->create("Landlord", kPayees);

    // A month is a fixed step of 31 days. With kMonths at 3 the steps begin 93, 62 and 31 days
    // ago, and the largest offset used below is 25, so the last entries fall 6 days ago. An offset
    // above 31 in the last step would give a date in the future.
    for (int month = 0; month < kMonths; ++month) {
        const int32_t first = start + 31 * month;
        transaction(book, first + 1, "Salary", 0, bank, 3200, salary, employer);
        transaction(book, first + 2, "Rent", bank, 0, 1100, rent, landlord);
        transaction(book, first + 5, "Electricity and water", bank, 0, 95.40 + month * 7, utilities,
                    0);
        transaction(book, first + 6, "Cash withdrawal", bank, wallet, 200, 0, 0);
        transaction(book, first + 9, "Savings", bank, savings, 300, 0, 0);
        // Groceries fall on offsets 3, 10, 17 and 24 and cost 62.35, 71.85, 81.35 and 90.85,
        // together 306.40. The bus passes take 48 a month from the wallet, which gets 200.
        for (int week = 0; week < 4; ++week) {
            transaction(book, first + 3 + week * 7, "Groceries", card, 0, 62.35 + week * 9.5,
                        groceries, market);
            transaction(book, first + 4 + week * 7, "Bus pass", wallet, 0, 12, transport, 0);
        }
        transaction(book, first + 14, "Dinner out", card, 0, 48.90, restaurants, 0);
        // Paid one day after the last groceries. With the dinner the month's card spending is
        // 355.30, which 380 covers.
        transaction(book, first + 25, "Credit card payment", bank, card, 380, 0, 0);
    }
    return true;
}

bool write(TDocument& book, const QString& path) {
    if (book.SaveTo(path) == moxel::DbResult::Ok)
        return true;
    std::fprintf(stderr, "make-demo: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-demo FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Makes the folder itself with its missing parents, and succeeds if it already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "make-demo: cannot make %s\n", argv[1]);
        return 1;
    }
    TDocument empty;
    TDocument demo;
    // Both books must be ready before the first file is written, so a failure here leaves no
    // half-finished set.
    if (!newBook(empty) || !newBook(demo) || !fillDemo(demo)) {
        std::fprintf(stderr, "make-demo: the model refused a new book\n");
        return 1;
    }
    bool ok = true;
    for (const char* language : {"en", "ru"}) {
        // write() stands before && so that it still runs after an earlier failure; with ok first,
        // one unwritable file would skip the rest.
        ok = write(empty, folder.filePath(QStringLiteral("template_%1.mfd").arg(language))) && ok;
        ok = write(demo, folder.filePath(QStringLiteral("demo_%1.mfd").arg(language))) && ok;
    }
    return ok ? 0 : 1;
}
