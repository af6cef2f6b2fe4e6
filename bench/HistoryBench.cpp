// The action log and the user picker on a large generated book, each step beside its target:
//   the log of one year built and its first screen painted: by date, by user, flat  target 300 ms
//   a filter switched (entry type, action) and the screen painted again             target 300 ms
//   one entry's 1,000 versions built and painted                                    target 300 ms
//   the user picker's matches for a typed letter among 2,000 users                  target  50 ms
//   history_bench [versions=1000000] [users=2000] [repeats=5]
// The versions are transactions written by the users, their stamps spread over three years; one
// account gets 1,000 edits of its own. Each figure is the median of the repeats.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "AppSettings.h"
#include "BookGenerator.h"
#include "Document.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "base/DayTime.h"
#include "book/Users.h"
#include "kit/ButtonedEdit.h"
#include "kit/DrawnMenu.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Transaction.h"
#include "ui/common/ResourcesForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/treeview/TimeIntervalFrame.h"
#include "ui/users/UserSearchController.h"

namespace {

double milliseconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Sorts the timings and takes the middle one, so a single slow run does not move the figure. Five
// repeats give index 2, the third smallest; four also give index 2, the higher of the two middle
// ones. `repeats` must be at least 1, or there is no element to read.
double medianMs(int repeats, const std::function<void()>& f) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) times.push_back(milliseconds(f));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The ratio is measured over target, so 150 ms against 300 prints 0.50 and anything above 1 misses
// the target. Flushing brings each line out as its step ends, even into a pipe.
void report(const char* step, double ms, double target) {
    std::printf("  %-56s %8.1f ms   %.2f of the %g ms target\n", step, ms, ms / target, target);
    std::fflush(stdout);
}

// Rendering into an image draws the widget at once, inside the timed call, instead of leaving the
// painting to a later turn of the event loop.
void paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    widget.render(&image);
}

