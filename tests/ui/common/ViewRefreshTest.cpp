// How a view follows the book: one refresh per burst of changes, none while hidden until it is
// shown, none during an in-place edit until it ends; and a stamp that calls a view stale only
// when something it shows moved on.

#include <QTest>
#include <QWidget>

#include "../NewBook.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "kit/NotificationCenter.h"
#include "kit/TNotificationCenter.h"
#include "plans/Budget.h"
#include "plans/Budgets.h"
#include "services/TempHome.h"
#include "ui/common/ViewRefresh.h"
#include "ui/common/ViewStamp.h"

class ViewRefreshTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::shared_ptr<TDocument> doc;

    void post(int times) {
        for (int i = 0; i < times; ++i)
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }

  private slots:
    void init() {
        kit::NotificationCenter::instance().reset();
        home = std::make_unique<TempHome>();
        doc = newBook(qEnvironmentVariable("HOME"));
        QVERIFY(doc);
    }
    void cleanup() {
        doc.reset();
        home.reset();
    }

    void aBurstOfChangesRefreshesOnce() {
        QWidget page;
        int refreshes = 0;
        auto* refresh = new TViewRefresh(&page, [&] { ++refreshes; });
        refresh->Subscribe();
        page.show();
        post(10000);
        QTRY_COMPARE(refreshes, 1);
        QCoreApplication::processEvents();
        QCOMPARE(refreshes, 1);
        post(1);
        QTRY_COMPARE(refreshes, 2);
    }

    void aHiddenPageRefreshesOnceShown() {
        QWidget page;
        int refreshes = 0;
        auto* refresh = new TViewRefresh(&page, [&] { ++refreshes; });
        refresh->Subscribe();
        post(3);
        QTest::qWait(20);
        QCOMPARE(refreshes, 0);
        QVERIFY(refresh->Due());
        page.show();
        QTRY_COMPARE(refreshes, 1);
        QVERIFY(!refresh->Due());
        // Shown again with nothing new: no refresh.
        page.hide();
        page.show();
        QTest::qWait(20);
        QCOMPARE(refreshes, 1);
    }

    void aBusyViewWaitsAndThenRefreshes() {
        QWidget page;
        int refreshes = 0;
        bool busy = true;
        auto* refresh = new TViewRefresh(&page, [&] { ++refreshes; });
        refresh->WaitWhile([&] { return busy; });
        refresh->Subscribe();
        page.show();
        post(1);
        QTest::qWait(20);
        QCOMPARE(refreshes, 0);
        busy = false;
        post(1);
        QTRY_COMPARE(refreshes, 1);
    }

    // A window open over a page follows every change, and so does the page behind it: a rate
    // typed in the window shows in the balances beside it at once, not only once it closes.
    void anOpenWindowAndThePageBehindItBothFollow() {
        QWidget page, window;
        int pageRefreshes = 0, windowRefreshes = 0;
        auto* behind = new TViewRefresh(&page, [&] { ++pageRefreshes; });
        behind->Subscribe();
        page.show();
        auto* open = new TViewRefresh(&window, [&] { ++windowRefreshes; });
        open->TakeOver();  // refreshes though the desktop does not show it
        post(5);
        QTRY_COMPARE(windowRefreshes, 1);
        QTRY_COMPARE(pageRefreshes, 1);
        open->GiveBack();
        post(1);
        QTRY_COMPARE(pageRefreshes, 2);
        // Closed, the window hears nothing more.
        QCOMPARE(windowRefreshes, 1);
    }

    void aStampIsStaleOnlyWhenWhatItShowsMoved() {
        TViewStamp stamp({moxel::EntryType::kBudget});
        const auto inputs = [&] { return TViewStamp::CommonInputs(*doc); };
        QVERIFY(stamp.Stale(doc.get(), inputs()));  // never built
        stamp.Building(doc.get(), inputs());
        QVERIFY(!stamp.Stale(doc.get(), inputs()));
        struct Case {
            const char* change;
            std::function<void()> make;
            bool stale;
        };
        const std::vector<Case> cases = {
            {"a budget, which the view does not show",
             [&] {
                 moxel::Budget budget;
                 budget.title = "Food";
                 doc->budgets->addBudget(budget);
             },
             false},
            {"an account",
             [&] {
                 moxel::Account account;
                 account.accountName = "Cash";
                 account.currencyId = doc->currencies->defaultCurrency();
                 doc->accounts->add(account);
             },
             true},
            {"the period", [&] { doc->interval.next(); }, true},
            {"a refusal shown in place", [&] { doc->MarkViewsStale(); }, true},
        };
        for (const Case& c : cases) {
            c.make();
            QVERIFY2(stamp.Stale(doc.get(), inputs()) == c.stale, c.change);
            stamp.Building(doc.get(), inputs());
        }
        std::vector<int64_t> withFilter = inputs();
        TViewStamp::Append(withFilter, {moxel::FilterItem(7, moxel::FilterKind::kAccount)});
        QVERIFY(stamp.Stale(doc.get(), withFilter));
        QVERIFY(stamp.Stale(nullptr, inputs()));  // another document
        stamp.Forget();
        QVERIFY(stamp.Stale(doc.get(), inputs()));
    }
};

QTEST_MAIN(ViewRefreshTest)
#include "ViewRefreshTest.moc"
