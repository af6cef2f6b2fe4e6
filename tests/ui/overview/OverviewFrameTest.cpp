// The overview page over a real book: the view options, the chart's points and
// the colour of its difference, another currency rebuilding the page, the
// search narrowing the register, the Edit menu's actions 1 and 5, and no
// notification reaching a page that is gone.

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <functional>
#include <set>

#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "base/DayTime.h"
#include "base/TimeInterval.h"
#include "kit/ButtonedEdit.h"
#include "kit/Color.h"
#include "kit/NodeTreeView.h"
#include "kit/TNotificationCenter.h"
#include "kit/TextRecorder.h"
#include "kit/Theme.h"
#include "rows/RowCells.h"
#include "services/RowFilter.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/common/PageBuild.h"
#include "ui/currencies/CurrenciesFrame.h"
#include "ui/currencies/CurrencyFixture.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/register/TransactionsFrame.h"

// A register as the page sees it: it keeps what it is handed.
class FakeRegister : public TOverviewRegister {
  public:
    QWidget* Widget() override { return &widget; }
    void AddColumns(const QString& section, const std::vector<int>& tags) override {
        this->section = section;
        extra = tags;
    }
    void ApplyTexts() override {}
    void SetDocument(std::shared_ptr<TDocument>) override { rows.reset(); }
    std::set<int> GetVisibleColumnTags() const override { return {9, 400, 403}; }
    void SetNodeList(std::shared_ptr<moxel::Node> root, int64_t) override {
        rows = std::move(root);
    }
    void Print() override {}
    void DeleteSelected() override {}
    void ExportToCsv() override {}
    bool IsEditing() const override { return editing; }

    bool editing = false;
    QWidget widget;
    QString section;
    std::vector<int> extra;
    std::shared_ptr<moxel::Node> rows;
};

// Counts the deliveries of a notification it subscribed to.
struct NotificationProbe : QObject {
    int heard = 0;
    void Heard() { ++heard; }
};

class OverviewFrameTest : public QObject {
    Q_OBJECT
    CurrencyBook book;
    std::unique_ptr<TFrameOverview> page;
    // The register the program embeds, kept before the tests put theirs in its place.
    decltype(TFrameOverview::MakeRegister) realRegister = TFrameOverview::MakeRegister;
    int64_t wallet = 0, bank = 0;
    int32_t today = 0;

    int64_t addTransaction(int64_t source, int64_t destination, double amount, int32_t day,
                           const char* description) {
        moxel::Transaction t;
        t.sourceAccountId = source;
        t.destinationAccountId = destination;
        t.sourceAmount = source ? amount : 0;
        t.destinationAmount = destination ? amount : 0;
        t.date = moxel::DayTime{day, 0};
        t.description = description;
        return book.doc->transactions->add(t);
    }
    // The transaction rows the register shows, through every group row.
    int shownTransactions() {
        auto* fake = static_cast<FakeRegister*>(page->Register());
        if (!fake || !fake->rows)
            return -1;
        int count = 0;
        std::function<void(const moxel::Node&)> walk = [&](const moxel::Node& row) {
            for (const auto& child : row.visibleChildren) {
                count += child->kind == moxel::EntryType::kTransaction;
                walk(*child);
            }
        };
        walk(*fake->rows);
        return count;
    }
    // What the main window's Edit menu sends every visible control.
    void sendEditAction(int code) {
        kit::EditActionEvent event(code);
        QCoreApplication::sendEvent(page.get(), &event);
    }
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // The page shown on the book, its texts applied before the book as the main window does.
    bool showPage() {
        page = std::make_unique<TFrameOverview>(nullptr);
        page->resize(1100, 700);
        page->show();
        page->ApplyTexts();
        page->SetDocument(book.doc);
        return QTest::qWaitForWindowExposed(page.get());
    }
    // What the register draws in the row's cell, and its hint.
    static QString drawn(kit::NodeTreeView& view, moxel::Node& row, int tag) {
        const QRect cell(0, 0, 2000, 30);
        kit::TextRecorder recorder(cell.size());
        QPainter painter(&recorder);
        kit::CellPaint paint{painter, row, tag, Qt::AlignRight, cell, cell, false};
        view.hooks().paintCell(paint);
        painter.end();
        QStringList texts;
        for (const auto& text : recorder.texts()) texts << text.text;
        return texts.join(QLatin1Char(' '));
    }

