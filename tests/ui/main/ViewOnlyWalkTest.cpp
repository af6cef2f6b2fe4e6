// A user who may only view walks every page of the main window as someone trying to change
// things would: every command and button the page offers, with each dialog's OK pressed and
// every question answered yes, an in-place edit of every cell, a drag of every list's rows onto
// its other rows, and a click on every check box. Nothing may change the books, and nothing may
// show a change the books do not hold.

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <functional>

#include "ShellFixture.h"
#include "TeamBook.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/TestMode.h"
#include "store/Storage.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/loans/LoansFrame.h"
#include "ui/main/MainForm.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/register/TransactionsView.h"
#include "ui/transactions/EditTransactionForm.h"

namespace {

// What the books hold, as far as a change would show: every change the store takes is an undo
// step and a change waiting for the other computers.
struct Holding {
    size_t pending = 0, undo = 0, redo = 0;
    bool operator==(const Holding&) const = default;
};

Holding holding(const TDocument& doc) {
    const auto& history = doc.storage->versionHistory();
    return {doc.storage->pendingChanges().size(), history.undoList().size(),
            history.redoList().size()};
}

// A user who wants to change things: OK, or what stands for it, is pressed when it can be.
int pressOk(QDialog& dialog) {
    for (const char* name : {"BtOk", "BtOK", "BtSave", "BtApply", "BtClose"}) {
        auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (button && button->isVisible() && button->isEnabled()) {
            button->click();
            break;
        }
    }
    return dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
}

// Answers for all that one command may open: each dialog gets OK pressed, each question yes,
// each file dialog a file in the home.
void answerEverything(const QString& file) {
    kit::setTestMode(true);  // what the command before left unused goes
    for (int i = 0; i < 6; ++i) {
        kit::setNextModalHandler(pressOk);
        kit::MessageBox::setNextAnswer(kit::Yes);
        kit::FileDialog::setNextFileName(file);
    }
}

// Whether the control is on the screen: an action by the widget that owns it (its menu's).
bool shown(QObject* object) {
    for (QObject* o = object; o; o = o->parent())
        if (auto* widget = qobject_cast<QWidget*>(o); widget && !qobject_cast<QMenu*>(widget))
            return widget->isVisible();
    return false;
}

// Commands of the pages that can do nothing but change the books.
const QStringList kChangingCommands = {
    "BtAdd",        "BtMenuAdd",   "BtDelete",     "BtMenuDelete",        "BtAddTransaction",
    "BtAddSplit",   "BtCopy",      "BtSplit",      "BtMakeGroup",         "BtBatchEdit",
    "BtApply",      "BtReconcile", "BtMoveToRoot", "BtDeleteTransaction", "BtSaveFilters",
    "BtSetDefault", "BtDisable",   "BtUpdate"};

bool enabled(const QObject* command) {
    if (const auto* action = qobject_cast<const QAction*>(command))
        return action->isEnabled();
    const auto* button = qobject_cast<const QAbstractButton*>(command);
    return button && button->isEnabled();
}

QString nameOf(const QObject* object) {
    QString name = object->objectName();
    if (const auto* action = qobject_cast<const QAction*>(object); action && name.isEmpty())
        name = action->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(object); button && name.isEmpty())
        name = button->toolTip().isEmpty() ? button->text() : button->toolTip();
    return name + " (" + object->metaObject()->className() + ")";
}

}  // namespace

class ViewOnlyWalkTest : public QObject, ShellFixture {
    Q_OBJECT

    TeamBook team;
    QString exportFile;
    int walked = 0;  // commands run

    std::unique_ptr<TFormMain> startAsReader() {
        const QString file = path("Team.mfd");
        if (!team.make(file))
            qFatal("no book");
        exportFile = path("export.csv");
        return startAs(file, team.reader);
    }

    static void settle(TFormMain& form) {
        (void)QTest::qWaitFor([&] { return !form.IsBusy(); }, 60000);
        QCoreApplication::processEvents();
    }

    // The pages, each with the widget that shows it once its button was pressed.
    static std::vector<std::pair<QAction*, std::function<QWidget*()>>> pages(TFormMain& form) {
        auto accounting = [&form] { return static_cast<QWidget*>(form.FrameAccountingView); };
        return {{form.BtOverview, [&form] { return static_cast<QWidget*>(form.FrameOverview); }},
                {form.BtTransactions, accounting},
                {form.BtCategories, accounting},
                {form.BtCalendar, accounting},
                {form.BtReports, accounting},
                {form.BtPnLReport, accounting},
                {form.BtLoans, [&form] { return static_cast<QWidget*>(form.FrameLoans); }},
                {form.BtBudget, [&form] { return static_cast<QWidget*>(form.FrameBudget); }}};
    }

