// The randomised typing check: seeded sessions of entries (TypedEntries.h) typed into the program's
// main window by keyboard alone on a real X server with a window manager, through xdotool at 10 to
// 40 ms a key with short pauses, each straight on after the key before it, as a person types. The
// book is saved and the window closed by keys; then the file is read back through the model and
// every field of every entry must be as typed, and the book must hold no name that was not typed.
//
// Run by ./test (through UnderX.sh) on one short session; tools/typing-check.sh runs it on many.
// Set by the environment: MOXEL_TYPING_SEEDS "first:count" (one session each),
// MOXEL_TYPING_ENTRIES (per session), MOXEL_TYPING_BOOK (earlier transactions in the book),
// MOXEL_TYPING_FLOWS ("all", or "plain": no splits and no schedules),
// MOXEL_TYPING_TRAILS ("all": where the keys of every entry went, not only of those stored wrong).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <map>

#include "SampleBook.h"
#include "ShellFixture.h"
#include "TypedEntries.h"
#include "UnderX.h"
#include "XTyping.h"
#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"

using xtyping::Stored;

namespace {

// The session when the environment names none: what ./test runs, short enough for two busy
// cores, of the flows whose keys reach the editors as typed on every machine seen so far.
constexpr uint32_t kFirstSeed = 1;
constexpr int kSeeds = 1;
constexpr int kEntries = 5;
constexpr int kEarlierTransactions = 400;
constexpr const char* kFlows = "plain";

int fromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The fields in which `a` and `b` differ.
int differingFields(const Stored& a, const Stored& b) {
    const QString left[] = {a.date,     a.description, a.account, a.target, a.amount,
                            a.category, a.payee,       a.tags,    a.split,  a.schedule};
    const QString right[] = {b.date,     b.description, b.account, b.target, b.amount,
                             b.category, b.payee,       b.tags,    b.split,  b.schedule};
    int differ = 0;
    for (int i = 0; i < Stored::kFields; ++i) differ += left[i] != right[i];
    return differ;
}

}  // namespace

class TypingCheckTest : public QObject, ShellFixture {
    Q_OBJECT

    // The book in `file` holding the starting book's names and earlier transactions.
    static bool fill(const QString& file, const typedentries::Book& startBook) {
        TDocument book;
        if (book.Open(file) != moxel::DbResult::Ok)
            return false;
        book.setCurrentUser(moxel::FixedId::kAdministrator);
        for (const auto& a : book.accounts->list()) book.accounts->remove(a->id());
        std::map<QString, int64_t> accounts, categories, payees;
        for (const QString& name : startBook.accounts) {
            moxel::Account a;
            a.accountName = name.toStdString();
            a.currencyId = book.currencies->defaultCurrency();
            accounts[name] = book.accounts->add(a);
        }
        const auto classify = [&](const QStringList& names, int64_t directory, auto& ids) {
            for (const QString& name : names) {
                moxel::Category c;
                c.categoryName = name.toStdString();
                c.setParentId(directory);
                ids[name] = book.categories->add(c);
            }
        };
        classify(startBook.categories, moxel::CategoryDirectory::kCategories, categories);
        classify(startBook.payees, moxel::CategoryDirectory::kPayees, payees);
        for (const auto& earlier : startBook.earlier) {
            moxel::Transaction t;
            t.description = earlier.description.toStdString();
            if (earlier.amount < 0 || !earlier.target.isEmpty()) {
                t.sourceAccountId = accounts[earlier.account];
                t.sourceAmount = -earlier.amount;
            }
            if (earlier.amount > 0 || !earlier.target.isEmpty()) {
                t.destinationAccountId =
                    accounts[earlier.target.isEmpty() ? earlier.account : earlier.target];
                t.destinationAmount = std::abs(earlier.amount);
            }
            t.categoryId = earlier.category.isEmpty() ? 0 : categories[earlier.category];
            t.payeeId = earlier.payee.isEmpty() ? 0 : payees[earlier.payee];
            t.date = {earlier.day, 1000};
            book.transactions->add(t);
        }
        return book.SaveTo(file) == moxel::DbResult::Ok;
    }

    // Where a suggestion list is up, a file says so, for the steps that wait for one as a person
    // looks before choosing (the steps run on while a dialog's loop runs inside the test's).
    struct ListWatch : QObject {
        explicit ListWatch(QString flag) : file(std::move(flag)) {
            connect(&look, &QTimer::timeout, this, [this] {
                if (QApplication::activePopupWidget())
                    QFile(file).open(QIODevice::WriteOnly);
                else
                    QFile::remove(file);
            });
            look.start(20);
        }
        ~ListWatch() override { QFile::remove(file); }
        QString file;
        QTimer look;
    };