  private slots:
    void initTestCase() { static TFormResources resources; }
    void init() {
        book.open();
        today = moxel::DayTime::today();
        moxel::Account a;
        a.accountName = "Wallet";
        a.currencyId = book.euro;
        wallet = book.doc->accounts->add(a);
        a.accountName = "Bank";
        a.currencyId = book.dollar;
        bank = book.doc->accounts->add(a);
        QVERIFY(wallet && bank);
        QVERIFY(addTransaction(0, wallet, 100, today - 3, "salary"));
        QVERIFY(addTransaction(wallet, 0, 30, today - 2, "bread"));
        QVERIFY(addTransaction(wallet, 0, 5, today + 2, "future rent"));
        book.doc->interval.setDates(moxel::DayTime{today - 5, 0}, moxel::DayTime{today + 5, 0});
        book.doc->storage->clearUndoRedo();
        TFrameOverview::MakeRegister = [](QWidget*) { return std::make_unique<FakeRegister>(); };
        QVERIFY(showPage());
    }
    void cleanup() {
        QVERIFY(kit::Worker::waitForIdle(10000));
        PageBuild::WorkerThreshold = 100'000;
        page.reset();
        TFrameOverview::MakeRegister = nullptr;
        book.close();
    }

    void theRegisterGetsTheOverviewSectionAndTheBalanceColumn() {
        auto* fake = static_cast<FakeRegister*>(page->Register());
        QVERIFY(fake);
        QCOMPARE(fake->section, QString("OverviewFrame"));
        QCOMPARE(fake->extra, std::vector<int>{23012});
    }

    // The user's name, drawn to its label's right edge, keeps a gap before the user's picture.
    void theUsersNameAndPictureStandApart() {
        QVERIFY(!page->LbAccount->text().isEmpty());
        const int gap =
            page->AccountImage->geometry().left() - page->LbAccount->geometry().right() - 1;
        QVERIFY2(gap >= 4, qPrintable(QString::number(gap)));
    }

    void theFiguresAndTheChartFollowTheOverallBalanceOption() {
        QVERIFY(book.user()->showOverallBalance);
        QVERIFY(page->ChartPanel->isVisible());
        // A period of 11 days: 12 points, the first for the day before it.
        QCOMPARE(page->ChartPoints().size(), size_t(12));
        QCOMPARE(page->LbEnd->text().isEmpty(), false);
        page->BtOverallBalance->trigger();  // off
        QVERIFY(!book.user()->showOverallBalance);
        settle();
        QVERIFY(!page->ChartPanel->isVisible());
        QCOMPARE(page->OverallBalance(), 0.0);
        QCOMPARE(page->LoansBalance(), 0.0);
    }

    // EUR 500 is no USD 500: a balance converted without a rate carries a sign, and its hint
    // names the pair, until a rate is known; so do the chart's balance at the period's end and
    // the period's difference.
    void aBalanceConvertedWithoutARateIsMarked() {
        QVERIFY(!page->LbBalanceValue->text().startsWith(QStringLiteral("\u26A0")));
        QVERIFY(addTransaction(0, bank, 500, today - 1, "deposit"));
        page->SelectCurrency(book.euro);
        const double countedAtOne = page->OverallBalance();
        // Nothing before the period: 0 needs no rate.
        QCOMPARE(page->LbStart->text(), QStringLiteral("\u20AC0.00"));
        for (QLabel* figure :
             {page->LbBalanceValue, page->LbTotalValue, page->LbEnd, page->LbDiff}) {
            QVERIFY2(figure->text().startsWith(QStringLiteral("\u26A0")), qPrintable(figure->text()));
            QVERIFY2(figure->toolTip().contains(QStringLiteral("USD \u2192 EUR")),
                     qPrintable(figure->toolTip()));
        }
        book.doc->storage->beginAction(moxel::kActionEdit);
        QVERIFY(book.doc->currencies->setRate(book.dollar, book.euro, 0.9, today));
        page->SelectCurrency(book.euro);
        for (QLabel* figure : {page->LbBalanceValue, page->LbEnd}) {
            QVERIFY2(!figure->text().startsWith(QStringLiteral("\u26A0")),
                     qPrintable(figure->text()));
            QVERIFY(figure->toolTip().isEmpty());
        }
        QCOMPARE(page->OverallBalance(), countedAtOne - 500 * 0.1);
    }

