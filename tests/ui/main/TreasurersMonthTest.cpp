// A treasurer's month entered in the program's main window by keyboard alone, on a real X server
// with a window manager (tools/treasurers-month.sh runs it through UnderX.sh): every key goes
// through the server (xdotool) at a key per 20 ms, straight on after the key that opens a dialog,
// as a person types. The book is saved and the window closed by keys; then the file is read back
// through the model, and every description, amount, date, account, category, payee, tag, transfer
// and split member must be as typed.

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iterator>

#include "SampleBook.h"
#include "ShellFixture.h"
#include "UnderX.h"
#include "XTyping.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"

using xtyping::money;
using xtyping::Stored;

class TreasurersMonthTest : public QObject, ShellFixture {
    Q_OBJECT

    // One entry: the keys as xdotool steps ("key ..." or "type ...") and what it stores.
    struct Entry {
        QStringList steps;
        std::vector<Stored> stored;
    };

    static constexpr int kDelayMs = 20;

    // In the transaction editor, from the description: the tag field is the seventh control
    // back, and from its add button the description is the seventh on.
    static QStringList tagged(const QString& tag, bool newTag) {
        QStringList steps{
            "key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab",
            "type " + tag, "key Tab"};
        // A new tag: its editor opens with the name typed, and OK adds it.
        if (newTag)
            steps << "key space"
                  << "key Return";
        // On past the bottom buttons and the new tag's delete button to the description.
        steps << "key Tab Tab Tab Tab Tab Tab Tab";
        return steps;
    }

    static Entry expense(const QString& description, const QString& account, const QString& amount,
                         const QString& date, const QString& category, const QString& payee,
                         const QString& tag = {}, bool newPayee = false, bool newTag = false) {
        Entry e;
        e.steps << "key Insert";
        if (!tag.isEmpty())
            e.steps << tagged(tag, newTag);
        e.steps << "type " + description << "key Tab Tab Tab ctrl+a"
                << "type " + account << "key Tab ctrl+a"
                << "type " + amount << "key Tab Tab"
                << "type " + date << "key Tab Tab"
                << "type " + category << "key Tab Tab";
        if (!payee.isEmpty())
            e.steps << "type " + payee << "key Tab";
        // A payee that names nothing: OK asks, Add opens its editor with the name, OK there, and
        // OK again.
        e.steps << (newPayee ? "key Return Return Return Return" : "key Return");
        e.stored.push_back(
            {description, account, {}, "-" + amount, date, category, payee, tag, {}, {}});
        return e;
    }

    static Entry transfer(const QString& description, const QString& from, const QString& to,
                          const QString& amount, const QString& date) {
        Entry e;
        e.steps << "key Insert"
                << "key shift+Tab space Tab"
                << "type " + description << "key Tab Tab Tab ctrl+a"
                << "type " + from << "key Tab Tab ctrl+a"
                << "type " + amount << "key Tab ctrl+a"
                << "type " + to << "key Tab Tab"
                << "type " + date << "key Return";
        e.stored.push_back({description, from, to, "-" + amount, date, {}, {}, {}, {}, {}});
        return e;
    }

    struct Member {
        QString description, category, amount;
    };
    // The split editor: the name, date, account and total, then a row a member in the list
    // (Insert, and Tab from cell to cell); Tab from the last cell leaves the list for the
    // buttons, the third of them OK.
    static Entry split(const QString& name, const QString& date, const QString& account,
                       const std::vector<Member>& members) {
        Entry e;
        double total = 0;
        for (const Member& m : members) total += m.amount.toDouble();
        e.steps << "key alt+Insert"
                << "type " + name << "key Tab"
                << "type " + date << "key Tab ctrl+a"
                << "type " + account << "key Tab ctrl+a"
                << "type " + money(total) << "key Tab";
        for (const Member& m : members) {
            e.steps << "key Insert"
                    << "type " + m.description << "key Tab"
                    << "type " + m.category << "key Tab ctrl+a"
                    << "type " + m.amount;
            e.steps << (&m == &members.back() ? "key Tab" : "key Return");
            e.stored.push_back(
                {m.description, account, {}, "-" + m.amount, date, m.category, {}, {}, name, {}});
        }
        e.steps << "key Tab Tab Return";
        return e;
    }
    int keysTyped = 0;