    // Runs the entry's steps through the X server.
    bool typeEntry(const typedentries::Entry& entry, int& keysTyped) {
        QStringList steps;
        for (const QString& step : entry.steps)
            steps << (step == "await list" ? "await " + path("list-is-up") : step);
        ListWatch watch(path("list-is-up"));
        return xtyping::typeThroughX(steps, entry.delayMs, &keysTyped);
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

    void everyEntryIsStoredAsTyped_data() {
        QTest::addColumn<uint32_t>("seed");
        const QStringList seeds = qEnvironmentVariable("MOXEL_TYPING_SEEDS").split(u':');
        const auto first =
            seeds.size() == 2 ? seeds[0].toUInt() : kFirstSeed;
        const int count = seeds.size() == 2 ? seeds[1].toInt() : kSeeds;
        for (int i = 0; i < count; ++i) {
            const uint32_t seed = first + uint32_t(i);
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
        }
    }
    void everyEntryIsStoredAsTyped();
};

void TypingCheckTest::everyEntryIsStoredAsTyped() {
    QFETCH(uint32_t, seed);
    const int entryCount = fromEnvironment("MOXEL_TYPING_ENTRIES", kEntries);
    typedentries::Flows flows;
    if (qEnvironmentVariable("MOXEL_TYPING_FLOWS", QString::fromLatin1(kFlows)) == u"plain")
        flows = {false, false};
    const typedentries::Book startBook = typedentries::startingBook(
        seed, fromEnvironment("MOXEL_TYPING_BOOK", kEarlierTransactions));
    const std::vector<typedentries::Entry> entries =
        typedentries::generate(seed, entryCount, startBook, flows);

    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<const char*, qint64>> spent;
    const auto lap = [&](const char* what) { spent.emplace_back(what, clock.restart()); };
    const QString file = makeBook("Typed.mfd");
    QVERIFY(fill(file, startBook));
    std::set<int64_t> earlier;
    {
        TDocument book;
        QVERIFY(book.Open(file) == moxel::DbResult::Ok);
        book.setCurrentUser(moxel::FixedId::kAdministrator);
        earlier = xtyping::entryIds(book);
    }
    const QStringList namesBefore = xtyping::namesIn(file);
    lap("book made");

    // Dialogs run as in the program, each in its own loop, with no answers from the test.
    AppSettings::WriteInteger(AppSettings::GetIniFile(), u"TransactionWindow", u"PanelVisible", 1);
    kit::setTestMode(false);
    std::unique_ptr<TFormMain> form = openInMainWindow(file);
    QVERIFY(form);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    lap("opened");

    int keysTyped = 0;
    QStringList lost;
    xtyping::KeyTrail keys;
    qApp->installEventFilter(&keys);
    std::vector<QStringList> trails;
    const auto inTheList = [] {
        return QApplication::focusWidget() &&
               QApplication::focusWidget()->objectName() == "TreeView";
    };
    for (size_t n = 0; n < entries.size(); ++n) {
        // An entry's trail runs on until the next begins: a key typed last (an undo) may be
        // taken after its dialogs have closed.
        if (n > 0)
            trails.back() = keys.trail;
        keys.trail.clear();
        // Each entry starts from the transactions page's list, whatever the last one left.
        QVERIFY(xtyping::typeThroughX({"key ctrl+2"}, 20));
        if (!QTest::qWaitFor(inTheList, 10000))
            lost << QStringLiteral("entry %1 did not start from the list").arg(n + 1);
        keys.trail.clear();
        // A dialog left open waits for keys that never come: closed after a while, a fault.
        QStringList open;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, this,
                [&] { open = xtyping::closeDialogsLeftOpen(); });
        watchdog.start(30000);
        QVERIFY(typeEntry(entries[n], keysTyped));
        QTRY_VERIFY_WITH_TIMEOUT(
            (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) ||
                !open.isEmpty(),
            35000);
        watchdog.stop();
        if (!open.isEmpty())
            lost << QStringLiteral("entry %1 left open: %2").arg(n + 1).arg(open.join(", "));
        trails.push_back(keys.trail);
    }
    if (!trails.empty())
        trails.back() = keys.trail;
    qApp->removeEventFilter(&keys);
    lap("typed");