    // The register's day totals, its total and its balance column are converted too: where a
    // conversion had no rate they carry the sign and their hint names the pair, as the panel's
    // figures do. A day or a balance that needed no rate carries none; with a rate, none does.
    void theRegistersConvertedFiguresAreMarkedWithoutARate() {
        QVERIFY(addTransaction(0, bank, 500, today - 1, "deposit"));
        page.reset();
        TFrameOverview::MakeRegister = realRegister;
        QVERIFY(showPage());
        auto* frame = qobject_cast<TFrameTransactions*>(page->Register()->Widget());
        QVERIFY(frame);
        const QString sign = QStringLiteral("\u26A0");
        const QString pair = QStringLiteral("USD \u2192 EUR");
        for (const bool rated : {false, true}) {
            if (rated) {
                book.doc->storage->beginAction(moxel::kActionEdit);
                QVERIFY(book.doc->currencies->setRate(book.dollar, book.euro, 0.9, today - 10));
            }
            page->SelectCurrency(book.euro);
            QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
            // By the row's description or date group day: whether its figure is marked.
            std::map<QString, bool> seen;
            auto look = [&](moxel::Node& row, int tag, const QString& name, bool marked) {
                const QString text = drawn(*frame->TreeView, row, tag);
                const QString hint = frame->TreeView->hooks().hint(row, tag);
                QVERIFY2(text.startsWith(sign) == marked, qPrintable(name + ": " + text));
                QVERIFY2(hint.contains(pair) == marked, qPrintable(name + ": " + hint));
                seen[name] = marked;
            };
            for (const auto& group : frame->RootRow->visibleChildren) {
                if (group->kind == moxel::RowKind::kTotalRow)
                    look(*group, 403, "total", !rated);
                if (group->kind != moxel::RowKind::kDateGroup)
                    continue;
                bool deposit = false;
                for (const auto& row : group->visibleChildren) {
                    const auto& t = static_cast<const moxel::Transaction&>(*row->entry);
                    deposit = deposit || t.description == "deposit";
                    // After the deposit every balance holds dollars.
                    const bool dollars = t.date.days >= today - 1;
                    look(*row, 23012, QString::fromStdString(t.description.str()),
                         dollars && !rated);
                    look(*row, 403, QString::fromStdString(t.description.str()) + " amount", false);
                }
                look(*group, 403, deposit ? "deposit day" : "another day", deposit && !rated);
            }
            QCOMPARE(seen.size(), size_t(11));
        }
    }

    // A register with a running total, as the transactions window of a category shows it: the
    // running total is marked from the first figure it took without a rate on, and each marked
    // figure's hint names only the pairs that went into it.
    void eachMarkNamesOnlyThePairsItsFigureTook() {
        moxel::Account a;
        a.accountName = "Far";
        a.currencyId = book.yen;
        const int64_t far = book.doc->accounts->add(a);
        QVERIFY(far);
        QVERIFY(addTransaction(0, far, 1000, today - 2, "yen in"));  // the day of the bread
        QVERIFY(addTransaction(0, bank, 500, today - 1, "deposit"));
        TFrameTransactions frame;
        frame.AddColumns(QStringLiteral("MarksTest"), {23012, 23007});
        frame.ApplyTexts();
        frame.SetDocument(book.doc);
        auto root = book.doc->transactions->buildViewRows(
            today - 5, today + 5, 0, book.euro, {}, moxel::IncomeAndExpenses::kCombined,
            moxel::Transactions::TransferRows::kWithOthers,
            moxel::Transactions::DescriptionRows::kFlat, moxel::Transactions::Placement::kByDate);
        moxel::RowCells::Fill(
            *root, frame.GetVisibleColumnTags(), book.doc->storage,
            {book.doc->settings, book.doc->currencies, book.doc->accounts, book.doc->categories},
            book.euro);
        Utils::FilterRowsByText(*root, QString(), 0, moxel::Favourites::kAll);
        book.doc->transactions->fillRowCells(root, book.euro);
        frame.SetNodeList(root, book.euro);

        const QString yen = QStringLiteral("JPY \u2192 EUR");
        const QString dollar = QStringLiteral("USD \u2192 EUR");
        struct Case {
            const char* row;  // a transaction's description, or its day's "<description> day"
            int tag;
            bool yen, dollar;  // the pairs the hint names; marked where it names one
        };
        const Case cases[] = {
            {"salary", 23007, false, false},        {"salary", 23012, false, false},
            {"salary day", 403, false, false},      {"yen in", 23007, true, false},
            {"yen in", 23012, true, false},         {"yen in day", 403, true, false},
            {"deposit", 23007, true, true},         {"deposit", 23012, true, true},
            {"deposit day", 403, false, true},      {"future rent", 23007, true, true},
            {"future rent day", 403, false, false},
        };
        std::map<QString, moxel::Node*> rows;
        for (const auto& group : root->visibleChildren)
            for (const auto& row : group->visibleChildren) {
                const auto& t = static_cast<const moxel::Transaction&>(*row->entry);
                rows[QString::fromStdString(t.description.str())] = row.get();
                rows[QString::fromStdString(t.description.str()) + " day"] = group.get();
            }
        for (const Case& c : cases) {
            moxel::Node* row = rows[QString::fromUtf8(c.row)];
            QVERIFY2(row, c.row);
            const QString name = QStringLiteral("%1/%2: ").arg(c.row).arg(c.tag);
            const QString text = drawn(*frame.TreeView, *row, c.tag);
            const QString hint = frame.TreeView->hooks().hint(*row, c.tag);
            QVERIFY2(text.startsWith(QStringLiteral("\u26A0")) == (c.yen || c.dollar),
                     qPrintable(name + text));
            QVERIFY2(hint.contains(yen) == c.yen, qPrintable(name + hint));
            QVERIFY2(hint.contains(dollar) == c.dollar, qPrintable(name + hint));
        }
    }