    bool typeThroughX(const QStringList& steps) {
        return xtyping::typeThroughX(steps, kDelayMs, &keysTyped);
    }

  private slots:
    void initTestCase() {
        if (!initProgramUnderX())
            QSKIP("types through an X server: run by UnderX.sh");
    }
    void init() { initHome(); }
    void cleanup() {
        QVERIFY(xtyping::settleAfterTyping(10000));
        cleanupHome();
    }

    void aMonthTypedIsStoredAsTyped();
};

void TreasurersMonthTest::aMonthTypedIsStoredAsTyped() {
    const QString file = makeBook("Club.mfd");
    {
        TDocument book;
        QVERIFY(book.Open(file) == moxel::DbResult::Ok);
        book.setCurrentUser(moxel::FixedId::kAdministrator);
        for (const auto& a : book.accounts->list()) book.accounts->remove(a->id());
        for (const char* name : {"Cash", "Bank", "Savings"}) {
            moxel::Account a;
            a.accountName = name;
            a.currencyId = book.currencies->defaultCurrency();
            book.accounts->add(a);
        }
        for (auto [name, directory] : std::initializer_list<std::pair<const char*, int64_t>>{
                 {"Food", moxel::CategoryDirectory::kCategories},
                 {"Transport", moxel::CategoryDirectory::kCategories},
                 {"Fees", moxel::CategoryDirectory::kCategories},
                 {"Rent", moxel::CategoryDirectory::kCategories},
                 {"Tesco", moxel::CategoryDirectory::kPayees},
                 {"Transport for London", moxel::CategoryDirectory::kPayees}}) {
            moxel::Category c;
            c.categoryName = name;
            c.setParentId(directory);
            book.categories->add(c);
        }
        QVERIFY(book.SaveTo(file) == moxel::DbResult::Ok);
    }
    // Dialogs run as in the program, each in its own loop, with no answers from the test.
    AppSettings::WriteInteger(AppSettings::GetIniFile(), u"TransactionWindow", u"PanelVisible", 1);
    kit::setTestMode(false);
    std::unique_ptr<TFormMain> form = openInMainWindow(file);
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QVERIFY(typeThroughX({"key ctrl+2"}));
    QTRY_VERIFY(QApplication::focusWidget() &&
                QApplication::focusWidget()->objectName() == "TreeView");

    std::vector<Entry> month = {
        expense("Groceries weekly", "Cash", "42.50", "2026-12-01", "Food", "Tesco"),
        expense("Test buy", "Cash", "3.99", "2026-12-01", "Food", "Tesco"),
        expense("Transport fee", "Bank", "12.00", "2026-12-02", "Transport",
                "Transport for London"),
        expense("Account fee December", "Bank", "5.00", "2026-12-02", "Fees", ""),
        expense("Taxi to away match", "Cash", "28.40", "2026-12-03", "Transport", "City Cabs",
                "Away match", true, true),
        expense("Membership fee club", "Bank", "60.00", "2026-12-04", "Fees", "League office", "",
                true),
        transfer("Move to savings", "Bank", "Savings", "200.00", "2026-12-05"),
        expense("PayPal payout", "Bank", "15.25", "2026-12-06", "Fees", ""),
        expense("Ben Clarke refund", "Cash", "20.00", "2026-12-07", "Food", "Ben Clarke", "", true),
        expense("Tet", "Cash", "1.10", "2026-12-08", "Food", "Tesco"),
        expense("Rent hall", "Bank", "350.00", "2026-12-09", "Rent", "Parish council", "Home games",
                true, true),
        expense("Groceries weekly", "Cash", "39.80", "2026-12-10", "Food", "Tesco"),
        split("Club dinner", "2026-12-12", "Cash",
              {{"Starter", "Food", "30.00"},
               {"Main", "Food", "45.50"},
               {"Taxi home", "Transport", "14.50"}}),
        expense("Trash bags", "Cash", "4.75", "2026-12-13", "Food", "Tesco", "Home games"),
        expense("Transport card", "Bank", "25.00", "2026-12-14", "Transport",
                "Transport for London"),
        expense("Referee fee", "Cash", "40.00", "2026-12-15", "Fees", "League office",
                "Away match"),
        transfer("Cash for the till", "Bank", "Cash", "100.00", "2026-12-16"),
        expense("Groceries weekly", "Cash", "41.20", "2026-12-17", "Food", "Tesco"),
        split("Christmas party", "2026-12-19", "Bank",
              {{"Food and drink", "Food", "120.00"},
               {"Hall", "Rent", "80.00"},
               {"Minibus", "Transport", "55.00"}}),
        expense("Test run", "Cash", "2.00", "2026-12-20", "Transport", ""),
        expense("Transport fee", "Bank", "12.00", "2026-12-21", "Transport",
                "Transport for London"),
        expense("Account fee January", "Bank", "5.00", "2026-12-31", "Fees", ""),
    };
    QStringList lost;
    xtyping::KeyTrail keys;
    qApp->installEventFilter(&keys);
    std::vector<QStringList> trails;
    for (size_t n = 0; n < month.size(); ++n) {
        keys.trail.clear();
        // A dialog left open waits for keys that never come: closed after a while, a fault.
        QStringList open;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [&] { open = xtyping::closeDialogsLeftOpen(); });
        watchdog.start(30000);
        QVERIFY(typeThroughX(month[n].steps));
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget() || !open.isEmpty(), 30000);
        watchdog.stop();
        if (!open.isEmpty())
            lost << QStringLiteral("entry %1 left open: %2").arg(n + 1).arg(open.join(", "));
        trails.push_back(keys.trail);
    }
    qApp->removeEventFilter(&keys);

    // Saved and closed by keys.
    const QByteArray before = bytesOf(file);
    QVERIFY(typeThroughX({"key ctrl+s"}));
    QTRY_VERIFY_WITH_TIMEOUT(!form->IsBusy() && bytesOf(file) != before, 20000);
    QVERIFY(typeThroughX({"key alt+F4"}));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 20000);
    form.reset();

    std::vector<Stored> expected;
    for (const Entry& e : month) expected.insert(expected.end(), e.stored.begin(), e.stored.end());
    std::sort(expected.begin(), expected.end());
    const std::vector<Stored> stored = xtyping::readBack(file);
    // The whole book in the log, to look through beyond what the comparison names.
    for (const Stored& s : stored) qInfo("book: %s", qPrintable(s.text()));
    // What was typed and is not in the book, and what the book holds that was not typed.
    std::vector<Stored> missing, extra;
    std::set_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                        std::back_inserter(missing));
    std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    QStringList differences;
    for (const Stored& s : missing) differences << "typed, not stored: " + s.text();
    for (const Stored& s : extra) differences << "stored, not typed: " + s.text();
    // The keys of each entry that did not come through whole, as the widgets took them.
    for (size_t n = 0; n < month.size(); ++n) {
        const bool whole =
            std::none_of(month[n].stored.begin(), month[n].stored.end(), [&](const Stored& s) {
                return std::find(missing.begin(), missing.end(), s) != missing.end();
            });
        if (!whole)
            qInfo("entry %zu's keys: %s", n + 1, qPrintable(trails[n].join(u' ')));
    }
    qInfo("%d entries, %zu transactions, %d keys typed", int(month.size()), expected.size(),
          keysTyped);
    QVERIFY2(lost.isEmpty() && differences.isEmpty(),
             qPrintable(lost.join("; ") + "\n" + differences.join("\n")));
}

QTEST_MAIN(TreasurersMonthTest)
#include "TreasurersMonthTest.moc"
