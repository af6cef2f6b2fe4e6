#include "TypedEntries.h"

#include <QDate>
#include <random>

namespace typedentries {

namespace {

// Earlier descriptions that typed text begins with, so that suggestion lists open and close
// while it is typed.
const QStringList kExpenseTexts = {
    "Groceries weekly", "Groceries monthly", "Rent office",    "Rent hall",       "Tyre fitting",
    "Transport card",   "Transport fee",     "Test buy",       "Tea and coffee",  "Taxi home",
    "Train tickets",    "Repairs roof",      "Repairs van",    "Insurance car",   "Insurance home",
    "Office paper",     "Office chairs",     "Fuel van",       "Fees bank",       "Parking",
    "Printer ink",      "Postage",           "Phone bill",     "Water bill",      "Cleaning"};
const QStringList kIncomeTexts = {"Salary December", "Salary November", "Interest savings",
                                  "Refund tyres",    "Grant parish",    "Sales stall"};
const QStringList kTransferTexts = {"Move to savings", "To savings", "Cash for the till",
                                    "Top up card"};
// Endings that make a typed description new while its beginning still brings up the list.
const QStringList kEndings = {"", "", " extra", " again", " for the hall", " part two"};

// Earlier expenses each alone in beginning with their first four letters, and matching no other
// description or category: typing those letters lists them first, to be chosen.
struct Pickable {
    const char *description, *category, *payee;
};
constexpr Pickable kPickables[] = {{"Quokka feed", "Food", "Tesco"},
                                   {"Yodel parcels", "Fees", ""},
                                   {"Zinc roofing", "Repairs", "Garage Smith"},
                                   {"Vexo licences", "Office supplies", ""},
                                   {"Jumbo tyres", "Tyres", "Garage Smith"}};

const QStringList kNewPayees = {"Harbor", "Maple", "Cedar", "Willow", "Granite", "Amber"};
const QStringList kNewPayeeKinds = {"Bakery", "Stores", "Garage", "Print", "Farm"};
const QStringList kNewCategories = {"Bank charges", "Shipping", "Hall hire", "Subscriptions",
                                    "Catering", "Training"};
const QStringList kNewAccounts = {"Reserve", "Petty cash", "Deposit", "Till"};
const QStringList kSplitNames = {"Club dinner", "Christmas party", "Hardware order",
                                 "Away trip"};
const QStringList kMemberTexts = {"Starter", "Main",  "Taxi home", "Drinks", "Hall",
                                  "Minibus", "Paint", "Brushes",   "Tickets"};

const QDate kFirstDay(2026, 11, 1);
const QDate kFirstScheduledDay(2027, 1, 1);

int32_t daysOf(const QDate& day) {
    return static_cast<int32_t>(QDate(1970, 1, 1).daysTo(day));
}

enum class Kind { Expense = 0, Income = 1, Transfer = 2 };

class Generator {
  public:
    Generator(uint32_t seed, const Book& book, Flows flows)
        : rng_(seed), book_(book), flows_(flows) {}

    Entry next() {
        Entry e;
        e.delayMs = 10 + below(31);
        const int roll = below(100);
        if (flows_.splits && roll < 10)
            split(e);
        else if (roll < 18)
            chosenSuggestion(e);
        else if (roll < 33)
            transfer(e);
        else if (roll < 50)
            single(e, Kind::Income);
        else
            single(e, Kind::Expense);
        if (!e.stored.empty() && chance(0.06)) {
            // Undone in the main window right after its OK.
            e.steps << "key ctrl+z";
            e.stored.clear();
            e.flow += ", undone";
        }
        pauses(e);
        return e;
    }

  private:
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    QString pick(const QStringList& from) { return from[below(int(from.size()))]; }

    // The steps that type `text`, now and then with a wrong key put right by Backspace.
    QStringList typed(const QString& text, bool digits = false) {
        if (text.size() < 3 || !chance(0.12))
            return {"type " + text};
        const int at = 1 + below(int(text.size()) - 1);
        const QChar wrong = digits ? QChar(u'0' + below(10)) : QChar(u'a' + below(26));
        return {"type " + text.left(at) + wrong, "key BackSpace", "type " + text.mid(at)};
    }