    void futureTransactionsStopAtTodayWhenOff() {
        QCOMPARE(shownTransactions(), 3);
        page->BtFutureTransactions->trigger();  // off
        settle();
        QVERIFY(!book.user()->showFutureTransactions);
        QCOMPARE(shownTransactions(), 2);
        // The chart still runs to the end of the period.
        QCOMPARE(page->ChartPoints().size(), size_t(12));
    }

    void theDifferenceShowsItsSignAndColour() {
        struct Case {
            double difference;
            const char* text;
            bool negative;
        };
        const Case cases[] = {{5, "+5", false}, {0, "0", false}, {-5, "-5", true}};
        for (const Case& c : cases) {
            QCOMPARE(TFrameOverview::DifferenceText(c.difference, QString::number(c.difference)),
                     QString(c.text));
            QCOMPARE(TFrameOverview::DifferenceIsNegative(c.difference), c.negative);
        }
        // The period gained 65: start 0, end 65 (the rent lies in the future but in
        // the period).
        QVERIFY(page->LbDiff->text().startsWith("+"));
        QCOMPARE(page->LbDiff->palette().color(QPalette::WindowText),
                 kit::toQColor(Utils::PositiveColor(), page->palette()));
    }

    void anotherCurrencyRebuildsThePage() {
        QCOMPARE(page->CurrencyId(), book.euro);
        QVERIFY(page->LbBalanceValue->text().contains("€"));
        auto& tree = *page->Currencies()->TreeView;
        tree.setFocusedRow(tree.nodes().row(tree.nodes().indexOfId(book.dollar)));
        QTRY_COMPARE(page->CurrencyId(), book.dollar);
        QVERIFY(page->LbBalanceValue->text().contains("$"));
        QVERIFY(page->LbEnd->text().contains("$"));
    }

    void theSearchNarrowsTheRows() {
        QCOMPARE(shownTransactions(), 3);
        page->EdSearch->setText("bread");
        QCOMPARE(shownTransactions(), 1);
        QVERIFY(page->EdSearch->rightButtonVisible());
        page->EdSearchRightButtonClick();
        QCOMPARE(shownTransactions(), 3);
        QVERIFY(!page->EdSearch->rightButtonVisible());
    }

    void editActionsOneAndFive() {
        int opened = 0;
        TFrameOverview::AddTransaction = [&](QWidget*, const std::shared_ptr<TDocument>&) {
            ++opened;
        };
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        sendEditAction(EditAction::Add);
        QCOMPARE(opened, 1);
        sendEditAction(EditAction::Copy);  // nothing here
        QCOMPARE(opened, 1);
        sendEditAction(EditAction::Search);
        QTRY_VERIFY(page->EdSearch->hasFocus());
        TFrameOverview::AddTransaction = nullptr;
    }

