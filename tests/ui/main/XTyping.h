#pragma once

// Whole sessions typed into the program's main window through a real X server with a window
// manager (UnderX.sh runs them): keys go through the server (xdotool), each to the window that
// has the keyboard when it arrives, while the program takes them and runs its dialogs, as for a
// person. Then the saved book is read back through the model in the words a person typed.
// What TreasurersMonthTest and TypingCheckTest share.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QWindow>
#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include <xcb/xcb.h>

#include "accounts/Accounts.h"
#include "accounts/Categories.h"
#include "kit/NativeWindows.h"
#include "kit/TestMode.h"
#include "kit/Worker.h"
#include "services/Document.h"
#include "transactions/Splits.h"
#include "transactions/TemplateTransaction.h"
#include "transactions/Transactions.h"

namespace xtyping {

// What a transaction or a scheduled transaction of the book says, in the words a person typed.
struct Stored {
    QString description, account, target, amount, date, category, payee, tags, split, schedule;

    auto fields() const {
        return std::tie(date, description, account, target, amount, category, payee, tags, split,
                        schedule);
    }
    static constexpr int kFields = 10;
    bool operator==(const Stored& o) const { return fields() == o.fields(); }
    bool operator<(const Stored& o) const { return fields() < o.fields(); }
    QString text() const {
        QStringList parts{date, description, account, target, amount, category, payee, tags, split};
        if (!schedule.isEmpty())
            parts << schedule;
        return parts.join(" | ");
    }
};

inline QString money(double amount) {
    return QString::number(amount, 'f', 2);
}

inline QString isoDay(int32_t days) {
    return QDate(1970, 1, 1).addDays(days).toString(Qt::ISODate);
}

// A schedule as the test names it: its kind and, for a monthly one, its day.
inline QString scheduleName(const moxel::Schedule& schedule) {
    switch (schedule.kind) {
        case moxel::kScheduleDaily:
            return QStringLiteral("daily");
        case moxel::kScheduleWeekly:
            return QStringLiteral("weekly");
        case moxel::kScheduleMonthly:
            return QStringLiteral("monthly on %1").arg(schedule.dayNumber);
        default:
            return QStringLiteral("none");
    }
}

// Runs the steps through the X server, one after the other in one process, a key per
// `delayMs`, while the program takes the keys (and runs its dialogs) meanwhile, as it would for
// a person. Steps: "key K1 K2 ..." (xdotool's key names), "type TEXT" (no single quote),
// "sleep MS" (a pause) and "await FILE" (a pause until the file is there, ten seconds at most).
// Adds the keys typed to `keysTyped`. The program may run a dialog's loop meanwhile, inside this
// one's: the steps go on regardless, and this returns once they have all run and the loops
// inside have returned.
inline bool typeThroughX(const QStringList& steps, int delayMs, int* keysTyped = nullptr) {
    QString script = QStringLiteral("set -e\n");
    int keys = 0;
    for (const QString& step : steps) {
        const qsizetype space = step.indexOf(u' ');
        const QString verb = step.left(space), what = step.mid(space + 1);
        if (verb == u"type") {
            script += QStringLiteral("xdotool type --delay %1 -- '%2'\n").arg(delayMs).arg(what);
            keys += int(what.size());
        } else if (verb == u"await") {
            script += QStringLiteral("for i in $(seq 1 500); do [ -e '%1' ] && break; sleep 0.02; "
                                     "done\n")
                          .arg(what);
        } else if (verb == u"sleep") {
            script += QStringLiteral("sleep %1\n").arg(what.toDouble() / 1000.0, 0, 'f', 3);
        } else {
            script += QStringLiteral("xdotool key --delay %1 %2\n").arg(delayMs).arg(what);
            keys += int(what.split(u' ').size());
        }
    }
    if (keysTyped)
        *keysTyped += keys;
    QProcess typist;
    typist.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    if (!typist.waitForStarted(5000))
        return false;
    for (QDeadlineTimer until(120000);
         typist.state() != QProcess::NotRunning && !until.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return typist.state() == QProcess::NotRunning && typist.exitCode() == 0;
}

// Where each key went: the widget that took it, and the focus's comings and goings with their
// reasons (and the window system's), to tell after a fault which field a lost character
// reached and what moved the focus meanwhile.
struct KeyTrail : QObject, QAbstractNativeEventFilter {
    QStringList trail;
    int keyboardLosses = 0;
    // The key last told, and the widget that took it: Qt passes a key a widget leaves on to its
    // parents as the same event, and reads each key into the same place, so a key is told by
    // its time, code and kind.
    std::tuple<quint64, int, int> last{};
    QPointer<QObject> lastTaker;
    KeyTrail() {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
            trail << QStringLiteral("[window %1]").arg(now ? now->objectName() : "none");
            // The window system took the keyboard from a dialog being typed into.
            if (!now && QApplication::activeModalWidget() &&
                QApplication::activeModalWidget()->isVisible())
                ++keyboardLosses;
        });
        qApp->installNativeEventFilter(this);
    }
    ~KeyTrail() override { qApp->removeNativeEventFilter(this); }
    // The X server's word on the keyboard focus: the window, the mode (1 a grab, 2 its end)
    // and the detail; and each key press it sent, by its key code and the window it went to (a
    // key typed and neither here nor among the widgets' never reached the program).
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (type != "xcb_generic_event_t")
            return false;
        if (kind == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            const QWindow* window = kit::windowWithNativeId(key->event);
            trail << QStringLiteral("{k%1 %2#%3}")
                         .arg(key->detail)
                         .arg(window ? window->objectName() : QString())
                         .arg(key->event);
            return false;
        }
        if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT)
            return false;
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        const QWindow* window = kit::windowWithNativeId(focus->event);
        trail << QStringLiteral("{x%1 %2 %3/%4}")
                     .arg(kind == XCB_FOCUS_IN ? "in" : "out",
                          (window ? window->objectName() : QString()) + u'#' +
                              QString::number(focus->event))
                     .arg(focus->mode)
                     .arg(focus->detail);
        return false;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            trail << QStringLiteral("[%1 %2 %3]")
                         .arg(event->type() == QEvent::FocusIn ? "in" : "out",
                              widget->objectName())
                         .arg(static_cast<QFocusEvent*>(event)->reason());
            return false;
        }
        // A list or menu popping up, with the widget it belongs to.
        if (event->type() == QEvent::Show && widget->isWindow()) {
            trail << QStringLiteral("[up %1 of %2 #%3]")
                         .arg(widget->objectName(),
                              widget->parentWidget() ? widget->parentWidget()->objectName()
                                                     : QString())
                         .arg(widget->internalWinId());
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const std::tuple<quint64, int, int> told{key->timestamp(), key->key(),
                                                 int(event->spontaneous())};
        if (told == last && lastTaker && widget->isAncestorOf(static_cast<QWidget*>(lastTaker.data())))
            return false;
        last = told;
        lastTaker = widget;
        const QString text = key->text().isEmpty() || !key->text().at(0).isPrint()
                                 ? QKeySequence(key->key()).toString()
                                 : key->text();
        // Keys the program sends itself (handed on from a list) are marked.
        trail << text + (event->spontaneous() ? u'>' : u'~') + widget->objectName();
        return false;
    }
};

