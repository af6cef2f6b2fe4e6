// The split editor on a real X server with a window manager (run by UnderX.sh): members typed
// through the server (xdotool) at a quick typist's pace, each key going to the window that holds
// the keyboard when it arrives, while the category's and the description's lists take and give
// back the keyboard. Every member must be stored as typed, and nothing typed for the grid may
// reach the split's own fields. MOXEL_SPLIT_ROUNDS repeats the split that many times (2).

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <map>
#include <tuple>

#include "RegisterBook.h"
#include "UnderX.h"
#include "kit/ButtonedEdit.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "ui/register/SplitTransactionForm.h"

using Form = TFormSplitTransaction;

namespace {

struct Member {
    const char* description;
    const char* category;
    const char* amount;
    double value;
};

// The key names xdotool presses for `text`, a key for each character.
QStringList keysOf(const QString& text) {
    QStringList keys;
    for (const QChar c : text)
        keys << (c == u' ' ? QStringLiteral("space") : c == u'.' ? QStringLiteral("period") : QString(c));
    return keys;
}

// What the typist types for the members, as one xdotool command, a key each `delayMs`: Insert
// adds a member and opens its description, Tab goes to the category and on to the amount,
// Return stores it.
QStringList keysFor(const std::vector<Member>& members, int delayMs) {
    QStringList keys{"key", "--delay", QString::number(delayMs)};
    for (const Member& m : members)
        keys << "Insert" << keysOf(m.description) << "Tab" << keysOf(m.category) << "Tab"
             << keysOf(m.amount) << "Return";
    return keys;
}

// Runs xdotool with `arguments`, the program taking the keys meanwhile; false when it failed.
bool xdotool(const QStringList& arguments) {
    QProcess run;
    run.start("xdotool", arguments);
    if (!run.waitForStarted(5000))
        return false;
    for (QDeadlineTimer until(60000); run.state() != QProcess::NotRunning && !until.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return run.state() == QProcess::NotRunning && run.exitStatus() == QProcess::NormalExit &&
           run.exitCode() == 0;
}

}  // namespace

class SplitTypingUnderXTest : public QObject {
    Q_OBJECT

    std::unique_ptr<RegisterBook> book;
    std::map<std::string, int64_t> categories;

  private slots:
    void initTestCase() {
        if (!initProgramUnderX())
            QSKIP("types through an X server: run by UnderX.sh");
    }
    void init() {
        kit::setTestMode(true);
        book = std::make_unique<RegisterBook>();
        QVERIFY(book->doc);
        for (const char* name : {"Sales", "Sauna", "Tools", "Toys", "Tolls"})
            categories[name] = book->classifier(name, 4);
        categories["Salary"] = book->salary;
        // Earlier entries, so that descriptions bring up their lists too.
        for (const char* text : {"Tools for the shed", "Toy shop", "Salary May", "Sandwich"})
            book->add(text, 5, RegisterBook::kDay, book->food);
        book->doc->storage->clearUndoRedo();
    }
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        book.reset();
        QVERIFY(kit::takeUnansweredDialogs().isEmpty());
    }

    void membersTypedThroughTheServerAreStoredAsTyped_data() {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("a key per 20 ms") << 20;
        QTest::newRow("a key per 10 ms") << 10;
    }
    void membersTypedThroughTheServerAreStoredAsTyped() {
        QFETCH(int, delayMs);
        const std::vector<Member> members = {{"Pay", "Salary", "10", 10},
                                             {"Hammer", "Tools", "180.00", 180},
                                             {"Tools", "Toys", "12.50", 12.5},
                                             {"Ticket", "Tolls", "3", 3}};
        const int rounds = qEnvironmentVariableIsSet("MOXEL_SPLIT_ROUNDS")
                               ? std::max(1, qEnvironmentVariableIntValue("MOXEL_SPLIT_ROUNDS"))
                               : 2;
        int whole = 0;
        for (int round = 0; round < rounds; ++round) {
            const int64_t before = book->doc->storage->listAllEntries(moxel::EntryType::kSplit).size();
            QString title, account, amount, accountBefore, amountBefore;
            bool typed = false;
            Form form(nullptr);
            // Shown as it is, not modal (as the tests' handler shows it): like the main window's
            // lists, no modal window speaks for the window of a list gone meanwhile.
            kit::setNextModalHandler([&](QDialog& dialog) {
                auto& f = static_cast<Form&>(dialog);
                if (!QTest::qWaitForWindowActive(&f))
                    return int(QDialog::Rejected);
                f.EdName->setText("Split " + QString::number(round));
                accountBefore = f.EdAccount->text();
                amountBefore = f.EdAmount->text();
                f.TreeView->setFocus();
                if (!QTest::qWaitFor([&] { return f.TreeView->hasFocus(); }, 5000))
                    return int(QDialog::Rejected);
                typed = xdotool(keysFor(members, delayMs));
                // What the keys left: given a moment to come through on a busy machine.
                QTest::qWait(500);
                while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                if (f.TreeView->isEditing())
                    f.TreeView->endEdit();
                title = f.EdName->text();
                account = f.EdAccount->text();
                amount = f.EdAmount->text();
                f.BtOk->click();
                return f.isVisible() ? int(QDialog::Rejected) : f.result();
            });
            form.Execute(book->doc, 0);
            QVERIFY(typed);
            std::vector<std::tuple<std::string, int64_t, double>> stored;
            const auto splits = book->doc->storage->listAllEntries(moxel::EntryType::kSplit);
            if (int64_t(splits.size()) > before)
                for (const auto& m : book->doc->splits->listTransactions(splits.back()->id()))
                    stored.emplace_back(m.description.str(), m.categoryId, m.sourceAmount);
            std::sort(stored.begin(), stored.end());
            std::vector<std::tuple<std::string, int64_t, double>> expected;
            for (const Member& m : members)
                expected.emplace_back(m.description, categories.at(m.category), m.value);
            std::sort(expected.begin(), expected.end());
            const bool ok = stored == expected && title == "Split " + QString::number(round) &&
                            account == accountBefore && amount == amountBefore;
            if (!ok) {
                QStringList got;
                for (const auto& [d, c, a] : stored)
                    got << QString("%1/%2/%3").arg(QString::fromStdString(d)).arg(c).arg(a);
                qWarning("round %d: stored [%s], title \"%s\", account \"%s\", amount \"%s\"",
                         round, qPrintable(got.join(", ")), qPrintable(title),
                         qPrintable(account), qPrintable(amount));
            }
            whole += ok ? 1 : 0;
        }
        qInfo("%d of %d splits stored whole", whole, rounds);
        QCOMPARE(whole, rounds);
    }
};

QTEST_MAIN(SplitTypingUnderXTest)
#include "SplitTypingUnderXTest.moc"