    // On a large book the page is built on a worker, busy meanwhile, and then shows what a build
    // on the window's thread shows; rows that come while the register is edited wait for the
    // edit's end.
    void aLargeBookBuildsThePageOnAWorker() {
        PageBuild::WorkerThreshold = 0;
        auto* fake = static_cast<FakeRegister*>(page->Register());
        const double balance = page->OverallBalance();
        QVERIFY(addTransaction(wallet, 0, 7, today - 1, "milk"));
        page->SelectCurrency(book.euro);
        QCOMPARE(page->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(shownTransactions(), 3);  // not yet
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTransactions(), 4);
        QCOMPARE(page->OverallBalance(), balance - 7);

        fake->editing = true;
        QVERIFY(addTransaction(wallet, 0, 2, today - 1, "eggs"));
        page->SelectCurrency(book.euro);
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTransactions(), 4);  // held while the edit is open
        fake->editing = false;
        fake->OnEditEnded();
        QCOMPARE(shownTransactions(), 5);
        QCOMPARE(page->OverallBalance(), balance - 9);
    }

    // On a large book a keystroke in the search box leaves the rows shown as they are (the window
    // thread neither filters nor totals a long list) and the page shows, once its worker is done,
    // what a plain filter of the period's rows gives; a change made while that runs ends with the
    // new data under the same search.
    void aLargeBookSearchesOnAWorker() {
        PageBuild::WorkerThreshold = 0;
        QVERIFY(addTransaction(wallet, 0, 4, today - 1, "Bread rolls"));
        QVERIFY(addTransaction(wallet, 0, 6, today - 1, "milk"));
        page->SelectCurrency(book.euro);
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTransactions(), 5);
        auto* fake = static_cast<FakeRegister*>(page->Register());
        const moxel::Node* shown = fake->rows.get();
        const size_t visible = shown->visibleChildren.size();

        page->EdSearch->setText("BREAD");
        QCOMPARE(fake->rows.get(), shown);
        QCOMPARE(shown->visibleChildren.size(), visible);
        QCOMPARE(page->cursor().shape(), Qt::BusyCursor);
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTransactions(), 2);  // "bread" and "Bread rolls"
        // The same as a plain filter of the book: the transactions with "bread" in a text.
        std::set<int64_t> found, expected;
        std::function<void(const moxel::Node&)> collect = [&](const moxel::Node& row) {
            for (const auto& child : row.visibleChildren) {
                if (child->kind == moxel::EntryType::kTransaction)
                    found.insert(child->id);
                collect(*child);
            }
        };
        collect(*fake->rows);
        for (const auto& t : book.doc->storage->listAllEntries(moxel::EntryType::kTransaction)) {
            const auto* transaction = static_cast<const moxel::Transaction*>(t.get());
            if (QString::fromStdString(transaction->description.str()).contains("bread",
                                                                          Qt::CaseInsensitive))
                expected.insert(t->id());
        }
        QCOMPARE(found, expected);

        page->EdSearch->setText("bread");
        QVERIFY(addTransaction(wallet, 0, 1, today - 1, "bread crumbs"));
        page->SelectCurrency(book.euro);  // what the change's notice asks for
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTransactions(), 3);
        page->EdSearchRightButtonClick();
        QTRY_VERIFY(page->cursor().shape() != Qt::BusyCursor);
        QCOMPARE(shownTransactions(), 6);
    }

    // A change announced while the page lives and delivered after it ended, and one after: both
    // reach the subscriber listed after the page, and no part of the page is left to hear them
    // (a call into the gone page is what the sanitizers' run of this test sees).
    void aPageThatIsGoneHearsNothing() {
        NotificationProbe probe;
        TNotificationCenter::Instance().Subscribe(NotificationId::DataChanged, &probe,
                                                  &NotificationProbe::Heard);
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        page.reset();
        settle();
        QCOMPARE(probe.heard, 1);
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
        settle();
        QCOMPARE(probe.heard, 2);
        for (QWidget* widget : QApplication::allWidgets())
            QVERIFY(!qobject_cast<TFrameOverview*>(widget));
    }
};

QTEST_MAIN(OverviewFrameTest)
#include "OverviewFrameTest.moc"