    QString amount() {
        const int shape = below(10);
        if (shape < 2)
            return QString::number(1 + below(300));
        if (shape < 4)
            return QStringLiteral("%1.0%2").arg(1 + below(99)).arg(1 + below(9));
        return QStringLiteral("%1.%2").arg(1 + below(999)).arg(below(100), 2, 10, QChar(u'0'));
    }
    static QString stored(const QString& typed, bool withdrawn) {
        return xtyping::money((withdrawn ? -1 : 1) * typed.toDouble());
    }

    QString newName(const QStringList& first, const QStringList& second = {}) {
        const QString name = second.isEmpty() ? pick(first) : pick(first) + u' ' + pick(second);
        return name + u' ' + QString::number(++names_);
    }

    // A day for the entry; typed when the editor's own would not be known.
    int32_t day(const QDate& from, int span) { return daysOf(from) + below(span); }

    // From the description to the kind buttons, pressing those of `kinds` in turn, and back.
    // The three buttons are one stop of the Tab chain, the last of them to have had the focus
    // (the transfer's, in a new editor); the arrow keys move between them, and from the checked
    // one they check the next as they move.
    static QStringList switchTo(const std::vector<Kind>& kinds) {
        QStringList steps{"key shift+Tab"};
        int focused = int(Kind::Transfer);
        for (Kind kind : kinds) {
            QStringList arrows;
            while (focused != int(kind)) {
                const int next = focused + (int(kind) > focused ? 1 : -1);
                arrows << (next > focused ? "Right" : "Left");
                focused = next;
            }
            if (!arrows.isEmpty())
                steps << "key " + arrows.join(u' ');
            steps << "key space";
        }
        steps << "key Tab";
        return steps;
    }
    // The kind buttons pressed on the way to `kind`: straight there, or by another kind.
    std::vector<Kind> switches(Kind kind) {
        if (kind == Kind::Expense)
            return chance(0.2) ? std::vector<Kind>{Kind(1 + below(2)), Kind::Expense}
                               : std::vector<Kind>{};
        if (chance(0.3))
            return {kind == Kind::Income ? Kind::Transfer : Kind::Income, kind};
        return {kind};
    }

    // A name typed into a picker that names nothing stored: the box asks, Add opens the entry's
    // editor with the name, OK there, and the transaction editor's OK again.
    void addedThroughBox(Entry& e, const QString& name, const QString& what) {
        e.added << name;
        ++boxes_;
        e.flow += ", new " + what;
    }

    // An expense or income: description, account, amount, date, category, payee.
    void single(Entry& e, Kind kind) {
        const bool income = kind == Kind::Income;
        e.flow = income ? "income" : "expense";
        boxes_ = 0;
        xtyping::Stored s;
        s.description = pick(income ? kIncomeTexts : kExpenseTexts) + pick(kEndings);
        e.steps << "key Insert";
        const std::vector<Kind> kinds = switches(kind);
        const bool switchFirst = chance(0.5);
        if (!kinds.empty() && switchFirst)
            e.steps << switchTo(kinds);
        e.steps << typed(s.description);
        if (!kinds.empty() && !switchFirst)
            e.steps << switchTo(kinds);
        if (!kinds.empty())
            e.flow += switchFirst ? ", kind switched first" : ", kind switched after typing";
        // An expense typed straight on to its amount keeps the account the editor proposes.
        const bool quick = !income && kinds.empty() && !defaultAccount_.isEmpty() && chance(0.25);
        const QString typedAmount = amount();
        if (quick) {
            e.flow += ", amount after four Tabs";
            s.account = defaultAccount_;
            e.steps << "key Tab Tab Tab Tab" << typed(typedAmount, true);
        } else {
            s.account = chance(0.06) ? newName(kNewAccounts) : pick(book_.accounts);
            if (!book_.accounts.contains(s.account))
                addedThroughBox(e, s.account, "account");
            e.steps << "key Tab Tab Tab ctrl+a" << typed(s.account) << "key Tab ctrl+a"
                    << typed(typedAmount, true);
        }
        s.amount = stored(typedAmount, !income);
        // The date, typed whole or left as the editor proposes.
        const bool scheduled = !income && flows_.schedules && chance(0.08);
        int32_t entryDay = lastDay_;
        e.steps << "key Tab Tab";
        if (scheduled || lastDay_ < 0 || chance(0.7)) {
            entryDay = scheduled ? day(kFirstScheduledDay, 60) : day(kFirstDay, 90);
            e.steps << typed(xtyping::isoDay(entryDay), true);
        }
        s.date = xtyping::isoDay(entryDay);
        if (scheduled) {
            // Shown by its button, chosen in its drop-down: "Monthly", the fourth item.
            e.flow += ", monthly by its drop-down";
            e.steps << "key Tab space"
                    << "key alt+Down"
                    << "key Down Down Down Return"
                    << "key Tab Tab";
            s.schedule = xtyping::scheduleName([&] {
                moxel::Schedule rule;
                rule.kind = moxel::kScheduleMonthly;
                rule.dayNumber = static_cast<uint16_t>(QDate(1970, 1, 1).addDays(entryDay).day());
                return rule;
            }());
        } else {
            e.steps << "key Tab Tab";
        }
        classifier(e, s.category, book_.categories, kNewCategories, {}, "category", true);
        classifier(e, s.payee, book_.payees, kNewPayees, kNewPayeeKinds, "payee", false);
        oks(e);
        e.stored.push_back(s);
        lastDay_ = entryDay;
        defaultAccount_ = s.account;
    }

