/*
 * Exercises the notification center through its singleton: subscribers and widgets append short
 * strings to one shared journal, and most tests compare the whole journal with the order they
 * expect. SendEvent only queues, so a test posts first and then lets QTRY_COMPARE run the event
 * loop until the deliveries have come in. BroadcastToControls has reached the widgets by the time
 * it returns, so its tests compare at once with QCOMPARE. The center and the journal both outlive
 * a single test, which is why init() empties them each time.
 */
#include <QDialog>
#include <QTest>
#include <QWidget>
#include <thread>
#include <vector>

#include "kit/TNotificationCenter.h"

namespace {

QStringList journal;  // what the subscribers saw, in order; main thread only

class Subscriber : public QObject {
  public:
    explicit Subscriber(QString name) : name(std::move(name)) {}
    void changed() { journal << name + ":1"; }
    void restyled() { journal << name + ":2"; }
    void reload() { journal << name + ":keyed"; }
    QString name;
    std::function<void()> also;  // run after the entry is written
    // The entry is written before the hook runs, so a hook that reads the journal finds its own
    // delivery already counted.
    void changedThenAlso() {
        changed();
        if (also)
            also();
    }
};

// Records the edit actions a widget receives.
class Control : public QWidget {
  public:
    Control(QWidget* parent, QString name) : QWidget(parent) { setObjectName(name); }
    bool event(QEvent* e) override {
        // The cast below is valid only after this check. Other events must still reach QWidget, or
        // showing, hiding and layout would stop working for these controls.
        if (e->type() != kit::EditActionEvent::type())
            return QWidget::event(e);
        journal << objectName() + ":" +
                       QString::number(static_cast<kit::EditActionEvent*>(e)->code);
        return true;
    }
};

}  // namespace

class NotificationCenterTest : public QObject {
    Q_OBJECT

    TNotificationCenter& centre = TNotificationCenter::Instance();

  private slots:
    void init() {
        kit::NotificationCenter::instance().reset();
        journal.clear();
    }

    // Posting 2 before 1 puts "a:2" first; the subscribers of 1 then follow in the order they
    // subscribed, a before b. The test subscribes by enumerator and posts by number, so it also
    // holds DataChanged to 1 and AppearanceChanged to 2.
    void deliveriesAreQueuedAndInPostOrder() {
        Subscriber a("a"), b("b");
        centre.Subscribe(NotificationId::DataChanged, &a, &Subscriber::changed);
        centre.Subscribe(NotificationId::AppearanceChanged, &a, &Subscriber::restyled);
        centre.Subscribe(NotificationId::DataChanged, &b, &Subscriber::changed);
        centre.SendEvent(2);
        centre.SendEvent(1);
        centre.SendEvent(7);         // nobody listens
        QVERIFY(journal.isEmpty());  // nothing runs inside the post
        QTRY_COMPARE(journal, QStringList({"a:2", "a:1", "b:1"}));
    }

