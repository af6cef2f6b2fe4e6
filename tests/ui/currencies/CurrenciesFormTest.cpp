// The currency list window as a user meets it, over a real book: first-start layout, order,
// search, the check box, the default's house mark, what cannot be deleted and why, undo, and the
// currency-list download with its failures (the cloud is a fake exchange).

#include <QCollator>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>

#include "../WorkMeanwhile.h"
#include "CurrencyFixture.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "kit/ButtonedEdit.h"
#include "kit/ColumnFit.h"
#include "kit/IniFile.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "ui/currencies/CurrenciesForm.h"

using moxel::Node;

// Each test gets a freshly opened book, acts on the window inside run() and judges the outcome by
// the rows listed, the currencies stored and the number of undo steps. Setup that changes the book
// must be cleared from the undo history before steps are counted. A test that downloads sets
// CurrenciesTransport before it clicks the button.
class CurrenciesFormTest : public QObject {
    Q_OBJECT
    CurrencyBook book;

    // Runs the window; `play` acts as the user while it is open.
    void run(std::function<void(TFormCurrencies&)> play) {
        TFormCurrencies window(nullptr);
        // Set before Execute, which hands its dialog to this handler; the cast holds because the
        // next modal dialog is this very window. When play returns, the window closes as rejected
        // and is destroyed with run(), so play must keep no pointer into it.
        kit::setNextModalHandler([&](QDialog& dialog) {
            play(static_cast<TFormCurrencies&>(dialog));
            return int(QDialog::Rejected);
        });
        window.Execute(book.doc);
    }
    static QStringList names(TFormCurrencies& w, int column = 0) {
        QStringList shown;
        auto& model = w.TreeView->nodes();
        for (int r = 0; r < model.rowCount(); ++r)
            shown << model.index(r, column).data().toString();
        return shown;
    }
    // Null when the list does not show that id; the undo test uses this to tell that a row has
    // gone.
    static Node* rowOf(TFormCurrencies& w, int64_t id) {
        return w.TreeView->nodes().row(w.TreeView->nodes().indexOfId(id));
    }
    // The buttons are updated by hand so that their state fits the new row before the next check.
    // A failed QVERIFY here returns from this helper only, and the calling test goes on.
    static void focus(TFormCurrencies& w, int64_t id) {
        Node* row = rowOf(w, id);
        QVERIFY(row);
        w.TreeView->setFocusedRow(row);
        w.UpdateButtons();
    }
    // The window reloads from a posted notification, later.
    static void settle() {
        // Three rounds, as an event handled in one round may post another for the next.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() { book.open(); }
    void cleanup() { book.close(); }

    void firstStartShowsThreeColumnsInNameOrder() {
        run([&](TFormCurrencies& w) {
            auto* header = w.TreeView->header();
            // 200, 100 and 100 at first, the names' column widened to its longest name (the
            // window has the room): none is cut.
            const std::vector<int> needed = kit::contentWidths(*w.TreeView);
            // A longest name of 230 gives 230, one of 180 gives 200; the next check then asks for
            // more than 200, so the book must hold a name that really needs the widening.
            QCOMPARE(header->sectionSize(0), std::max(200, needed[0]));
            QVERIFY(header->sectionSize(0) > 200);
            QCOMPARE(header->sectionSize(1), 100);
            QCOMPARE(header->sectionSize(2), 100);
            QCOMPARE(w.TreeView->nodes().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString("Name"));
            QCOMPARE(w.TreeView->nodes().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString("Code"));
            QCOMPARE(header->sortIndicatorSection(), 0);
            QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
            QCOMPARE(w.width(), 500);  // 450 raised to the minimum width
            const QStringList shown = names(w);
            QStringList sorted = shown;
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            // Names that compare equal keep the order they are shown in, so only a real
            // misplacement makes the two lists differ.
            std::stable_sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
                return collator.compare(a, b) < 0;
            });
            QCOMPARE(shown, sorted);
            QVERIFY(shown.contains("Euro"));
            QVERIFY(!w.BtDelete->isEnabled());
        });
    }

    void aRenamedCurrencyMovesToItsNamePlace() {
        run([&](TFormCurrencies& w) {
            QVERIFY(names(w).indexOf("Euro") < names(w).indexOf("US Dollar"));
            moxel::Currency c = book.doc->currencies->get(book.euro);
            c.displayName = "Zloty-Euro";
            QVERIFY(book.doc->currencies->update(c));
            // The book is changed directly and not through the window, so the test itself sends
            // the notification that makes the list reload.
            TNotificationCenter::Instance().SendEvent(1);
            settle();
            QVERIFY(names(w).indexOf("Zloty-Euro") > names(w).indexOf("US Dollar"));
        });
    }

    void aChangeDuringAnEditShowsOnceTheEditEnds() {
        run([&](TFormCurrencies& w) {
            Node* euro = rowOf(w, book.euro);
            QVERIFY(euro);
            // The edit is on the euro while the yen changes, so it is the reload of the list, not
            // the change itself, that could end it.
            QVERIFY(w.TreeView->edit(*euro, 0));
            moxel::Currency c = book.doc->currencies->get(book.yen);
            c.displayName = "Renamed Yen";
            QVERIFY(book.doc->currencies->update(c));
            TNotificationCenter::Instance().SendEvent(1);
            settle();
            QVERIFY(w.TreeView->isEditing());  // the open edit keeps its rows
            w.TreeView->cancelEdit();
            QTRY_VERIFY(names(w).contains("Renamed Yen"));
        });
    }

    void searchLooksAtNameCodeAndSymbol() {
        struct Case {
            const char* text;
            const char* found;
        };
        // One text for each field: a name, a code and a symbol. The first two are typed in lower
        // case and must still match.
        const Case cases[] = {{"euro", "Euro"}, {"jpy", "Japanese Yen"}, {"$", "US Dollar"}};
        run([&](TFormCurrencies& w) {
            const int all = w.TreeView->nodes().rowCount();
            for (const Case& c : cases) {
                w.EdSearch->setText(c.text);
                QVERIFY2(names(w).contains(c.found), c.text);
                // Without this the check above would pass on an unfiltered list too.
                QVERIFY(w.TreeView->nodes().rowCount() < all);
                QVERIFY(w.EdSearch->rightButtonVisible());
            }
            w.EdSearchRightButtonClick();
            QCOMPARE(w.TreeView->nodes().rowCount(), all);
            QVERIFY(!w.EdSearch->rightButtonVisible());
        });
    }

    void theCheckBoxEnablesAsOneStepWithItsChangePart() {
        const int partsBefore = book.parts();
        run([&](TFormCurrencies& w) {
            const QModelIndex index = w.TreeView->nodes().indexOfId(book.yen);
            QCOMPARE(index.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
            QVERIFY(w.TreeView->nodes().setData(index, Qt::Unchecked, Qt::CheckStateRole));
            QVERIFY(!book.doc->currencies->get(book.yen).options.favorite);
            QCOMPARE(book.undoSteps(), size_t(1));
            QCOMPARE(book.parts(), partsBefore + 1);
            settle();
            // The index is asked for again, as one taken before a reload may no longer be valid.
            QCOMPARE(w.TreeView->nodes().indexOfId(book.yen).data(Qt::CheckStateRole).toInt(),
                     int(Qt::Unchecked));
        });
    }

    void setDefaultMovesTheHouseMark() {
        run([&](TFormCurrencies& w) {
            focus(w, book.dollar);
            w.BtSetDefault->trigger();
            QCOMPARE(book.doc->currencies->chosenDefaultCurrency(), book.dollar);
            QCOMPARE(book.undoSteps(), size_t(0));  // the user's view state, no change
        });
    }

    void aBuiltInCurrencyCannotBeDeleted() {
        moxel::Currency c = book.doc->currencies->get(book.yen);
        c.options.notRemovable = true;
        QVERIFY(book.doc->currencies->update(c));
        book.doc->storage->clearUndoRedo();
        run([&](TFormCurrencies& w) {
            focus(w, book.yen);
            QVERIFY(!w.BtDelete->isEnabled());
            QVERIFY(!w.BtMenuDelete->isEnabled());
            // Called directly, since click() does nothing on a disabled button: the handler must
            // refuse by itself.
            w.BtDeleteClick();
            QVERIFY(book.doc->currencies->findCurrency(book.yen));
            focus(w, book.dollar);
            QVERIFY(w.BtDelete->isEnabled());
        });
    }

    void aUsedCurrencyIsRefusedSayingWhatUsesIt() {
        moxel::Account account;
        account.accountName = "Wallet";
        account.currencyId = book.dollar;
        QVERIFY(book.doc->accounts->add(account));
        // Drops the steps of the setup, so that the 0 at the end speaks of the refused deletions
        // alone.
        book.doc->storage->clearUndoRedo();
        run([&](TFormCurrencies& w) {
            focus(w, book.dollar);
            // The answer is lined up first because the message opens and is answered inside
            // click().
            kit::MessageBox::setNextAnswer(kit::Ok);
            w.BtDelete->click();
            QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
            QVERIFY(kit::MessageBox::shown().back().details.contains("Wallet"));
            // The user's default is a use too.
            focus(w, book.euro);
            kit::MessageBox::setNextAnswer(kit::Ok);
            w.BtDelete->click();
            QCOMPARE(kit::MessageBox::shown().size(), size_t(2));
        });
        QVERIFY(book.doc->currencies->findCurrency(book.dollar));
        QVERIFY(book.doc->currencies->findCurrency(book.euro));
        QCOMPARE(book.undoSteps(), size_t(0));
    }

    void undoBringsADeletedCurrencyBack() {
        run([&](TFormCurrencies& w) {
            focus(w, book.yen);
            // The yen goes without a message, so no answer is lined up. Each step is followed by
            // settle(), as the rows change only with the posted reload.
            w.BtDelete->click();
            settle();
            QVERIFY(!rowOf(w, book.yen));
            w.ActionUndo->trigger();
            settle();
            QVERIFY(rowOf(w, book.yen));
            w.ActionRedo->trigger();
            settle();
            QVERIFY(!rowOf(w, book.yen));
        });
    }

    void aDownloadAddsNewCurrenciesDisabled() {
        // Takes the place of the exchange with the server by filling in the status and the body.
        // The id 7001 in the body is the one the row is looked up by below.
        CurrencyScreens::CurrenciesTransport = [](MoxelCloud::TDownloadCurrenciesThread& t) {
            t.HttpStatus = 200;
            t.Response =
                R"({"currencies":[{"id":7001,"code":"XTS","name":"Test Crown","symbol":"T",)"
                R"("decimals":2,"rightAlign":false,"type":1}]})";
        };
        run([&](TFormCurrencies& w) {
            w.BtDownload->click();
            QVERIFY(w.IsDownloading());
            w.BtDownload->click();  // ignored while the first runs
            QTRY_VERIFY(!w.IsDownloading());
            settle();
            Node* row = rowOf(w, 7001);
            QVERIFY(row);
            QCOMPARE(w.TreeView->nodes().indexOfId(7001).data(Qt::CheckStateRole).toInt(),
                     int(Qt::Unchecked));
            focus(w, 7001);
            QVERIFY(!w.BtDelete->isEnabled());
        });
        // The whole list is one undo step, and the second click added none.
        QCOMPARE(book.undoSteps(), size_t(1));
    }

    // A list that arrives while a worker writes the books waits for the work.
    void aListDuringAWorkOnTheBooksWaitsForIt() {
        // The transport keeps its own share of the gate, so the gate lives as long as a worker may
        // wait on it. While it is shut the answer cannot come, which lets the test choose the
        // moment.
        auto gate = std::make_shared<Gate>();
        CurrencyScreens::CurrenciesTransport = [gate](MoxelCloud::TDownloadCurrenciesThread& t) {
            gate->wait();
            t.HttpStatus = 200;
            t.Response = R"({"currencies":[{"id":7002,"code":"XTS","name":"Test Crown"}]})";
        };
        run([&](TFormCurrencies& w) {
            w.BtDownload->click();
            // Starts as true, so the test fails if the work below never gets to look.
            bool listedMeanwhile = true;
            runImportLike(*book.doc, [&] {
                // The answer is let through and delivered while the work is still running; the
                // currency must not be in the book yet. It is looked for in the list only after
                // runImportLike has returned.
                gate->release();
                deliverOtherWorkers();
                listedMeanwhile = book.doc->currencies->findCurrency(7002) != nullptr;
            });
            QVERIFY(!listedMeanwhile);
            QTRY_VERIFY(!w.IsDownloading());
            settle();
            QVERIFY(rowOf(w, 7002));
        });
        QCOMPARE(book.undoSteps(), size_t(2));
    }

    void downloadFailuresAreShownAndStoreNothing_data() {
        // The first three columns are what the exchange yields, the last two what the message must
        // say; details is only the beginning of the text shown.
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        QTest::newRow("no connection") << 12002 << 0 << ""
                                       << "Can't establish connection."
                                       << "cloud.example did not answer in time.\n\nError 12002";
        QTest::newRow("401") << 0 << 401 << ""
                             << "Error"
                             << "Invalid password!\n\nError 401";
        QTest::newRow("not json") << 0 << 200 << "{"
                                  << "Error"
                                  << "Unknown server response";
        // The raw string keeps the backslash, so this is well-formed JSON whose code decodes to X,
        // a line break and Y; it is the content that is refused.
        QTest::newRow("control characters")
            << 0 << 200 << R"({"currencies":[{"id":7002,"code":"X\nY","name":"a"}]})"
            << "Error"
            << "Unknown server response";
        // Well-formed too, and refused for its 99 decimals with the same message.
        QTest::newRow("decimals") << 0 << 200
                                  << R"({"currencies":[{"id":7003,"code":"XY","decimals":99}]})"
                                  << "Error"
                                  << "Unknown server response";
    }
    void downloadFailuresAreShownAndStoreNothing() {
        QFETCH(int, result);
        QFETCH(int, status);
        QFETCH(QString, response);
        QFETCH(QString, text);
        QFETCH(QString, details);
        // Copies the row's values, as the exchange does not run here but after the click.
        CurrencyScreens::CurrenciesTransport = [=](MoxelCloud::TDownloadCurrenciesThread& t) {
            t.Host = QStringLiteral("cloud.example");
            t.ResultCode = result;
            t.HttpStatus = static_cast<uint32_t>(status);
            t.Response = response.toStdString();
        };
        const int partsBefore = book.parts();
        run([&](TFormCurrencies& w) {
            kit::MessageBox::setNextAnswer(kit::Ok);
            w.BtDownload->click();
            QTRY_VERIFY(!w.IsDownloading());
            QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
            QCOMPARE(kit::MessageBox::shown().back().text, text);
            QVERIFY2(kit::MessageBox::shown().back().details.startsWith(details),
                     qPrintable(kit::MessageBox::shown().back().details));
        });
        // A failed download leaves neither an undo step nor a change part behind.
        QCOMPARE(book.undoSteps(), size_t(0));
        QCOMPARE(book.parts(), partsBefore);
    }

    void anAnswerAfterTheWindowClosedIsDropped() {
        auto gate = std::make_shared<Gate>();
        CurrencyScreens::CurrenciesTransport = [gate](MoxelCloud::TDownloadCurrenciesThread& t) {
            gate->wait();
            t.HttpStatus = 200;
            t.Response = R"({"currencies":[{"id":7004,"code":"XTS","name":"Late"}]})";
        };
        // The window opens, starts the download and is gone when run() returns, while the worker
        // still waits at the gate.
        run([&](TFormCurrencies& w) { w.BtDownload->click(); });
        gate->release();
        // The worker must finish and its posted answer be handled first; otherwise the currency
        // would be missing merely because nothing had arrived yet.
        QVERIFY(kit::Worker::waitForIdle(5000));
        settle();
        QVERIFY(!book.doc->currencies->findCurrency(7004));
        QCOMPARE(book.undoSteps(), size_t(0));
    }
};

QTEST_MAIN(CurrenciesFormTest)
#include "CurrenciesFormTest.moc"