    // A category or payee, from the field on: an existing one, none, or a new one added through
    // the box at OK or the field's add button at once (its editor opens with the name typed).
    // Ends on the next field.
    void classifier(Entry& e, QString& name, const QStringList& existing,
                    const QStringList& fresh, const QStringList& freshKinds, const QString& what,
                    bool usually) {
        const int roll = below(100);
        if (roll < (usually ? 8 : 35)) {
            e.steps << "key Tab Tab";
            return;
        }
        if (roll < (usually ? 84 : 80)) {
            name = pick(existing);
            e.steps << typed(name) << "key Tab Tab";
            return;
        }
        name = newName(fresh, freshKinds);
        e.steps << typed(name);
        if (chance(0.5)) {
            addedThroughBox(e, name, what);
            e.steps << "key Tab Tab";
            return;
        }
        e.added << name;
        e.flow += ", new " + what + " by its add button";
        e.steps << "key Tab space"
                << "key Return"
                << "key Tab";
    }

    // OK, and each name the box asks about added through its editor, then OK again.
    void oks(Entry& e) {
        QStringList keys{"Return"};
        for (int i = 0; i < boxes_; ++i) keys << "Return" << "Return" << "Return";
        e.steps << "key " + keys.join(u' ');
    }

    void transfer(Entry& e) {
        e.flow = "transfer";
        boxes_ = 0;
        xtyping::Stored s;
        s.description = pick(kTransferTexts) + pick(kEndings);
        e.steps << "key Insert";
        const std::vector<Kind> kinds = switches(Kind::Transfer);
        const bool switchFirst = chance(0.5);
        if (switchFirst)
            e.steps << switchTo(kinds);
        e.steps << typed(s.description);
        if (!switchFirst)
            e.steps << switchTo(kinds);
        e.flow += switchFirst ? ", kind switched first" : ", kind switched after typing";
        s.account = pick(book_.accounts);
        do
            s.target = pick(book_.accounts);
        while (s.target == s.account);
        const QString typedAmount = amount();
        s.amount = stored(typedAmount, true);
        e.steps << "key Tab Tab Tab ctrl+a" << typed(s.account) << "key Tab Tab ctrl+a"
                << typed(typedAmount, true) << "key Tab ctrl+a" << typed(s.target)
                << "key Tab Tab";
        int32_t entryDay = lastDay_;
        if (lastDay_ < 0 || chance(0.7)) {
            entryDay = day(kFirstDay, 90);
            e.steps << typed(xtyping::isoDay(entryDay), true);
        }
        s.date = xtyping::isoDay(entryDay);
        oks(e);
        e.stored.push_back(s);
        lastDay_ = entryDay;
    }

    // An earlier expense chosen from the suggestions: it brings its category and payee, and the
    // focus to the amount, typed at once.
    void chosenSuggestion(Entry& e) {
        const Pickable& chosen = kPickables[below(int(std::size(kPickables)))];
        e.flow = "suggestion chosen, amount typed after it";
        xtyping::Stored s;
        s.description = QString::fromLatin1(chosen.description);
        s.category = QString::fromLatin1(chosen.category);
        s.payee = QString::fromLatin1(chosen.payee);
        s.account = pick(book_.accounts);
        const QString typedAmount = amount();
        s.amount = stored(typedAmount, true);
        const int32_t entryDay = day(kFirstDay, 90);
        s.date = xtyping::isoDay(entryDay);
        e.steps << "key Insert"
                << "type " + s.description.left(4) << "await list"
                << "key Down Return" << typed(typedAmount, true) << "key shift+Tab ctrl+a"
                << typed(s.account) << "key Tab Tab Tab" << typed(s.date, true) << "key Return";
        e.stored.push_back(s);
        lastDay_ = entryDay;
        defaultAccount_ = s.account;
    }