constexpr int64_t kNsPerDay = 86'400'000'000'000;

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the QApplication is constructed, because the platform plugin is chosen
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    AppSettings::ReleaseIniFile();
    TFormResources resources;
    kit::setTestMode(true);
    moxel::User::useFastPasswordHashing(true);

    // Text that is no number reads as 0 and is raised to the minimum. At least 1,000 versions are
    // needed because the account edits take that many; at exactly 1,000 no transactions are added.
    const int64_t versions = argc > 1 ? std::max(1000LL, std::atoll(argv[1])) : 1'000'000;
    const int userCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    auto doc = std::make_shared<TDocument>();
    {
        QFile none(home.filePath("none.txt"));  // a template that is no database: the defaults
        if (!none.open(QIODevice::WriteOnly) || none.write("no database") <= 0)
            return 1;
    }
    if (doc->New(home.filePath("none.txt")) != moxel::DbResult::Ok) {
        std::fprintf(stderr, "no new book\n");
        return 1;
    }
    doc->setCurrentUser(moxel::FixedId::kAdministrator);
    moxel::BookSpec shape;
    // The generator supplies only accounts and categories; the transactions are written below,
    // where each gets its own user and stamp.
    shape.transactions = 0;
    shape.accounts = 50;
    shape.categories = 100;
    moxel::generateBook(*doc, shape);

    // The writers: 2,000 users with names a picker has to tell apart.
    static const char* const kFirst[] = {"Anna", "Dan",  "Joanne", "Ivan", "Maria", "Peter",
                                         "Olga", "Hans", "Lena",   "Tom",  "Sara",  "Nik"};
    static const char* const kLast[] = {"Anders", "Berg", "Clark", "Novak", "Lund", "Ahn", "Marsh"};
    // A fixed seed gives the same sequence of random numbers in every run, so figures from two
    // runs compare like with like.
    std::mt19937_64 random(7);
    std::vector<moxel::Storage::UserPtr> writers;
    constexpr moxel::AccessRow kAll{1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < userCount; ++i) {
        moxel::User user;
        // The last name moves on once per full round of first names: i = 30 gives 30 % 12 = 6 and
        // 30 / 12 = 2, so "Olga Clark 31". The 84 pairs repeat, and the number at the end keeps
        // each name unique.
        user.userName = std::string(kFirst[i % std::size(kFirst)]) + ' ' +
                        kLast[(i / std::size(kFirst)) % std::size(kLast)] + ' ' +
                        std::to_string(i + 1);
        user.setAccess({{moxel::Permission::kAll, kAll}});
        const int64_t id = doc->users->add(user);
        writers.push_back(doc->storage->getEntry(moxel::EntryType::kUser, id));
    }

    // The versions: transactions added by the users over the last three years, oldest first.
    moxel::Storage& store = *doc->storage;
    store.setReadOnly(true);  // a loaded book: no pending changes
    const std::vector<int64_t> accounts = [&] {
        std::vector<int64_t> ids;
        for (const auto& a : doc->accounts->list()) ids.push_back(a->id());
        return ids;
    }();
    const int32_t today = moxel::DayTime::today();
    // Widened to 64 bits before multiplying: three years are about 9.5e16 ns, far beyond 32 bits.
    const int64_t firstStamp = int64_t{today - 3 * 365} * kNsPerDay;
    const int64_t span = int64_t{3 * 365} * kNsPerDay;
    const int64_t added = versions - 1000;
    const double generated = milliseconds([&] {
        for (int64_t i = 0; i < added; ++i) {
            moxel::Transaction t;
            // Multiplying before dividing spreads the days evenly from 0 to 1094. With 999,000
            // transactions, i = 499,500 gives day 547 of the span.
            t.date = moxel::DayTime(today - 3 * 365 + static_cast<int32_t>(i * 3 * 365 / added), 0);
            t.description = "Payment " + std::to_string(random() % 5000);
            t.sourceAccountId = accounts[random() % accounts.size()];
            t.sourceAmount = t.destinationAmount = double(random() % 100000) / 100.0;
            // The stamps rise with i, about 94.7 s apart at the default size. Here the division
            // comes first, since i * span would overflow 64 bits; rounding down keeps the last
            // stamp inside the span.
            store.addEntryAs(t, writers[random() % writers.size()], 0,
                             firstStamp + i * (span / added), moxel::Storage::Rights::kForced);
        }
    });
    store.setReadOnly(false);
    // One account changed 1,000 times.
    moxel::Account busy = doc->accounts->GetAccount(accounts.front());
    // Each round changes the name, so no update repeats the one before it, and the writers take
    // turns as the user who made it.
    for (int i = 0; i < 1000; ++i) {
        busy.accountName = "Account 1, change " + std::to_string(i + 1);
        store.updateEntryAs(busy, writers[static_cast<size_t>(i) % writers.size()],
                            moxel::Storage::Rights::kForced);
    }
    store.clearUndoRedo();
    std::printf("book: %lld stored versions (%lld transactions, 1,000 edits of one account), "
                "%d users; generated in %.0f ms\n",
                static_cast<long long>(added + 1000), static_cast<long long>(added), userCount,
                generated);

    // The whole log over the last year.
    doc->interval.setDays(today - 365, today);
    // The handler has to be in place before Execute below, which opens the dialog it receives. It
    // captures locals by reference, so it must run while they are alive.
    kit::setNextModalHandler([&](QDialog& dialog) {
        // The cast holds only because the next modal dialog to open is the action log.
        auto& log = static_cast<TFormActionLog&>(dialog);
        log.resize(1100, 700);
        log.show();
        // Handles the pending show and layout events now, so that the first timed step does not
        // pay for them.
        QCoreApplication::processEvents();
        struct Grouping {
            const char* step;
            QAction* item;
        };
        // The flat view comes last on purpose: the row count printed after the loop reads whatever
        // grouping is then showing.
        for (const Grouping& g :
             {Grouping{"one year by date: rows built, first screen painted", log.BtDate},
              Grouping{"one year by user: rows built, first screen painted", log.BtUserAccounts},
              Grouping{"one year flat: rows built, first screen painted", log.BtNone}})
            report(g.step, medianMs(repeats, [&] {
                       g.item->trigger();
                       paint(log);
                   }),
                   300);
        std::printf("  (%d rows in the flat year)\n", log.TreeView->model()->rowCount());
        // Where the time goes: the model's query alone, without the window.
        report("  of which the query of the flat year alone", medianMs(repeats, [&] {
                   doc->users->actionLog(today - 365, today, 0, 0, -1,
                                         moxel::Storage::Revoked::kIncluded, 0, 0);
               }),
               300);
        // These are looked up by object name, and findChild returns null when no child matches, so
        // renaming an action in the dialog means renaming it here.
        QAction* account = log.findChild<QAction*>("BtEntryTypeAccount");
        QAction* allTypes = log.findChild<QAction*>("BtEntryTypeAll");
        QAction* edits = log.findChild<QAction*>("BtActionEdit");
        QAction* allActions = log.findChild<QAction*>("BtActionAll");
        int flip = 0;
        // Alternating makes every trigger a real change of filter. Five repeats run accounts, all,
        // accounts, all, accounts.
        report("filter switched: entry type (accounts / all), painted",
               medianMs(repeats, [&] {
                   (++flip % 2 ? account : allTypes)->trigger();
                   paint(log);
               }),
               300);
        // An odd number of repeats ends on accounts, so the type filter is put back before the
        // action filter is timed alone.
        allTypes->trigger();
        flip = 0;
        report("filter switched: action (edits / all), painted", medianMs(repeats, [&] {
                   (++flip % 2 ? edits : allActions)->trigger();
                   paint(log);
               }),
               300);
        allActions->trigger();
        return int(QDialog::Rejected);
    });
    {
        TFormActionLog log(nullptr);
        log.Execute(doc, 0, 0, {});
    }

    // One entry's own history.
    kit::setNextModalHandler([&](QDialog& dialog) {
        auto& log = static_cast<TFormActionLog&>(dialog);
        log.resize(1100, 700);
        log.show();
        report("one entry's 1,000 versions: built, painted", medianMs(repeats, [&] {
                   log.Reload();
                   paint(log);
               }),
               300);
        std::printf("  (%d rows)\n", log.TreeView->model()->rowCount());
        return int(QDialog::Rejected);
    });
    {
        TFormActionLog log(nullptr);
        // Passing the account's id and name, where the first run passed 0 and nothing, narrows the
        // log to the account edited above.
        log.Execute(doc, 0, accounts.front(), "Account 1");
    }

    // The user picker: the users load once on a worker; then each typed letter lists matches.
    kit::ButtonedEdit edit;
    edit.resize(300, 24);
    edit.show();
    TUserSearchController picker(&edit, nullptr, doc, 0);
    // This first letter is not timed, which keeps the loading of the users out of the figures
    // below.
    QTest::keyClick(&edit, 'a');
    // Runs the event loop until the list shows or the rounds run out. It does not say which, so
    // the caller checks visibility afterwards.
    const auto waitShown = [&] {
        for (int i = 0; i < 100000 && !picker.listMenu().isVisible(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
    };
    waitShown();
    if (!picker.listMenu().isVisible()) {
        std::fprintf(stderr, "the picker listed nothing\n");
        return 1;
    }
    static const char kLetters[] = "aeinorst";
    int letter = 0;
    report("user picker: matches for a typed letter (2,000 users)", medianMs(repeats, [&] {
               // The old list must be closed first, or the wait would end at once on it. Clearing
               // the text makes each search one letter, not a growing word.
               picker.listMenu().close();
               edit.clear();
               QTest::keyClick(&edit, kLetters[letter++ % 8]);
               waitShown();
           }),
           50);
    picker.listMenu().close();
    // Worker jobs are waited for here, while the picker, the document and the application still
    // exist; returning destroys them.
    kit::Worker::waitForIdle(10000);
    return 0;
}
