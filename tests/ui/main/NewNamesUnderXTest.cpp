// Entries that name what the book does not hold yet, typed by keyboard alone into the main window
// on a real X server with a window manager (UnderX.sh runs it), straight on at a quick typist's
// pace: the "nothing stored is named" box comes up at OK, Return adds the name through its small
// editor, and the transaction editor takes the keyboard back for the next box and its own OK.
// Every key must reach the dialog that is up when it arrives: the entry stored as typed, each new
// name added once with nothing else (no opening balance made of a date's digits), and no dialog
// left open.

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "SampleBook.h"
#include "ShellFixture.h"
#include "UnderX.h"
#include "XTyping.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"

using xtyping::Stored;

class NewNamesUnderXTest : public QObject, ShellFixture {
    Q_OBJECT

    // How long the keys of a row may take to come through and the dialogs to close.
    static constexpr int kPatienceMs = 15000;

    // A book with the names the rows type as known ones, and an earlier transaction.
    QString knownBook() {
        const QString file = makeBook("Names.mfd");
        TDocument book;
        if (book.Open(file) != moxel::DbResult::Ok)
            return {};
        book.setCurrentUser(moxel::FixedId::kAdministrator);
        for (const auto& a : book.accounts->list()) book.accounts->remove(a->id());
        moxel::Account card;
        card.accountName = "Card";
        card.currencyId = book.currencies->defaultCurrency();
        const int64_t cardId = book.accounts->add(card);
        moxel::Category food;
        food.categoryName = "Food";
        food.setParentId(moxel::CategoryDirectory::kCategories);
        book.categories->add(food);
        moxel::Transaction t;
        t.description = "Bread";
        t.sourceAccountId = cardId;
        t.sourceAmount = 3;
        t.date = {moxel::DayTime::today() - 30, 1000};
        book.transactions->add(t);
        return book.SaveTo(file) == moxel::DbResult::Ok ? file : QString();
    }