    // Saved and closed by keys (a book that nothing changed is not written).
    QVERIFY(xtyping::typeThroughX({"key ctrl+2", "key ctrl+s"}, 20));
    QTRY_VERIFY_WITH_TIMEOUT(!form->IsBusy(), 30000);
    QVERIFY(xtyping::typeThroughX({"key alt+F4"}, 20));
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 30000);
    form.reset();
    lap("saved and closed");

    std::vector<Stored> expected;
    QStringList namesAdded;
    for (const auto& e : entries) {
        expected.insert(expected.end(), e.stored.begin(), e.stored.end());
        namesAdded << e.added;
    }
    std::sort(expected.begin(), expected.end());
    const std::vector<Stored> stored = xtyping::readBack(file, earlier);
    lap("read back");
    std::vector<Stored> missing, extra;
    std::set_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                        std::back_inserter(missing));
    std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    QStringList differences;
    // Each record missing is paired with the stored one nearest to it: the fields they differ
    // in are the mismatches; a record with no pair differs in every field.
    int mismatched = 0;
    std::vector<bool> paired(extra.size(), false);
    for (const Stored& s : missing) {
        int best = -1, fewest = Stored::kFields;
        for (size_t i = 0; i < extra.size(); ++i)
            if (!paired[i] && differingFields(s, extra[i]) < fewest) {
                fewest = differingFields(s, extra[i]);
                best = int(i);
            }
        mismatched += fewest;
        if (best >= 0) {
            paired[size_t(best)] = true;
            differences << "typed:  " + s.text() << "stored: " + extra[size_t(best)].text();
        } else {
            differences << "typed, not stored: " + s.text();
        }
    }
    for (size_t i = 0; i < extra.size(); ++i)
        if (!paired[i]) {
            mismatched += Stored::kFields;
            differences << "stored, not typed: " + extra[i].text();
        }
    // The book's names: those it had and those typed as new, each as often as that, no other
    // (a name added twice shows twice in its lists).
    std::map<QString, int> names;
    for (const QString& name : namesBefore + namesAdded) ++names[name];
    for (const QString& name : xtyping::namesIn(file)) --names[name];
    for (const auto& [name, missingTimes] : names) {
        if (missingTimes == 0)
            continue;
        mismatched += std::abs(missingTimes);
        differences << (missingTimes < 0
                            ? QStringLiteral("a name the book holds %1 more times than typed: %2")
                            : QStringLiteral("a name typed as new %1 more times than added: %2"))
                           .arg(std::abs(missingTimes))
                           .arg(name);
    }
    // Where the session's time went.
    QStringList times;
    for (const auto& [what, ms] : spent)
        times << QStringLiteral("%1 %2 s").arg(QLatin1String(what)).arg(ms / 1000.0, 0, 'f', 1);
    qInfo("session: %s", qPrintable(times.join(", ")));
    // The keys of each entry that did not come through whole, as the widgets took them; and
    // where something was stored that no entry typed, of the entries undone (an undo lost).
    const bool strayStored = std::find(paired.begin(), paired.end(), false) != paired.end();
    for (size_t n = 0; n < entries.size(); ++n) {
        const bool whole =
            std::none_of(entries[n].stored.begin(), entries[n].stored.end(),
                         [&](const Stored& s) {
                             return std::find(missing.begin(), missing.end(), s) != missing.end();
                         }) &&
            !(strayStored && entries[n].flow.endsWith(u"undone"));
        if (!whole || qEnvironmentVariable("MOXEL_TYPING_TRAILS") == u"all")
            qInfo("entry %zu (%s, %d ms a key): %s\n  keys: %s", n + 1,
                  qPrintable(entries[n].flow), entries[n].delayMs,
                  qPrintable(entries[n].steps.join(" / ")), qPrintable(trails[n].join(u' ')));
    }
    const int fields = int(expected.size()) * Stored::kFields + int(namesAdded.size());
    qInfo("typing check: seed %u, %zu entries, %zu records, %d keys, %d fields compared, "
          "%d mismatches; a dialog lost the keyboard %d times",
          seed, entries.size(), expected.size(), keysTyped, fields, mismatched,
          keys.keyboardLosses);
    QVERIFY2(lost.isEmpty() && differences.isEmpty(),
             qPrintable(lost.join("; ") + "\n" + differences.join("\n")));
}

QTEST_MAIN(TypingCheckTest)
#include "TypingCheckTest.moc"