    // If the inner post were delivered on the spot, the journal would read a:1, a:1, posted,
    // posted. Queued, it runs only after the first handler has returned.
    void aPostFromAHandlerRunsAfterIt() {
        Subscriber a("a");
        a.also = [this] {
            // True only during the first delivery; without this condition each delivery would post
            // another and the chain would never end.
            if (journal.size() == 1)
                centre.SendEvent(1);
            journal << "posted";
        };
        centre.Subscribe(1, &a, &Subscriber::changedThenAlso);
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"a:1", "posted", "a:1", "posted"}));
    }

    // An entry is identified by id, object and method together. Repeating a's first subscription
    // moves it behind b and does not double it, so "a:1" appears once.
    void subscribingAgainMovesTheEntryToTheEnd() {
        Subscriber a("a"), b("b");
        centre.Subscribe(1, &a, &Subscriber::changed);
        centre.Subscribe(1, &b, &Subscriber::changed);
        centre.Subscribe(1, &a, &Subscriber::changed);
        centre.Subscribe(1, &a, &Subscriber::restyled);  // another method: an entry of its own
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"b:1", "a:1", "a:2"}));
    }

    // The "a:1" expected at the end comes from the post of 2, because changed() writes ":1"
    // whatever id called it. It shows that a's entry under the other id survived the removal.
    void unsubscribeRemovesOnlyThatEntry() {
        Subscriber a("a"), b("b");
        centre.Subscribe(1, &a, &Subscriber::changed);
        centre.Subscribe(2, &a, &Subscriber::changed);
        centre.Subscribe(1, &b, &Subscriber::changed);
        centre.Unsubscribe(1, &a, &Subscriber::changed);
        centre.Unsubscribe(1, &a, &Subscriber::restyled);  // never subscribed: nothing happens
        centre.SendEvent(1);
        centre.SendEvent(2);
        QTRY_COMPARE(journal, QStringList({"b:1", "a:1"}));
    }

    // While a keyed handler is set for an id, the plain subscribers of that id are passed over but
    // stay subscribed. That is why "list:1" comes back as soon as the handler is cleared, with no
    // new Subscribe.
    void aKeyedHandlerTakesOverItsIdOnly() {
        Subscriber list("list"), dialog("dialog");
        centre.Subscribe(1, &list, &Subscriber::changed);
        centre.Subscribe(2, &list, &Subscriber::restyled);
        centre.SetHandler(2, &dialog, nullptr);  // clearing what is not set changes nothing
        centre.SetHandler(1, &dialog, &Subscriber::reload);
        centre.SendEvent(1);
        centre.SendEvent(2);
        QTRY_COMPARE(journal, QStringList({"dialog:keyed", "list:2"}));
        centre.SetHandler(1, &dialog, nullptr);
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"dialog:keyed", "list:2", "list:1"}));
    }

    // Keyed handlers of one id stack up: the one set last receives the event, and clearing it
    // uncovers the one beneath. Plain subscribers get their turn only when none is left.
    void aWindowOpenedOverAnotherGivesItsIdBack() {
        Subscriber list("list"), outer("outer"), inner("inner");
        centre.Subscribe(1, &list, &Subscriber::changed);
        centre.SetHandler(1, &outer, &Subscriber::reload);
        centre.SetHandler(1, &inner, &Subscriber::reload);
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"inner:keyed"}));
        // The inner window closes: the outer one, still open, follows the changes again.
        centre.SetHandler(1, &inner, nullptr);
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"inner:keyed", "outer:keyed"}));
        {
            // Set on top of outer and destroyed at the closing brace without being cleared. With
            // outer cleared afterwards as well, nothing may remain above list.
            Subscriber gone("gone");
            centre.SetHandler(1, &gone, &Subscriber::reload);
        }  // a window that ends without clearing gives the id back too
        centre.SetHandler(1, &outer, nullptr);
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"inner:keyed", "outer:keyed", "list:1"}));
    }

    // The receiver is chosen when the event is delivered, not when it is posted, so a handler set
    // during the post but cleared before the event loop runs gets nothing.
    void aKeyedHandlerIsLookedUpAtDelivery() {
        Subscriber list("list"), dialog("dialog");
        centre.Subscribe(1, &list, &Subscriber::changed);
        centre.SetHandler(1, &dialog, &Subscriber::reload);
        centre.SendEvent(1);
        centre.SetHandler(1, &dialog, nullptr);  // the modal loop ended before the delivery
        QTRY_COMPARE(journal, QStringList({"list:1"}));
    }

    // Owners end at two different moments here: gone and dialog between post and delivery, later
    // in the middle of the walk. With dialog dead, id 2 falls back to its plain subscriber, which
    // gives "a:2".
    void ownersThatEndedAreSkipped() {
        Subscriber a("a");
        auto* gone = new Subscriber("gone");
        auto* later = new Subscriber("later");
        auto* dialog = new Subscriber("dialog");
        centre.Subscribe(1, gone, &Subscriber::changed);
        centre.Subscribe(1, &a, &Subscriber::changedThenAlso);
        centre.Subscribe(1, later, &Subscriber::changed);
        centre.SetHandler(2, dialog, &Subscriber::reload);
        centre.Subscribe(2, &a, &Subscriber::restyled);
        a.also = [&later] {
            // Exchanging the pointer for null leaves no stale pointer behind, so running the hook
            // again would delete nothing.
            delete std::exchange(later, nullptr);
        };  // one the walk has not reached
        centre.SendEvent(1);
        centre.SendEvent(2);
        delete gone;  // after the post, before the delivery
        delete dialog;
        QTRY_COMPARE(journal, QStringList({"a:1", "a:2"}));
    }

    // The first post walks a copy holding a and b, so c is not called although it was added
    // meanwhile. The hook leaves the list as b, c, a, and the second post shows exactly that
    // order.
    void handlersMayChangeSubscriptionsDuringADelivery() {
        Subscriber a("a"), b("b"), c("c");
        centre.Subscribe(1, &a, &Subscriber::changedThenAlso);
        centre.Subscribe(1, &b, &Subscriber::changed);
        a.also = [&] {
            centre.Unsubscribe(1, &a, &Subscriber::changedThenAlso);
            centre.Subscribe(1, &c, &Subscriber::changed);
            centre.Subscribe(1, &a, &Subscriber::changedThenAlso);
        };
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"a:1", "b:1"}));  // the walk keeps its copy
        // Without this the second delivery would rearrange the subscriptions again.
        a.also = nullptr;
        centre.SendEvent(1);
        QTRY_COMPARE(journal, QStringList({"a:1", "b:1", "b:1", "c:1", "a:1"}));
    }

    void postsFromOtherThreadsArriveOnTheMainThreadInOrder() {
        Subscriber a("a"), b("b");
        // Plain variables are enough because the hook is expected to run on the main thread, the
        // same one that reads them below.
        int seen = 0;
        bool onMainThread = true;
        a.also = [&] {
            ++seen;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        };
        centre.Subscribe(1, &a, &Subscriber::changedThenAlso);
        centre.Subscribe(2, &b, &Subscriber::restyled);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([this] {
                for (int i = 0; i < 50; ++i) centre.SendEvent(1);
            });
        std::thread([this] {
            centre.SendEvent(1);
            centre.SendEvent(2);  // after the 1 of the same thread
        }).join();
        for (auto& thread : threads) thread.join();
        // Four threads post 50 times each and the fifth posts once: 4 * 50 + 1 = 201.
        QTRY_COMPARE(seen, 201);
        QVERIFY(onMainThread);
        // Posts of different threads may interleave freely, so the exact place of "b:2" is
        // unknown. The 1 that its own thread posted earlier must precede it, hence an index of at
        // least 1.
        QVERIFY(journal.indexOf("b:2") >= 1);
        QCOMPARE(journal.count("b:2"), 1);
    }

    // A widget hidden explicitly is left out together with everything inside it, while one that is
    // merely not on screen yet still counts. Parents come before their children, and siblings in
    // the order they were created.
    void editActionsReachTheWidgetsNotHidden() {
        QWidget window;  // never shown: its widgets are invisible yet not hidden
        auto* panel = new Control(&window, "panel");
        new Control(panel, "edit");
        (new Control(panel, "hiddenEdit"))->hide();
        auto* hiddenPanel = new Control(&window, "hiddenPanel");
        new Control(hiddenPanel, "inHiddenPanel");
        hiddenPanel->hide();
        new Control(&window, "tree");
        // A child of window in the object tree, yet the broadcast must stop at it: inDialog stays
        // out of the journal even though the dialog is shown.
        auto* dialog = new QDialog(&window);  // a window of its own
        new Control(dialog, "inDialog");
        dialog->show();

        TNotificationCenter::BroadcastToControls(&window, EditAction::Delete);
        QCOMPARE(journal, QStringList({"panel:4", "edit:4", "tree:4"}));
        journal.clear();
        window.show();
        // The broadcast goes to the descendants only; panel, the starting point, gets no entry
        // itself.
        TNotificationCenter::BroadcastToControls(panel, EditAction::Search);
        QCOMPARE(journal, QStringList({"edit:5"}));
        TNotificationCenter::BroadcastToControls(nullptr, EditAction::Add);
    }

    // The filter on first runs before first's own event(), so doomed and its child are gone before
    // the broadcast gets to them. It must skip both and still go on to last.
    void aWidgetEndedByTheBroadcastIsLeftAlone() {
        QWidget window;
        auto* first = new Control(&window, "first");
        auto* doomed = new Control(&window, "doomed");
        new Control(doomed, "insideDoomed");
        new Control(&window, "last");
        struct Closer : QObject {
            QWidget* target;
            bool eventFilter(QObject*, QEvent* e) override {
                // target is not reset after the delete, so this relies on the filter sitting on
                // one widget that receives a single edit action.
                if (e->type() == kit::EditActionEvent::type())
                    delete target;
                // Returning false lets the event continue to first, which then writes "first:3".
                return false;
            }
        } closer;
        closer.target = doomed;
        first->installEventFilter(&closer);
        TNotificationCenter::BroadcastToControls(&window, EditAction::Edit);
        QCOMPARE(journal, QStringList({"first:3", "last:3"}));
    }
};

QTEST_MAIN(NotificationCenterTest)
#include "NotificationCenterTest.moc"