    static void addColumns() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QStringList>("stored");  // date, description, account, amount,
                                                  // category, payee
        QTest::addColumn<QStringList>("added");
    }

  private slots:
    void initTestCase() {
        if (!initProgramUnderX())
            QSKIP("types through an X server: run by UnderX.sh");
    }
    void init() { initHome(); }
    void cleanup() {
        QVERIFY(xtyping::settleAfterTyping(30000));
        cleanupHome();
    }

    // Keys straight after the editor opens and after the account: a date's digits are the
    // date's, neither the account's nor, through the box, a new account's opening balance.
    void aDateTypedOnIsTheDate_data() {
        addColumns();
        QTest::newRow("a known account, then a date")
            << QStringList{"key Insert",  "type Float",       "key Tab Tab Tab ctrl+a",
                           "type Card",   "key Tab ctrl+a",   "type 7",
                           "key Tab Tab", "type 2026-12-21",  "key Return"}
            << 10 << QStringList{"2026-12-21", "Float", "Card", "-7.00", "", ""}
            << QStringList{};
        QTest::newRow("a new account through its box, then a date")
            << QStringList{"key Insert",       "type Float",   "key Tab Tab Tab ctrl+a",
                           "type Till 9",      "key Tab ctrl+a", "type 7",
                           "key Tab Tab",      "type 2026-12-21", "key Tab Tab",
                           "type Food",        "key Tab Tab Tab Tab",
                           "key Return Return Return Return"}
            << 10 << QStringList{"2026-12-21", "Float", "Till 9", "-7.00", "Food", ""}
            << QStringList{"Till 9"};
    }
    void aDateTypedOnIsTheDate() {
        QFETCH(QStringList, steps);
        QFETCH(int, delayMs);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, added);
        typeAndCompare(steps, delayMs, stored, added);
    }

    // Two names added in turn, each through its box and small editor, the editor's OK after.
    void twoNewNamesAddedInTurn_data() {
        addColumns();
        const QStringList steps{
            "key Insert",      "type Hall hire",     "key Tab Tab Tab ctrl+a",
            "type Card",       "key Tab ctrl+a",     "type 12.50",
            "key Tab Tab",     "type 2026-12-18",    "key Tab Tab",
            "type Catering 3", "key Tab Tab",        "type Harbor Garage 4",
            "key Tab Tab",     "key Return Return Return Return Return Return Return"};
        const QStringList stored{"2026-12-18", "Hall hire", "Card", "-12.50", "Catering 3",
                                 "Harbor Garage 4"};
        for (const int delayMs : {20, 10})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms a key").arg(delayMs)))
                << steps << delayMs << stored << QStringList{"Catering 3", "Harbor Garage 4"};
    }
    void twoNewNamesAddedInTurn() {
        QFETCH(QStringList, steps);
        QFETCH(int, delayMs);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, added);
        typeAndCompare(steps, delayMs, stored, added);
    }

  private:
    // Types the steps into the transactions page; then the book holds one entry, `stored`
    // (date, description, account, amount, category, payee), and the names before and `added`.
    void typeAndCompare(const QStringList& steps, int delayMs, const QStringList& stored,
                        const QStringList& added) {
        const QString file = knownBook();
        QVERIFY(!file.isEmpty());
        std::set<int64_t> earlier;
        {
            TDocument book;
            QVERIFY(book.Open(file) == moxel::DbResult::Ok);
            book.setCurrentUser(moxel::FixedId::kAdministrator);
            earlier = xtyping::entryIds(book);
        }
        const QStringList namesBefore = xtyping::namesIn(file);

        // Dialogs run as in the program, each in its own loop.
        kit::setTestMode(false);
        std::unique_ptr<TFormMain> form = openInMainWindow(file);
        QVERIFY(form);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(xtyping::typeThroughX({"key ctrl+2"}, 20));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() &&
                                     QApplication::focusWidget()->objectName() == "TreeView",
                                 10000);
        xtyping::KeyTrail keys;
        qApp->installEventFilter(&keys);
        // A dialog still up once the keys have had a moment to come through lost some: closed
        // from inside its loop (the typing returns once the loops inside it have).
        QStringList open;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this, [&] { open = xtyping::closeDialogsLeftOpen(); });
        watchdog.start(kPatienceMs);
        QVERIFY(xtyping::typeThroughX(steps, delayMs));
        QTRY_VERIFY_WITH_TIMEOUT(
            (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) ||
                !open.isEmpty(),
            kPatienceMs + 5000);
        watchdog.stop();
        qApp->removeEventFilter(&keys);
        // Where each key went (a failure's message is cut short).
        if (!open.isEmpty())
            qInfo("keys: %s", qPrintable(keys.trail.join(u' ')));
        QVERIFY2(open.isEmpty(), qPrintable(open.join(", ")));

        QVERIFY(xtyping::typeThroughX({"key ctrl+2", "key ctrl+s"}, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!form->IsBusy(), 30000);
        QVERIFY(xtyping::typeThroughX({"key alt+F4"}, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
        form.reset();

        Stored expected;
        std::tie(expected.date, expected.description, expected.account, expected.amount,
                 expected.category, expected.payee) =
            std::tie(stored[0], stored[1], stored[2], stored[3], stored[4], stored[5]);
        const std::vector<Stored> read = xtyping::readBack(file, earlier);
        QStringList got;
        for (const Stored& s : read) got << s.text();
        if (read.size() != 1 || !(read.front() == expected))
            qInfo("keys: %s", qPrintable(keys.trail.join(u' ')));
        QVERIFY2(read.size() == 1 && read.front() == expected, qPrintable("stored: " + got.join("; ")));
        QStringList names = namesBefore + added;
        names.sort();
        QCOMPARE(xtyping::namesIn(file), names);
    }
};

QTEST_MAIN(NewNamesUnderXTest)
#include "NewNamesUnderXTest.moc"