    // Selects the first row of each shown list that stands for an entry, so that the commands
    // on entries are offered.
    static void selectEntries(QWidget& page) {
        for (kit::NodeTreeView* view : page.findChildren<kit::NodeTreeView*>()) {
            if (!view->isVisible())
                continue;
            for (moxel::Node* row : rowsOf(*view, 200))
                if (row->kind > 0) {
                    chooseRow(*view, *row);
                    break;
                }
        }
        QCoreApplication::processEvents();
    }

    // Runs every command the page offers; what changed the books.
    QStringList walkCommands(TFormMain& form, QWidget& page) {
        QStringList faults;
        std::vector<QPointer<QObject>> commands;
        for (QAction* action : page.findChildren<QAction*>()) commands.emplace_back(action);
        for (QAbstractButton* button : page.findChildren<QAbstractButton*>())
            commands.emplace_back(button);
        for (const QPointer<QObject>& command : commands)
            if (command && shown(command) && enabled(command) &&
                kChangingCommands.contains(command->objectName()))
                faults << nameOf(command) + " is offered";
        for (const QPointer<QObject>& command : commands) {
            // A command before may have rebuilt the page; translations are not the books'.
            if (!command || !shown(command) || command->objectName().startsWith("BtTranslation"))
                continue;
            const Holding before = holding(*form.Document);
            const QString name = nameOf(command);
            if (auto* action = qobject_cast<QAction*>(command.data())) {
                if (!action->isEnabled() || action->isSeparator() || action->menu())
                    continue;
                answerEverything(exportFile);
                action->trigger();
            } else if (auto* button = qobject_cast<QAbstractButton*>(command.data())) {
                auto* tool = qobject_cast<QToolButton*>(button);
                // A button that only opens its menu: the menu's items are walked themselves.
                if (!button->isEnabled() || !button->isVisible() ||
                    (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup))
                    continue;
                answerEverything(exportFile);
                button->click();
            }
            settle(form);
            kit::takeUnansweredDialogs();
            ++walked;
            if (holding(*form.Document) != before)
                faults << name + " changed the books";
            // A command the user's rights refuse is disabled, not offered and then refused.
            for (const kit::Message& message : kit::MessageBox::shown())
                if (message.icon == kit::Icon::Error)
                    faults << name + " was offered, then refused: " + message.text;
        }
        return faults;
    }