// What a dialog shows: its texts and the fields that hold one, to tell where a key went.
inline QString contents(const QWidget& dialog) {
    QStringList parts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            parts << label->text();
    for (const QLineEdit* field : dialog.findChildren<QLineEdit*>())
        if (field->isVisible() && !field->text().isEmpty())
            parts << field->objectName() + u'=' + field->text();
    return parts.join(QStringLiteral(" / "));
}

// Closes every dialog still open (keys were lost on the way); what was open.
inline QStringList closeDialogsLeftOpen() {
    QStringList open;
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    while (QWidget* modal = QApplication::activeModalWidget()) {
        open << modal->objectName() + QStringLiteral(" \"") + modal->windowTitle() +
                    QStringLiteral("\" (") + contents(*modal) + u')';
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QCoreApplication::processEvents();
    }
    return open;
}

// After a typed session: the dialogs left open closed, the program back in test mode and its
// workers done; false when they did not end within `idleMs`.
inline bool settleAfterTyping(int idleMs) {
    closeDialogsLeftOpen();
    kit::setTestMode(true);
    return kit::Worker::waitForIdle(idleMs);
}

// The ids of the transactions and templates the book holds now.
inline std::set<int64_t> entryIds(TDocument& book) {
    std::set<int64_t> ids;
    for (const auto& t : moxel::listTransactions(*book.storage)) ids.insert(t->id());
    for (const auto& entry : book.storage->listEntries(moxel::EntryType::kTemplateTransaction,
                                                        book.storage->actingUser()))
        ids.insert(entry->id());
    return ids;
}

