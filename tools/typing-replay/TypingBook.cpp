// The book that tools/replay-typing-faults.sh types into through the program's window, and what
// a book holds afterwards, read through the model.
//   typing-book make FILE   a book with four accounts, the categories and payees the replays
//                           type, three favourite currencies, a budget, and 300 earlier
//                           transactions (all of 2025), whose descriptions the transaction
//                           editor suggests
//   typing-book show FILE   one line a thing the book holds, for the replays to look for:
//     T|date|description|account|target|amount|category|payee|split   a transaction of 2026 on
//                                                                      (an opening balance too)
//     S|start|schedule|description|account|amount|category|payee       a scheduled transaction
//     N|category|name, N|payee|name, N|account|name                    the names
//     R|from|to|rate                                                   a rate recorded for today
//     B|title|period|amount                                            a budget's planned amount

#include <QCoreApplication>
#include <QDate>
#include <QString>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Document.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "accounts/Category.h"
#include "accounts/Currencies.h"
#include "base/DayTime.h"
#include "plans/Budget.h"
#include "plans/Budgets.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"

namespace {

constexpr int kEarlier = 300;
// The favourites are the first this many currencies in the order the book lists them.
constexpr size_t kCurrencies = 3;
// The earlier transactions are of 2025; what is typed is dated later.
constexpr int kEarlierYear = 2025;

const std::vector<std::string> kAccounts = {"Cash", "Bank", "Savings", "Card"};
const std::vector<std::string> kCategories = {"Food",     "Transport", "Fees",     "Rent",
                                              "Salary",   "Repairs",   "Tyres",    "Tools",
                                              "Bank fees", "Shipping", "Interest", "Utilities"};
const std::vector<std::string> kPayees = {"Tesco", "Garage Smith", "Landlord", "City Cabs"};
// Descriptions the editor suggests while the replays type theirs.
const std::vector<std::string> kDescriptions = {
    "Tyre fitting",     "Tyre repair",   "Groceries weekly", "Groceries monthly", "Rent office",
    "Transport card",   "Taxi home",     "Tea and coffee",   "Repairs roof",      "Fees bank",
    "Salary December",  "Interest savings"};

// Days since 1 January 1970, the count the book's dates use: dayOf(2025, 1, 1) gives 20089.
int32_t dayOf(int year, int month, int day) {
    return static_cast<int32_t>(QDate(1970, 1, 1).daysTo(QDate(year, month, day)));
}

// The inverse of dayOf: 20089 gives "2025-01-01".
QString isoDay(int32_t days) {
    return QDate(1970, 1, 1).addDays(days).toString(Qt::ISODate);
}

// Builds the whole book in memory and writes the file only in the last step, so a failed open or
// user change leaves FILE untouched. Accounts, categories and payees come before the transactions,
// which need their ids.
bool make(const QString& file) {
    TDocument book;
    std::istringstream none;
    if (book.open(none, 0, "Administrator", "Custom field #1", "Custom field #2") !=
            moxel::DbResult::Ok ||
        !book.setCurrentUser(moxel::FixedId::kAdministrator))
        return false;
    // Accounts that a newly opened book already holds go first, so that the four named ones are
    // the only ones left.
    for (const auto& a : book.accounts->list()) book.accounts->remove(a->id());
    std::vector<int64_t> accounts, categories, payees;
    for (const std::string& name : kAccounts) {
        moxel::Account a;
        a.accountName = name;
        a.currencyId = book.currencies->defaultCurrency();
        accounts.push_back(book.accounts->add(a));
    }
    for (const std::string& name : kCategories)
        categories.push_back(book.categories->create(name, moxel::CategoryDirectory::kCategories));
    // The exchange-rate window shows the favourite currencies: three of them.
    const auto currencies = book.currencies->list();
    // The flag is written for every currency, not just the chosen ones: the first three get it and
    // the rest lose it, whatever the new book had set.
    for (size_t i = 0; i < currencies.size(); ++i) {
        moxel::Currency c = book.currencies->get(currencies[i]->id());
        c.options.favorite = i < kCurrencies;
        book.currencies->update(c);
    }
    // A budget for the budget page's cells.
    moxel::Budget food;
    // Only the budget's overall amount is given here. The B lines of show come from periodAmounts,
    // which this code leaves as it is.
    food.title = "Food";
    food.amount = 100;
    food.currencyId = book.currencies->defaultCurrency();
    food.isExpense = 1;
    food.hasBeginDay = 1;
    food.beginDay = dayOf(kEarlierYear, 1, 1);
    book.budgets->addBudget(food);
    // Payees live in the same store as categories, under a directory of their own; show tells the
    // two apart by that directory.
    for (const std::string& name : kPayees)
        payees.push_back(book.categories->create(name, moxel::CategoryDirectory::kPayees));
    // A fixed seed makes each run draw the same transactions with the same standard library. The
    // draws share one sequence, so a changed list size or a reordered draw below also changes what
    // follows it.
    std::mt19937 rng(87);
    // Gives 0 to n - 1, as the distribution includes both ends. n must be at least 1: the
    // subtraction is unsigned and would wrap at 0.
    const auto below = [&rng](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    };
    const int32_t first = dayOf(kEarlierYear, 1, 1);
    for (int i = 0; i < kEarlier; ++i) {
        moxel::Transaction t;
        t.description = kDescriptions[below(kDescriptions.size())];
        // Only the source account is set, so each earlier transaction takes money out of one
        // account and none is a transfer.
        t.sourceAccountId = accounts[below(accounts.size())];
        // Draws whole cents, 1 to 50000, so amounts run from 0.01 to 500.00.
        t.sourceAmount = double(1 + below(50000)) / 100.0;
        t.categoryId = categories[below(categories.size())];
        // About half the transactions get no payee, written as id 0; the second draw happens only
        // for the others.
        t.payeeId = below(2) ? payees[below(payees.size())] : 0;
        // Adds 0 to 364 days to 1 January, which ends on 31 December because 2025 has 365 days.
        // With a leap year the last day would not come up.
        t.date = moxel::DayTime(first + int32_t(below(365)), 0);
        book.transactions->add(t);
    }
    return book.SaveTo(file) == moxel::DbResult::Ok;
}

// Prints the lines in a fixed order of groups: transactions, scheduled ones, names, rates,
// budgets. It fails only when the file does not open; a book with nothing to list still counts as
// shown.
bool show(const QString& file) {
    TDocument book;
    if (book.Open(file) != moxel::DbResult::Ok)
        return false;
    book.setCurrentUser(moxel::FixedId::kAdministrator);
    // Id 0 stands for no category or payee and prints as an empty field, without asking the
    // directory.
    const auto name = [&](int64_t id) {
        return id ? book.categories->get(id).categoryName : std::string();
    };
    const auto account = [&](int64_t id) {
        return id ? book.accounts->GetAccount(id).accountName : std::string();
    };
    // Signed as seen from the printed account: 12.5 leaving Cash prints -12.50, while money that
    // only comes in prints its destination amount unchanged. A transfer has a source, so it prints
    // as negative.
    const auto amount = [](const moxel::Transaction& t) {
        return QString::number(t.sourceAccountId ? -t.sourceAmount : t.destinationAmount, 'f', 2);
    };
    // 1 January 2026, day 20454. That day itself is listed; the earlier transactions, 31 December
    // 2025 at the latest, are left out.
    const int32_t typedFrom = dayOf(kEarlierYear + 1, 1, 1);
    for (const auto& t : moxel::listTransactions(*book.storage)) {
        if (t->date.days < typedFrom)
            continue;
        // Only a transfer fills the target field. Money that just comes in has no source, so its
        // destination takes the account field instead.
        const bool transfer = t->sourceAccountId && t->destinationAccountId;
        // The c_str and qPrintable pointers refer to temporaries, which live until this full call
        // ends. Storing such a pointer in a variable before the call would leave it dangling.
        std::printf("T|%s|%s|%s|%s|%s|%s|%s|%s\n", qPrintable(isoDay(t->date.days)),
                    std::string(t->description.str()).c_str(),
                    account(t->sourceAccountId ? t->sourceAccountId : t->destinationAccountId)
                        .c_str(),
                    transfer ? account(t->destinationAccountId).c_str() : "",
                    qPrintable(amount(*t)), name(t->categoryId).c_str(), name(t->payeeId).c_str(),
                    t->splitId() ? book.splits->get(t->splitId()).description.c_str() : "");
    }
    for (const auto& entry : book.storage->listEntries(moxel::EntryType::kTemplateTransaction,
                                                        book.storage->actingUser())) {
        const auto* scheduled = dynamic_cast<const moxel::TemplateTransaction*>(entry.get());
        if (!scheduled)
            continue;
        // A scheduled entry wraps an ordinary transaction, so the same account fallback and sign
        // apply to it as above.
        const moxel::Transaction& t = scheduled->transaction;
        const moxel::Schedule& rule = scheduled->schedule;
        // A monthly rule names its day, as in "monthly on 15"; a kind other than these three
        // prints "none".
        const QString kind = rule.kind == moxel::kScheduleMonthly
                                 ? QStringLiteral("monthly on %1").arg(rule.dayNumber)
                             : rule.kind == moxel::kScheduleWeekly ? QStringLiteral("weekly")
                             : rule.kind == moxel::kScheduleDaily  ? QStringLiteral("daily")
                                                                   : QStringLiteral("none");
        std::printf("S|%s|%s|%s|%s|%s|%s|%s\n", qPrintable(isoDay(rule.start)), qPrintable(kind),
                    std::string(t.description.str()).c_str(),
                    account(t.sourceAccountId ? t.sourceAccountId : t.destinationAccountId).c_str(),
                    qPrintable(amount(t)), name(t.categoryId).c_str(), name(t.payeeId).c_str());
    }
    // Whatever is not below the payee directory prints as a category.
    for (const auto& c : book.categories->list()) {
        const bool payee = book.categories->isDescendant(moxel::CategoryDirectory::kPayees, c->id());
        std::printf("N|%s|%s\n", payee ? "payee" : "category", c->categoryName.c_str());
    }
    for (const auto& a : book.accounts->list()) std::printf("N|account|%s\n", a->accountName.c_str());
    // Rates must be recorded for this very day, as kExact is asked for. A replay that runs past
    // midnight would no longer find the rate it typed.
    const int32_t today = moxel::DayTime::today();
    const auto currencies = book.currencies->list();
    // Goes through both directions of each pair, so a rate and its reverse are two separate checks
    // and may give two lines.
    for (const auto& from : currencies)
        for (const auto& to : currencies)
            if (from->id() != to->id() &&
                book.currencies->hasRate(from->id(), to->id(), today,
                                         moxel::Currencies::RateDate::kExact))
                std::printf("R|%s|%s|%g\n", from->code.c_str(), to->code.c_str(),
                            book.currencies->getRate(from->id(), to->id(), today,
                                                     moxel::Currencies::RateDate::kExact));
    // The listing serves only for the ids; each budget is then read through budgets. One without
    // planned periods prints nothing.
    for (const auto& entry :
         book.storage->listEntries(moxel::EntryType::kBudget, book.storage->actingUser())) {
        const moxel::Budget budget = book.budgets->getBudget(entry->id());
        for (const auto& [period, planned] : budget.periodAmounts)
            std::printf("B|%s|%d|%g\n", budget.title.c_str(), period, planned);
    }
    return true;
}

}  // namespace

// Ends with 0 on success, 1 when the book cannot be made or shown, and 2 on wrong usage, so a
// script can tell a bad call from a bad book.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // With a wrong number of arguments the verb stays empty and falls into the usage branch, so
    // argv[2] is read only when it exists.
    const QString verb = argc == 3 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (verb != u"make" && verb != u"show") {
        std::fprintf(stderr, "usage: typing-book make|show FILE\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (verb == u"make" ? make(file) : show(file))
        return 0;
    std::fprintf(stderr, "typing-book: cannot %s %s\n", argv[1], argv[2]);
    return 1;
}