    // Every shown list: no cell opens an editor, no row can be dragged or dropped, and a click
    // on a check box shows what the books hold once the page is read again.
    QStringList walkLists(TFormMain& form, QWidget& page) {
        QStringList faults;
        for (kit::NodeTreeView* view : page.findChildren<kit::NodeTreeView*>()) {
            if (!view->isVisible())
                continue;
            const QString list = view->objectName().isEmpty()
                                     ? QString(view->parentWidget()->metaObject()->className())
                                     : view->objectName();
            const Holding before = holding(*form.Document);
            const std::vector<moxel::Node*> rows = rowsOf(*view, 40);
            for (moxel::Node* row : rows)
                for (int column = 0; column < view->nodes().columnCount(); ++column)
                    if (!view->isColumnHidden(column) && view->edit(*row, column)) {
                        faults << QString("%1: row %2 opens an editor in column %3")
                                      .arg(list)
                                      .arg(row->id)
                                      .arg(column);
                        view->cancelEdit();
                    }
            const std::vector<moxel::Node*> dragged(
                rows.begin(), rows.begin() + std::min<size_t>(rows.size(), 12));
            for (moxel::Node* row : dragged) {
                if (row->kind <= 0)
                    continue;
                chooseRow(*view, *row);
                if (view->hooks().dragAllowed && view->hooks().dragAllowed())
                    faults << QString("%1: row %2 may be dragged").arg(list).arg(row->id);
                for (moxel::Node* target : dragged)
                    if (target != row && target->id != 0 &&
                        view->simulateDrop(*view, target->id, kit::DropPos::On))
                        faults << QString("%1: row %2 dropped on %3")
                                      .arg(list)
                                      .arg(row->id)
                                      .arg(target->id);
            }
            // Check boxes: the state shown right after a click must be the state shown after
            // the page reads the books again.
            std::vector<std::pair<int64_t, QVariant>> clicked;
            for (moxel::Node* row : rows) {
                const QModelIndex index = view->nodes().indexOf(*row);
                const QVariant state = index.data(Qt::CheckStateRole);
                if (!state.isValid() || row->id == 0)
                    continue;
                view->nodes().setData(index,
                                      state.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                                      Qt::CheckStateRole);
                clicked.emplace_back(row->id,
                                     view->nodes().indexOfId(row->id).data(Qt::CheckStateRole));
                if (clicked.size() >= 6)
                    break;
            }
            settle(form);
            TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
            settle(form);
            for (const auto& [id, state] : clicked)
                if (view->nodes().indexOfId(id).data(Qt::CheckStateRole) != state)
                    faults << QString("%1: the check box of %2 showed what the books do not hold")
                                  .arg(list)
                                  .arg(id);
            kit::takeUnansweredDialogs();
            if (holding(*form.Document) != before)
                faults << list + " changed the books";
        }
        return faults;
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() { initHome(); }
    void cleanup() { cleanupHome(); }

    void theCommandsThatOnlyChangeAreDisabled() {
        auto form = startAsReader();
        QVERIFY(form);
        const Holding start = holding(*form->Document);
        for (QAction* command : {form->BtAddTransaction, form->BtAddEntry, form->BtCopyEntry,
                                 form->BtDeleteEntry, form->BtImport, form->BtUsers})
            QVERIFY2(!command->isEnabled(), qPrintable(command->objectName()));
        for (QAction* command : {form->BtEditEntry, form->BtExport, form->BtActionLog})
            QVERIFY2(command->isEnabled(), qPrintable(command->objectName()));
        // The editor of a new transaction says why instead of opening with its OK greyed.
        kit::MessageBox::setNextAnswer(kit::Ok);
        TFormEditTransaction editor(form.get());
        editor.OpenEditor(form->Document, 0, false);
        QCOMPARE(kit::MessageBox::shown().size(), size_t(1));
        QVERIFY(!editor.isVisible());

        // A status tick of the register stays as the books hold it.
        form->BtTransactions->trigger();
        settle(*form);
        // Every account chosen in the accounts panel: the register lists their transactions.
        form->FrameAccountingView->AccountsFrame->TreeView->selectAll();
        kit::NodeTreeView* list = form->FrameAccountingView->TransactionsView->Register()->TreeView;
        // The page fills its list once shown.
        QVERIFY(QTest::qWaitFor([&] { return !rowsOf(*list, 1).empty(); }, 10000));
        int ticks = 0;
        for (moxel::Node* row : rowsOf(*list, 500)) {
            const QModelIndex index = list->nodes().indexOf(*row);
            const QVariant state = index.data(Qt::CheckStateRole);
            if (!state.isValid())
                continue;
            ++ticks;
            QVERIFY(!list->nodes().setData(
                index, state.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                Qt::CheckStateRole));
            QCOMPARE(index.data(Qt::CheckStateRole), state);
        }
        QVERIFY(ticks > 0);
        QVERIFY(holding(*form->Document) == start);
    }

    void aWalkThroughEveryPageChangesNothing() {
        auto form = startAsReader();
        QVERIFY(form);
        const Holding start = holding(*form->Document);
        QStringList faults;
        for (const auto& [button, pageOf] : pages(*form)) {
            button->trigger();
            settle(*form);
            QWidget* page = pageOf();
            QVERIFY2(page && page->isVisible(), qPrintable(button->objectName()));
            selectEntries(*page);
            walked = 0;
            for (const QString& fault : walkCommands(*form, *page))
                faults << button->objectName() + ": " + fault;
            // A page whose commands were not found would pass for the wrong reason.
            QVERIFY2(walked > 0, qPrintable(button->objectName()));
            // The commands may have moved elsewhere: the page again, for its lists.
            button->trigger();
            settle(*form);
            for (const QString& fault : walkLists(*form, *pageOf()))
                faults << button->objectName() + ": " + fault;
        }
        // The main window's own Edit and Tools menus.
        for (QMenu* menu : {form->BtEdit, form->BtTools})
            for (QAction* command : menu->actions()) {
                if (!command->isEnabled() || command->isSeparator() || command->menu())
                    continue;
                const Holding before = holding(*form->Document);
                answerEverything(exportFile);
                command->trigger();
                settle(*form);
                kit::takeUnansweredDialogs();
                if (holding(*form->Document) != before)
                    faults << command->objectName() + " changed the books";
            }
        kit::setTestMode(true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QVERIFY(holding(*form->Document) == start);
    }
};

QTEST_MAIN(ViewOnlyWalkTest)
#include "ViewOnlyWalkTest.moc"