// Every transaction and template of the book in `file`, but those whose ids are `skipped`, in
// order; empty when the book does not open.
inline std::vector<Stored> readBack(const QString& file, const std::set<int64_t>& skipped = {}) {
    TDocument book;
    if (book.Open(file) != moxel::DbResult::Ok)
        return {};
    book.setCurrentUser(moxel::FixedId::kAdministrator);
    auto name = [&](int64_t id) {
        return id ? QString::fromStdString(book.categories->get(id).categoryName) : QString();
    };
    auto account = [&](int64_t id) {
        return id ? QString::fromStdString(book.accounts->GetAccount(id).accountName) : QString();
    };
    auto said = [&](const moxel::Transaction& t) {
        Stored s;
        s.description = QString::fromStdString(std::string(t.description.str()));
        const bool transfer = t.sourceAccountId && t.destinationAccountId;
        s.account = account(t.sourceAccountId ? t.sourceAccountId : t.destinationAccountId);
        s.target = transfer ? account(t.destinationAccountId) : QString();
        s.amount = money(t.sourceAccountId ? -t.sourceAmount : t.destinationAmount);
        s.date = isoDay(t.date.days);
        s.category = name(t.categoryId);
        s.payee = name(t.payeeId);
        QStringList tags;
        for (int64_t tag : t.tags()) tags << name(tag);
        tags.sort();
        s.tags = tags.join(u',');
        s.split = t.splitId() ? QString::fromStdString(book.splits->get(t.splitId()).description)
                              : QString();
        return s;
    };
    std::vector<Stored> all;
    for (const auto& t : moxel::listTransactions(*book.storage))
        if (!skipped.count(t->id()))
            all.push_back(said(*t));
    for (const auto& entry : book.storage->listEntries(moxel::EntryType::kTemplateTransaction,
                                                        book.storage->actingUser())) {
        const auto* scheduled = dynamic_cast<const moxel::TemplateTransaction*>(entry.get());
        if (!scheduled || skipped.count(entry->id()))
            continue;
        Stored s = said(scheduled->transaction);
        s.date = isoDay(scheduled->schedule.start);
        s.schedule = scheduleName(scheduled->schedule);
        all.push_back(s);
    }
    std::sort(all.begin(), all.end());
    return all;
}

// The names of the book's categories (of every kind) and accounts, sorted.
inline QStringList namesIn(const QString& file) {
    TDocument book;
    if (book.Open(file) != moxel::DbResult::Ok)
        return {};
    book.setCurrentUser(moxel::FixedId::kAdministrator);
    QStringList names;
    for (const auto& c : book.categories->list())
        names << QString::fromStdString(c->categoryName);
    for (const auto& a : book.accounts->list()) names << QString::fromStdString(a->accountName);
    names.sort();
    return names;
}

}  // namespace xtyping