    // A new split: name, date, account and total, then each member's description, category
    // and amount in the list, and OK.
    void split(Entry& e) {
        const int members = 2 + below(3);
        e.flow = QStringLiteral("split of %1").arg(members);
        const QString name = pick(kSplitNames) + u' ' + QString::number(++names_);
        const QString account = pick(book_.accounts);
        const QString date = xtyping::isoDay(day(kFirstDay, 90));
        std::vector<QString> amounts;
        double total = 0;
        for (int i = 0; i < members; ++i) {
            amounts.push_back(amount());
            total += amounts.back().toDouble();
        }
        e.steps << "key alt+Insert" << typed(name) << "key Tab" << typed(date, true)
                << "key Tab ctrl+a" << typed(account) << "key Tab ctrl+a"
                << "type " + xtyping::money(total) << "key Tab";
        for (int i = 0; i < members; ++i) {
            const QString description = pick(kMemberTexts);
            const QString category = pick(book_.categories);
            e.steps << "key Insert" << typed(description) << "key Tab" << typed(category)
                    << "key Tab ctrl+a" << typed(amounts[size_t(i)], true)
                    << (i + 1 == members ? "key Tab" : "key Return");
            e.stored.push_back({description, account, {}, stored(amounts[size_t(i)], true), date,
                                category, {}, {}, name, {}});
        }
        e.steps << "key Tab Tab Return";
        // What the next editor proposes after a split is left to the next entry to type.
        lastDay_ = -1;
        defaultAccount_.clear();
    }

    // Short pauses between some steps, as a person's.
    void pauses(Entry& e) {
        QStringList paced;
        for (const QString& step : e.steps) {
            if (!paced.isEmpty() && step != "await list" && chance(0.2))
                paced << QStringLiteral("sleep %1").arg(50 + below(250));
            paced << step;
        }
        e.steps = paced;
    }

    std::mt19937 rng_;
    const Book& book_;
    Flows flows_;
    int names_ = 0;
    int boxes_ = 0;
    int32_t lastDay_ = -1;     // the day the editor proposes next, when known
    QString defaultAccount_;  // the account the editor proposes next, when known
};

}  // namespace

Book startingBook(uint32_t seed, int earlierTransactions) {
    Book book;
    book.accounts = {"Cash", "Bank", "Savings", "Card"};
    book.categories = {"Food",      "Transport", "Fees",      "Rent",           "Salary",
                       "Repairs",   "Insurance", "Utilities", "Office supplies", "Tyres",
                       "Interest"};
    book.payees = {"Tesco",        "Transport for London", "Parish council",
                   "Garage Smith", "Landlord",             "City Cabs"};
    std::mt19937 rng(seed ^ 0x5eedu);
    const auto below = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const auto pick = [&](const QStringList& from) { return from[below(int(from.size()))]; };
    const int32_t first = daysOf(QDate(2025, 1, 1));
    for (const Pickable& p : kPickables)
        book.earlier.push_back({p.description, "Bank", {}, p.category, p.payee, -12.5, first});
    for (int i = 0; i < earlierTransactions; ++i) {
        Book::Earlier t;
        const int kind = below(10);
        t.account = pick(book.accounts);
        t.day = first + below(365);
        t.amount = (1 + below(50000)) / 100.0;
        if (kind < 7) {
            t.description = pick(kExpenseTexts);
            t.category = pick(book.categories);
            t.payee = below(2) ? pick(book.payees) : QString();
            t.amount = -t.amount;
        } else if (kind < 9) {
            t.description = pick(kIncomeTexts);
            t.category = pick(book.categories);
        } else {
            t.description = pick(kTransferTexts);
            do
                t.target = pick(book.accounts);
            while (t.target == t.account);
            t.amount = -t.amount;
        }
        book.earlier.push_back(t);
    }
    return book;
}

std::vector<Entry> generate(uint32_t seed, int count, const Book& book, Flows flows) {
    Generator generator(seed, book, flows);
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) entries.push_back(generator.next());
    return entries;
}

}  // namespace typedentries
