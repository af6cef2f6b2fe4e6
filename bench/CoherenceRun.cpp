/*
 * Plays a random session of user operations on the main window over a generated book, and after
 * each one checks that the page on screen matches a page of the same class built from scratch over
 * the same document. Session::open makes and saves the book, then opens it in the window; each
 * step then goes through operate, settle and compare. PageText turns both pages into lines and
 * firstDifference finds where they part. The random choices come from one seeded generator, so the
 * order of the draws is part of a session. Answers to modal dialogs must be queued before the
 * command that opens the dialog is triggered.
 */
#include "CoherenceRun.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "BookGenerator.h"
#include "accounts/Account.h"
#include "accounts/Accounts.h"
#include "accounts/Currencies.h"
#include "book/Users.h"
#include "kit/FileDialog.h"
#include "kit/MessageBox.h"
#include "kit/NodeTreeView.h"
#include "kit/NotificationCenter.h"
#include "kit/RunModal.h"
#include "kit/TNotificationCenter.h"
#include "kit/TestMode.h"
#include "plans/Loan.h"
#include "plans/Loans.h"
#include "services/AppSettings.h"
#include "services/Document.h"
#include "services/fileio/CsvReader.h"
#include "store/AccessRights.h"
#include "store/User.h"
#include "transactions/Transaction.h"
#include "transactions/Transactions.h"
#include "ui/accounting/AccountingView.h"
#include "ui/accounts/AccountsFrame.h"
#include "ui/budget/BudgetFrame.h"
#include "ui/calendar/CalendarFrame.h"
#include "ui/categories/CategoriesFrame.h"
#include "ui/import/CSVImportForm.h"
#include "ui/loans/LoansFrame.h"
#include "ui/log/FormActionLog.h"
#include "ui/main/LoginForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/PasswordForm.h"
#include "ui/overview/OverviewFrame.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/FilterSearchController.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/register/TransactionsFrame.h"
#include "ui/register/TransactionsView.h"
#include "ui/reports/PnLReportFrame.h"
#include "ui/reports/ReportsFrame.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/treeview/TimeIntervalFrame.h"
#include "ui/users/FormEditUser.h"
#include "ui/users/FormUserPermissions.h"
#include "ui/users/FormUsers.h"
#include "ui/users/RightsTable.h"

namespace coherence {

namespace {

// The rights row the clerk is created with; changeRights later clicks one cell of the clerk's
// rights.
constexpr moxel::AccessRow kEverything{1, 1, 1, 1, 1, 0, 0, 0};

// Every figure of a page as lines of text: each list's rows with every cell, each calendar day,
// each label. Two pages over the same book with the same choices give the same lines.
class PageText {
  public:
    // Lines are compared by position, so both pages must be written by the same calls in the same
    // order.
    QStringList lines;

    // Writes one list: a heading with the tags of its visible columns, then a line for each row
    // walked. With the tags in the heading, a column shown on one page and hidden on the other is
    // reported at the heading, before the rows.
    void tree(const QString& name, const kit::NodeTreeView& view) {
        QString header = name + ":";
        for (int tag : view.columns().visibleTags()) header += QString::number(tag) + ' ';
        lines << header;
        kit::walkRows(view, [&](const moxel::Node& row) {
            QString line = QString("  %1 %2 %3")
                               .arg(row.kind)
                               .arg(row.id)
                               .arg(QString::fromStdString(row.name));
            // Cells carry a letter for their type and their key, so equal values in different
            // columns still give different lines.
            for (const auto& cell : row.textCells)
                line += QString(" t%1=%2")
                            .arg(cell.first)
                            .arg(QString::fromUtf8(cell.second.text.view()));
            // Fifteen significant digits hide the rounding noise of sums added in another order:
            // 0.1 + 0.2 and 0.3 both print as 0.3.
            for (const auto& cell : row.numberCells)
                line += QString(" n%1=%2").arg(cell.first).arg(cell.second, 0, 'g', 15);
            // A period without money shows the same whether its cell was made or not.
            for (const auto& cell : row.pairCells)
                if (cell.second.first != 0 || cell.second.second != 0)
                    line += QString(" p%1=%2/%3")
                                .arg(cell.first)
                                .arg(cell.second.first, 0, 'g', 15)
                                .arg(cell.second.second, 0, 'g', 15);
            // The tick is not among the row's cells, so it is asked of the model; a row without a
            // check box gives an invalid value and adds nothing.
            const QModelIndex index = view.nodes().indexOf(row);
            if (const QVariant check = index.data(Qt::CheckStateRole); check.isValid())
                line += QString(" check=%1").arg(check.toInt());
            lines << line;
        });
    }

    // The lists and labels of `page` that the user sees; selection totals are left out (they
    // follow the selection, which the fresh page does not copy).
    void page(const QWidget& page) {
        // Visibility is taken relative to the page, so a page lying in a hidden window is read
        // like a shown one. The parent's name goes into the heading to tell apart lists that share
        // an object name.
        for (const kit::NodeTreeView* view : page.findChildren<kit::NodeTreeView*>())
            if (view->isVisibleTo(&page))
                tree(view->parentWidget()->objectName() + '/' + view->objectName(), *view);
        // Labels without an object name are skipped too.
        for (const QLabel* label : page.findChildren<QLabel*>())
            // Not the chips' names: the fresh page's chips carry the conditions only.
            if (label->isVisibleTo(&page) && label->objectName() != "LbTotalSelected" &&
                label->objectName() != "LbCaption" && !label->objectName().isEmpty())
                lines << label->objectName() + ": " + label->text();
    }

    void calendar(const TFrameCalendar& frame) {
        // The bounds come first, so two calendars over different periods differ at this line and
        // not at some day further down.
        lines << QString("calendar %1..%2").arg(frame.FirstShownDay).arg(frame.LastShownDay);
        for (int32_t day = frame.FirstShownDay; day <= frame.LastShownDay; ++day) {
            // The first shown day is the one cell asked for with the second argument true. Both
            // pages must pass it alike, or their texts would differ there.
            const DayCell cell = frame.DayCellOf(day, day == frame.FirstShownDay);
            QString line = QString("  %1 data=%2 %3 %4 %5")
                               .arg(day)
                               .arg(cell.hasData)
                               .arg(cell.monthName, cell.cashFlowText, cell.balanceText);
            for (const DayLine& l : cell.lines)
                line += " [" + l.description + ' ' + l.amount + (l.faint ? " faint" : "") + ']';
            lines << line;
        }
    }
};

// The first line where two texts differ, with a little of what surrounds it.
QString firstDifference(const QStringList& shown, const QStringList& fresh) {
    const qsizetype n = std::min(shown.size(), fresh.size());
    for (qsizetype i = 0; i < n; ++i)
        if (shown[i] != fresh[i])
            return QString("line %1\n  shown: %2\n  fresh: %3").arg(i).arg(shown[i], fresh[i]);
    // Reached when the common part is equal. With 5 lines shown and 4 fresh ones n is 4, and
    // shown[4] is the first extra line.
    if (shown.size() != fresh.size())
        return QString("%1 lines shown, %2 in a fresh page; first extra: %3")
            .arg(shown.size())
            .arg(fresh.size())
            .arg(shown.size() > n ? shown[n] : fresh[n]);
    // An empty string means no difference; run and its callers test for just that.
    return QString();
}

// One session over one book. The window works on its own document, while file_ on disk serves
// merge and importBook as the starting point of a second copy.
class Session {
  public:
    // The seed also goes to generateBook in open, so it settles both the book and the operations.
    Session(const Shape& shape, QString folder)
        : shape_(shape), folder_(std::move(folder)), random_(shape.seed) {}

    // Returns an empty string when every step compared equal, otherwise why the session could not
    // start or the first difference. It stops there because later steps would begin from a page
    // already out of step.
    QString run() {
        if (QString failed = open(); !failed.isEmpty())
            return failed;
        for (int step = 1; step <= shape_.operations; ++step) {
            const QString name = operate();
            done_ << QString("%1 %2").arg(step).arg(name);
            // Pages catch up with a change through notifications and background work; a comparison
            // made before that would report rows that are merely late.
            settle();
            const QString difference = compare();
            if (!difference.isEmpty()) {
                // Keeps at most the last twelve entries: after step 30 the list starts at index
                // 18, which is step 19, and after step 5 it starts at 0.
                const qsizetype from = std::max<qsizetype>(0, done_.size() - 12);
                return QString(
                           "seed %1: after operation %2 (%3) the page %4 differs from a "
                           "fresh one: %5\noperations before it: %6")
                    .arg(shape_.seed)
                    .arg(step)
                    .arg(name, pageName(), difference, done_.mid(from).join("; "));
            }
        }
        // The window is destroyed before a clean result is returned; in the other cases it goes
        // with the session.
        form_.reset();
        return QString();
    }

  private:
    // --- the book and the window ---

    QString open() {
        // The book is built in a document of its own and reaches the window through the saved
        // file, so the window loads it as it would any book.
        TDocument doc;
        // A template that is no database makes New start from the built-in book.
        const QString templatePath = QDir(folder_).filePath("template.txt");
        QFile templ(templatePath);
        if (!templ.open(QIODevice::WriteOnly) || templ.write("no database") < 0)
            return "cannot write " + templatePath;
        templ.close();
        if (doc.New(templatePath) != moxel::DbResult::Ok)
            return "no new book";
        doc.setCurrentUser(moxel::FixedId::kAdministrator);
        moxel::BookSpec book;
        book.transactions = shape_.transactions;
        book.accounts = 6;
        book.currencies = 2;
        book.categories = 20;
        book.years = 1;
        // One split for each hundred transactions: 5000 give 50, and fewer than 100 give none.
        book.splits = shape_.transactions / 100;
        book.seed = shape_.seed;
        book.descriptions = 50;
        moxel::generateBook(doc, book);
        // The operations draw accounts from this list, so it must not be empty: pick cannot take
        // 0, and the loan below uses the first entry.
        for (const auto& account : doc.accounts->list()) accounts_.push_back(account->id());
        // Gives repayLoan a row to work on.
        moxel::Loan loan;
        loan.title = "Car";
        loan.amount = loan.amountToPay = 5000;
        loan.isBorrowed = 1;
        loan.accountId = accounts_.front();
        loan.currencyId = doc.currencies->defaultCurrency();
        doc.loans->add(loan);
        // A second user beside the administrator who logs in, so that changeRights edits somebody
        // other than the current user.
        moxel::User clerk;
        clerk.userName = "Clerk";
        clerk.setPassword("clerk");
        clerk.setAccessRow(moxel::Permission::kAll, kEverything);
        // The id is kept because changeRights finds the clerk's row by it.
        clerk_ = doc.users->add(clerk);
        // The generated book, the loan and the clerk are dropped from the undo history, so that
        // they are not steps to be taken back.
        doc.storage->clearUndoRedo();
        file_ = QDir(folder_).filePath("book.mfd");
        // The file must be complete before the window is made: the window opens it, and so do
        // merge and importBook later.
        if (doc.SaveTo(file_) != moxel::DbResult::Ok)
            return "cannot save " + file_;

        AppSettings::WriteMainInteger(AppSettings::GetIniFile(), AppSettings::Keys::kStartDate,
                                      45000);
        // Queued before the window exists, because the login dialog is modal and comes up while
        // the book is being opened.
        answerLogin(moxel::FixedId::kAdministrator, QString());
        form_ = std::make_unique<TFormMain>();
        // The book is opened as at a start with a file name: the path is set before the window is
        // shown and activated, and whether it worked is known once the window has settled.
        form_->CommandLine = {file_};
        form_->resize(1100, 700);
        form_->show();
        if (!QTest::qWaitForWindowExposed(form_.get()))
            return "the window was not shown";
        form_->ApplicationEventsActivate();
        settle();
        // From here on book() dereferences the document without a check, so a session without one
        // ends now.
        if (!form_->Document)
            return "the book did not open";
        // Each session starts from the same view, the transactions page with a month chosen. The
        // period matters to the operations too: import, merge and importBook take their dates from
        // it.
        form_->BtTransactions->trigger();
        form_->FrameTimeInterval1->BtIntervalMonth->trigger();
        settle();
        return QString();
    }

    static void answerLogin(int64_t user, const QString& password) {
        // The handler captures copies since it runs after this function has returned. It fills in
        // the dialog and returns the result the OK button left; a dialog of another class is
        // rejected.
        kit::setNextModalHandler([=](QDialog& dialog) {
            auto* login = dynamic_cast<TFormLogin*>(&dialog);
            if (!login)
                return int(QDialog::Rejected);
            login->OnUserSelected(user);
            login->EdPassword->setText(password);
            login->BtOk->click();
            return login->result();
        });
    }

    // Until the window is idle and every notification delivered; what a refusal asked of the
    // user counts as answered.
    void settle() {
        (void)QTest::qWaitFor(
            [&] {
                // Both conditions are needed: a window that is idle now gets new work from a
                // notification still waiting. The wait gives up after 60 seconds, and its result
                // is dropped, so the session goes on to the comparison.
                return !form_->IsBusy() &&
                       !kit::NotificationCenter::instance().isPending(NotificationId::DataChanged);
            },
            60000);
        // Handling one event may post another; the further rounds deliver those as well.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        kit::takeUnansweredDialogs();
        kit::setTestMode(true);  // answers an operation left unused go
    }

    // Valid once open has succeeded.
    TDocument& book() { return *form_->Document; }
    // The number stored with the checked page button: 0 is the overview, 1 to 5 are the pages of
    // the accounting view, 6 the loans and 7 the budget. compare and the operations rely on these
    // values.
    int page() const { return form_->PageButtons->checkedAction()->data().toInt(); }
    // Drops the two-letter prefix, so a button named BtLoans gives Loans in the report.
    QString pageName() const { return form_->PageButtons->checkedAction()->objectName().mid(2); }
    // A number from 0 to n - 1; n must be above 0, since the remainder by 0 is undefined. The
    // plain remainder is used because the output of mt19937 is fixed by the standard while that of
    // the library distributions is not, so a seed gives the same draws with another standard
    // library.
    int pick(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
    // chance(30) is true for the draws 0 to 29 out of 0 to 99.
    bool chance(int percent) { return pick(100) < percent; }

    // --- the operations ---

    QString operate() {
        using Op = std::pair<const char*, void (Session::*)()>;
        // Entries are drawn with equal weight, so the page switch, listed twice, comes up 2 times
        // in 23. Adding, removing or moving an entry changes what each seed does.
        static const Op kOps[] = {
            {"add an expense", &Session::addExpense},
            {"add a transfer", &Session::addTransfer},
            {"edit an amount", &Session::editAmount},
            {"delete", &Session::deleteRows},
            {"split", &Session::split},
            {"undo", &Session::undo},
            {"redo", &Session::redo},
            {"import", &Session::import},
            {"schedule", &Session::schedule},
            {"apply a scheduled one", &Session::applyScheduled},
            {"revoke or restore", &Session::revokeOrRestore},
            {"reconcile", &Session::reconcile},
            {"tick a status", &Session::tick},
            {"plan a budget", &Session::planBudget},
            {"repay the loan", &Session::repayLoan},
            {"change rights", &Session::changeRights},
            {"step the period", &Session::stepPeriod},
            {"chips", &Session::chips},
            {"choose accounts", &Session::chooseAccounts},
            {"merge a second copy's change", &Session::merge},
            {"import a second copy's book", &Session::importBook},
            {"switch page", &Session::switchPage},
            {"switch page", &Session::switchPage},
        };
        // The name is returned even when the operation found nothing to work on and left early;
        // the step is listed and compared like the others.
        const Op& op = kOps[pick(static_cast<int>(std::size(kOps)))];
        (this->*op.second)();
        return op.first;
    }

    void onTransactionsPage() {
        if (page() != 1)
            form_->BtTransactions->trigger();
        // Waits even when the page was already open, because the callers walk the rows right after
        // this.
        settle();
    }
    TFrameTransactions& registerFrame() {
        return *form_->FrameAccountingView->TransactionsView->Register();
    }
    // Rows of the register of a kind (every kind when 0).
    std::vector<moxel::Node*> registerRows(int64_t kind) {
        // The pointers lead to the tree's own rows, so they hold only until the register is
        // rebuilt; callers use them at once, with no settle in between. The const is cast away
        // because setFocusedRow takes a mutable row.
        std::vector<moxel::Node*> rows;
        kit::walkRows(*registerFrame().TreeView, [&](const moxel::Node& row) {
            if (!kind || row.kind == kind)
                rows.push_back(const_cast<moxel::Node*>(&row));
        });
        return rows;
    }
    // Focuses and selects a random row of the register of `kind`, or nothing when it has none.
    moxel::Node* focusRandomRow(int64_t kind,
                                const std::function<bool(const moxel::Node&)>& fits = {}) {
        std::vector<moxel::Node*> rows = registerRows(kind);
        // An empty function counts as false, so without a condition the rows of the kind all stay.
        if (fits)
            std::erase_if(rows, [&](const moxel::Node* row) { return !fits(*row); });
        // Must come before the draw, as pick cannot take 0. Callers take the null as a sign to
        // leave before they queue an answer or trigger a command.
        if (rows.empty())
            return nullptr;
        moxel::Node* row = rows[pick(static_cast<int>(rows.size()))];
        kit::NodeTreeView& tree = *registerFrame().TreeView;
        tree.setFocusedRow(row);
        // Selects the row that has just become current, so the focus has to be set first. The
        // previous selection is replaced, which leaves the commands one row to act on.
        tree.selectionModel()->select(
            tree.currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // What the list's delayed selection signal runs: the commands follow the new row.
        registerFrame().UpdateMenuState();
        return row;
    }

    void typeAmount(kit::ButtonedEdit* edit, double amount) {
        // Selecting the old text makes the first key replace it. The amount is typed with a point
        // and two decimals: 12.5 becomes 12.50.
        edit->selectAll();
        QTest::keyClicks(edit, QString::number(amount, 'f', 2));
        // Nothing here moves the focus, so the signal of leaving the field is sent by hand.
        emit edit->left();
    }
    // Adds a transaction through "Add transaction": `fill` sets the editor's fields, then OK.
    void addThroughEditor(const std::function<void(TFormEditTransaction&)>& fill) {
        // fill is captured by value: when the command opens no dialog, the handler stays queued
        // after this method has returned, until settle clears it.
        kit::setNextModalHandler([this, fill](QDialog& dialog) {
            auto* editor = dynamic_cast<TFormEditTransaction*>(&dialog);
            if (!editor)
                return int(QDialog::Rejected);
            // Drawn inside the handler, so the generator moves on only if the editor really opens.
            const int64_t account = accounts_[pick(static_cast<int>(accounts_.size()))];
            // Setting the picker's account is followed by AccountChanged to let the editor follow
            // it. Both come before fill, which works on an editor that already has its account.
            editor->WithdrawAccountPicker->Account = book().accounts->GetAccount(account);
            editor->AccountChanged(account);
            fill(*editor);
            editor->BtOk->click();
            // An editor still visible has refused the entry; Cancel closes it, so that the modal
            // call can end and the book stays as it was.
            if (editor->isVisible())
                editor->BtCancel->click();
            return editor->result();
        });
        form_->BtAddTransaction->trigger();
    }

    void addExpense() {
        addThroughEditor([this](TFormEditTransaction& editor) {
            editor.EdDescription->setText("bought");
            // From 1.00 to 200.99: the draw ends at 19999, which adds 199.99.
            typeAmount(editor.EdWithdrawAmount, 1 + pick(20000) / 100.0);
        });
    }

    void addTransfer() {
        addThroughEditor([this](TFormEditTransaction& editor) {
            // The editor is switched to a transfer before its target account is set.
            editor.BtTransfer->click();
            // Drawn independently of the source, so both may be the same account. If the editor
            // refuses that, addThroughEditor cancels it.
            const int64_t target = accounts_[pick(static_cast<int>(accounts_.size()))];
            editor.TargetAccountPicker->Account = book().accounts->GetAccount(target);
            editor.AccountChanged(target);
            typeAmount(editor.EdWithdrawAmount, 1 + pick(5000) / 100.0);
        });
    }

    void schedule() {
        addThroughEditor([this](TFormEditTransaction& editor) {
            editor.EdDescription->setText("rent");
            editor.BtShowSchedule->click();
            editor.CBSchedule->setCurrentIndex(2 + pick(2));  // weekly or monthly
            // Called by hand after the index is set, so that the editor takes over the chosen
            // schedule.
            editor.CBScheduleChange();
            typeAmount(editor.EdWithdrawAmount, 500 + pick(500));
        });
    }

    void editAmount() {
        onTransactionsPage();
        if (!focusRandomRow(moxel::EntryType::kTransaction))
            return;
        kit::setNextModalHandler([this](QDialog& dialog) {
            auto* editor = dynamic_cast<TFormEditTransaction*>(&dialog);
            if (!editor)
                return int(QDialog::Rejected);
            // Some entries are edited with the withdrawal field hidden; their amount goes into the
            // target field. Visibility is asked relative to the editor, so the answer does not
            // depend on the dialog being on screen.
            kit::ButtonedEdit* amount = editor->EdWithdrawAmount->isVisibleTo(editor)
                                            ? editor->EdWithdrawAmount
                                            : editor->EdTargetAmount;
            typeAmount(amount, 1 + pick(30000) / 100.0);
            editor->BtOk->click();
            if (editor->isVisible())
                editor->BtCancel->click();
            return editor->result();
        });
        registerFrame().BtEdit->trigger();
    }

    void deleteRows() {
        onTransactionsPage();
        // Four times in five a transaction, otherwise a split row. When the register has no row of
        // the drawn kind, nothing is deleted.
        if (focusRandomRow(chance(80) ? moxel::EntryType::kTransaction : moxel::EntryType::kSplit))
            registerFrame().DeleteSelected();
    }

    void split() {
        onTransactionsPage();
        // Rows fit for splitting: stored in the book, not already part of a split, no transfer and
        // not made from a template. A row with no stored transaction comes back with id 0.
        const auto plain = [this](const moxel::Node& row) {
            const moxel::Transaction t = book().transactions->get(row.id);
            return t.id() != 0 && t.splitId() == 0 && !t.isTransfer() && t.templateId() == 0;
        };
        if (!focusRandomRow(moxel::EntryType::kTransaction, plain))
            return;
        kit::setNextModalHandler([this](QDialog& dialog) {
            auto* editor = dynamic_cast<TFormSplitTransaction*>(&dialog);
            if (!editor || editor->Items.empty())
                return int(QDialog::Rejected);
            // Thirty percent, cut down to whole cents. For 10.55 the product is 316.5, so the part
            // is 3.16 and the first item keeps 7.39; the two still add up to the original amount.
            const double part = std::floor(editor->Items[0].Amount * 30) / 100;
            editor->Items[0].Amount -= part;
            editor->Items.push_back({"part", "", 0, part, 1, 0});
            editor->BtOkClick();
            return editor->result();
        });
        registerFrame().BtSplit->trigger();
    }

    void undo() { form_->BtUndo->trigger(); }
    void redo() { form_->BtRedo->trigger(); }

    void import() {
        // A day within the period shown, both ends included, counted from 1 January 1970. For
        // January 2024 the days run from 19723 to 19753, so the draw is from 31 values. The + 1
        // lets the last day come up and keeps pick's argument above 0 for a period of one day.
        const QString day =
            QDate(1970, 1, 1)
                .addDays(book().interval.startDay() +
                         pick(book().interval.endDay() - book().interval.startDay() + 1))
                .toString("dd/MM/yy");
        QString text;
        // One to four lines such as 05/01/24;imported 0;-17, all on the same day.
        const int rows = 1 + pick(4);
        for (int i = 0; i < rows; ++i)
            text += QString("%1;imported %2;-%3\n").arg(day).arg(i).arg(1 + pick(900));
        const QString csv = QDir(folder_).filePath("import.csv");
        QFile file(csv);
        // Each import writes the same file again; without truncation the end of a longer earlier
        // one would remain.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(text.toUtf8());
        // Closing writes out what is still buffered before the import reads the file.
        file.close();
        // The file name and the answer to the dialog are both queued before the import command at
        // the end asks for them.
        kit::FileDialog::setNextFileName(csv, 4);
        kit::setNextModalHandler([](QDialog& dialog) {
            auto* csvDialog = dynamic_cast<TFormCSVImport*>(&dialog);
            if (!csvDialog)
                return int(QDialog::Rejected);
            // The columns are there once the file is read.
            if (!QTest::qWaitFor([&] { return !csvDialog->IsReading(); }, 60000))
                return int(QDialog::Rejected);
            // Columns in the order the lines above were written: day, name, amount.
            const std::pair<int, moxel::CsvColumnType> types[] = {{0, moxel::CsvColumn::kDate},
                                                                  {1, moxel::CsvColumn::kName},
                                                                  {2, moxel::CsvColumn::kAmount}};
            for (const auto& [column, type] : types) {
                // The click on the heading chooses the column that the type menu then acts on, so
                // the two calls must stay in this order.
                csvDialog->PreviewGridFixedCellClick(column);
                csvDialog->BtTypeMenuClick(type);
            }
            // The outer handler is used up by now. Whatever dialog or question OK brings up next
            // is accepted through these two answers.
            kit::setNextModalHandler([](QDialog&) { return int(QDialog::Accepted); });
            kit::MessageBox::setNextAnswer(kit::Ok);
            csvDialog->BtOKClick();
            return csvDialog->result();
        });
        form_->BtImportClick();
    }

    void applyScheduled() {
        onTransactionsPage();
        // A scheduled occurrence that has not been entered yet: the register shows a row, but the
        // book has no transaction with its id and gives back one with id 0.
        const auto occurrence = [this](const moxel::Node& row) {
            return book().transactions->get(row.id).id() == 0;
        };
        if (focusRandomRow(moxel::EntryType::kTransaction, occurrence))
            registerFrame().BtApply->trigger();
    }

    void revokeOrRestore() {
        // Drawn before the window opens, so this draw is made even if the log never appears. Three
        // times in ten a change is restored, otherwise revoked.
        const bool restore = chance(30);
        kit::setNextModalHandler([this, restore](QDialog& dialog) {
            auto* log = dynamic_cast<TFormActionLog*>(&dialog);
            if (!log)
                return int(QDialog::Rejected);
            std::vector<const moxel::Node*> changes;
            // Rows of other kinds are left out, since the two commands are given a version of a
            // change to work on.
            kit::walkRows(*log->TreeView, [&](const moxel::Node& row) {
                if (row.kind == moxel::ActionLog::kVersionRow)
                    changes.push_back(&row);
            });
            if (!changes.empty()) {
                const moxel::Node* change = changes[pick(static_cast<int>(changes.size()))];
                const QModelIndex index = log->TreeView->nodes().indexOf(*change);
                log->TreeView->selectionModel()->select(
                    index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                // Makes the row current without touching the selection made just before.
                log->TreeView->selectionModel()->setCurrentIndex(index,
                                                                 QItemSelectionModel::NoUpdate);
                // The confirmation must be waiting before the command is triggered, as the
                // question is asked inside it.
                kit::MessageBox::setNextAnswer(kit::Ok);
                (restore ? log->BtRestore : log->BtRevoke)->trigger();
            }
            // The command has already done its work on the book, so rejecting the log only closes
            // it.
            log->reject();
            return int(QDialog::Rejected);
        });
        form_->BtActionLog->trigger();
    }

    void reconcile() {
        onTransactionsPage();
        if (focusRandomRow(moxel::EntryType::kTransaction))
            registerFrame().BtReconcile->trigger();
    }

    void tick() {
        onTransactionsPage();
        kit::NodeTreeView& tree = *registerFrame().TreeView;
        std::vector<QModelIndex> boxes;
        kit::walkRows(tree, [&](const moxel::Node& row) {
            const QModelIndex index = tree.nodes().indexOf(row);
            // Rows without a check box give an invalid state, and disabled ones could not be
            // ticked by a user; both are left out.
            if (index.data(Qt::CheckStateRole).isValid() && (index.flags() & Qt::ItemIsEnabled))
                boxes.push_back(index);
        });
        if (boxes.empty())
            return;
        const QModelIndex box = boxes[pick(static_cast<int>(boxes.size()))];
        // A ticked box is cleared and a box in another state is ticked. The change goes through
        // the model, as a click in the list does.
        tree.model()->setData(
            box, box.data(Qt::CheckStateRole).toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked,
            Qt::CheckStateRole);
    }

    void planBudget() {
        if (page() != 7)
            form_->BtBudget->trigger();
        settle();
        TFrameBudget& budget = *form_->FrameBudget;
        std::vector<moxel::Node*> rows;
        kit::walkRows(*budget.TreeView, [&](const moxel::Node& row) {
            if (row.kind == moxel::EntryType::kCategory)
                rows.push_back(const_cast<moxel::Node*>(&row));
        });
        if (rows.empty())
            return;
        // Keeps the tags from 24000 to 26399, which leaves out the columns that are not months.
        // Month 3 of 2024 has the tag 24291.
        const std::vector<int> periods = [&] {
            std::vector<int> tags;
            // The month columns: tags year * 12 + month.
            for (int tag : budget.TreeView->columns().visibleTags())
                if (tag >= 2000 * 12 && tag < 2200 * 12)
                    tags.push_back(tag);
            return tags;
        }();
        if (periods.empty())
            return;
        // The tag is turned into the column's logical index, which is what CommitAmount takes.
        const int column =
            budget.TreeView->columns().logicalOf(periods[pick(static_cast<int>(periods.size()))]);
        // From 10 to 1000 in steps of ten. The amount is handed over both as the typed text and as
        // its value, and the two must agree.
        const double amount = 10 * (1 + pick(100));
        budget.CommitAmount(*rows[pick(static_cast<int>(rows.size()))], column,
                            QString::number(amount), amount);
    }

    void repayLoan() {
        if (page() != 6)
            form_->BtLoans->trigger();
        settle();
        TFrameLoans& loans = *form_->FrameLoans;
        kit::NodeTreeView& tree = *loans.TreeView;
        // The last loan row walked ends up with the focus; the selection below then follows the
        // current row.
        kit::walkRows(tree, [&](const moxel::Node& row) {
            if (row.kind == moxel::EntryType::kLoan)
                tree.setFocusedRow(const_cast<moxel::Node*>(&row));
        });
        tree.selectionModel()->select(
            tree.currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Called by hand so that the page follows the new selection before the state of its button
        // is read.
        loans.SelectionChanged();
        kit::setNextModalHandler([this](QDialog& dialog) {
            auto* editor = dynamic_cast<TFormEditTransaction*>(&dialog);
            if (!editor)
                return int(QDialog::Rejected);
            typeAmount(editor->EdWithdrawAmount, 50 + pick(200));
            editor->BtOk->click();
            if (editor->isVisible())
                editor->BtCancel->click();
            return editor->result();
        });
        // A disabled button opens no editor; the handler queued above is then dropped by the next
        // settle.
        if (loans.BtAddTransaction->isEnabled())
            loans.BtAddTransaction->click();
    }

    // The clerk's right to edit transactions flips, in the users window: the clerk's editor,
    // its permissions, OK and OK.
    void changeRights() {
        // Three dialogs open inside one another, and each handler queues the answer to the next
        // before pressing the button that opens it. Queued together at the start, they would not
        // be tied to the right dialog.
        kit::setNextModalHandler([this](QDialog& dialog) {
            auto* users = dynamic_cast<TFormUsers*>(&dialog);
            if (!users)
                return int(QDialog::Rejected);
            kit::NodeTreeView& tree = *users->TreeView;
            // The clerk is looked up by id, so the order of the users in the list does not matter.
            kit::walkRows(tree, [&](const moxel::Node& row) {
                if (row.id == clerk_)
                    tree.setFocusedRow(const_cast<moxel::Node*>(&row));
            });
            kit::setNextModalHandler([](QDialog& shown) {
                auto* editor = dynamic_cast<TFormEditUser*>(&shown);
                if (!editor)
                    return int(QDialog::Rejected);
                kit::setNextModalHandler([](QDialog& rights) {
                    auto* permissions = dynamic_cast<TFormUserPermissions*>(&rights);
                    if (!permissions)
                        return int(QDialog::Rejected);
                    permissions->TreeView->clickCell(moxel::Permission::kTransactions,
                                                     moxel::RightColumn::kEditing);
                    return int(QDialog::Accepted);
                });
                // The permissions are changed before OK, so the editor accepts the clerk with the
                // new rights.
                editor->BtLock->click();
                editor->BtOk->click();
                return editor->result();
            });
            users->BtEditClick();
            // The clerk's editor has been accepted by now, so the users window can simply be
            // dismissed.
            users->reject();
            return int(QDialog::Rejected);
        });
        form_->BtUsers->trigger();
    }

    void stepPeriod() {
        TFrameTimeInterval& period = *form_->FrameTimeInterval1;
        // Going back has two of the five values and the other moves one each.
        switch (pick(5)) {
            case 0:
                period.BtNext->click();
                break;
            case 1:
            case 2:
                period.BtBack->click();
                break;
            case 3:
                period.BtIntervalMonth->trigger();
                break;
            default:
                form_->BtPreviousInterval->trigger();
                break;
        }
    }

    void chips() {
        // The filter chips belong to the accounting view, so from the overview, the loans or the
        // budget the session goes to the transactions first.
        if (page() < 1 || page() > 5)
            form_->BtTransactions->trigger();
        settle();
        TFrameAccountingView& view = *form_->FrameAccountingView;
        QAction* const kinds[] = {view.BtExpense,   view.BtIncome,  view.BtTransfer,
                                  view.BtUncleared, view.BtCleared, view.BtReconciled};
        // Clears the filters in about a third of the cases; otherwise conditions could pile up
        // until the lists stay empty. The second draw is made only when nothing is cleared.
        if (chance(35))
            view.BtClearFiltersClick();
        else
            kinds[pick(static_cast<int>(std::size(kinds)))]->trigger();
    }

    void chooseAccounts() {
        if (page() < 1 || page() > 5)
            form_->BtTransactions->trigger();
        settle();
        kit::NodeTreeView& tree = *form_->FrameAccountingView->AccountsFrame->TreeView;
        // The accounts below are added to the selection one at a time, so the old choice has to go
        // first.
        tree.selectionModel()->clearSelection();
        // 0 leaves no account chosen, 1 takes the overall balance, 2 one account and 3 two. The
        // two are drawn independently and may be the same one, which leaves a single row selected.
        const int choice = pick(4);
        std::vector<int64_t> ids;
        if (choice == 1)
            ids = {-1};  // the overall balance
        else if (choice >= 2)
            for (int n = choice - 1; n > 0; --n)
                ids.push_back(accounts_[pick(static_cast<int>(accounts_.size()))]);
        // An id that has no row in the list is passed over.
        for (int64_t id : ids)
            if (const QModelIndex index = tree.nodes().indexOfId(id); index.isValid())
                tree.selectionModel()->select(
                    index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Sent once after the last row, so the page filters by the finished choice and not by each
        // stage of it.
        form_->FrameAccountingView->AccountsFrame->NotifySelection();
    }

    // A second copy of the book, as another computer has it, adds a transaction and writes its
    // change part; this window merges the part as a synchronisation does.
    void merge() {
        // Opened from the file on disk and not from the window's document, so the two copies meet
        // only through the part written below.
        TDocument other;
        if (other.Open(file_) != moxel::DbResult::Ok ||
            !other.setCurrentUser(moxel::FixedId::kAdministrator))
            return;
        moxel::Transaction t;
        t.description = "from the other computer";
        t.sourceAccountId = accounts_[pick(static_cast<int>(accounts_.size()))];
        t.sourceAmount = 1 + pick(300);
        // The first day of the period shown, so that the new row falls within what the page
        // displays.
        t.date = {book().interval.startDay(), 0};
        other.transactions->add(t);
        // The counter is shared with importBook and raised for each file, so no name is used twice
        // in a session.
        const QString part = QDir(folder_).filePath(QString("part-%1").arg(++parts_));
        if (other.ExportPart(part) != moxel::DbResult::Ok)
            return;
        moxel::Storage::MergeUndo received;
        book().ImportPart(part, &received);
        // The part is merged straight into the document, without a command of the window, so the
        // pages have to be told. settle then waits for this notification to be delivered.
        TNotificationCenter::Instance().SendEvent(NotificationId::DataChanged);
    }

    // A second copy of the book adds a transaction and is saved as a file of its own; the
    // Import command merges that whole file, as a person bringing in another computer's book.
    void importBook() {
        TDocument other;
        if (other.Open(file_) != moxel::DbResult::Ok ||
            !other.setCurrentUser(moxel::FixedId::kAdministrator))
            return;
        moxel::Transaction t;
        t.description = "from the other book";
        t.sourceAccountId = accounts_[pick(static_cast<int>(accounts_.size()))];
        t.sourceAmount = 1 + pick(300);
        // The last day of the period shown, where merge uses the first.
        t.date = {book().interval.endDay(), 0};
        other.transactions->add(t);
        const QString copy = QDir(folder_).filePath(QString("copy-%1.mfd").arg(++parts_));
        if (other.SaveTo(copy) != moxel::DbResult::Ok)
            return;
        // The import command asks for the file and then may ask for the password of that book;
        // both answers are queued before it runs.
        kit::FileDialog::setNextFileName(copy, 1);
        kit::setNextModalHandler([](QDialog& dialog) {
            auto* prompt = dynamic_cast<TFormPassword*>(&dialog);
            if (!prompt)
                return int(QDialog::Rejected);
            prompt->EdPassword->clear();  // the administrator's: none
            prompt->BtOk->click();
            return prompt->result();
        });
        form_->BtImportClick();
    }

    void switchPage() {
        QList<QAction*> pages = form_->PageButtons->actions();
        // May draw the page that is already open; the step is then one more comparison of it.
        pages[pick(static_cast<int>(pages.size()))]->trigger();
    }

    // --- the comparison ---

    QString compare() {
        // The numbers are those of page(); the default covers 1 to 5, which share the accounting
        // view.
        switch (page()) {
            case 0:
                return compareOverview();
            case 6:
                return compareSimple<TFrameLoans>(*form_->FrameLoans);
            case 7:
                return compareSimple<TFrameBudget>(*form_->FrameBudget);
            default:
                return compareAccounting();
        }
    }

    // For pages that stand on their own. Frame must be the class of the page shown, so that both
    // have the same lists and labels under the same names.
    template <class Frame>
    QString compareSimple(Frame& shown) {
        Frame fresh(nullptr);
        // The same size, so that whatever depends on the space available comes out alike.
        fresh.resize(shown.size());
        fresh.ApplyTexts();
        fresh.SetDocument(form_->Document);
        fresh.show();
        fresh.Reload();
        // Decided at compile time: the branch is not instantiated for the budget page, which
        // therefore needs no selection methods.
        if constexpr (std::is_same_v<Frame, TFrameLoans>) {
            // The same loans chosen: the repayments shown are theirs.
            kit::NodeTreeView& tree = *fresh.TreeView;
            // Rows are matched by id, since the two trees have nodes of their own. The focus is
            // copied before the selection because moving it may select a row, which the clearing
            // below undoes.
            if (const moxel::Node* focused = shown.TreeView->focusedRow())
                if (const QModelIndex index = tree.nodes().indexOfId(focused->id); index.isValid())
                    tree.setFocusedRow(tree.nodes().row(index));
            tree.selectionModel()->clearSelection();
            for (const moxel::Node* row : shown.TreeView->selectedRows())
                if (const QModelIndex index = tree.nodes().indexOfId(row->id); index.isValid())
                    tree.selectionModel()->select(
                        index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // Called by hand, so that the repayments follow the copied selection before the page
            // is read.
            fresh.SelectionChanged();
        }
        PageText a, b;
        a.page(shown);
        b.page(fresh);
        return firstDifference(a.lines, b.lines);
    }

    QString compareOverview() {
        TFrameOverview& shown = *form_->FrameOverview;
        TFrameOverview fresh(nullptr);
        fresh.resize(shown.size());
        fresh.ApplyTexts();
        fresh.show();
        fresh.SetDocument(form_->Document);
        // The chosen currency belongs to the page and not to the book, so a fresh page may start
        // with another one and show other figures.
        if (fresh.CurrencyId() != shown.CurrencyId())
            fresh.SelectCurrency(shown.CurrencyId());
        PageText a, b;
        a.page(shown);
        b.page(fresh);
        // The chart's points and the two balances are neither list rows nor labels, so they are
        // read from the frames and added to the lines of each page.
        for (const auto* page : {&shown, &fresh}) {
            PageText& text = page == &shown ? a : b;
            for (const kit::ChartPoint& point : page->ChartPoints())
                text.lines << QString("chart %1 %2").arg(point.x).arg(point.y, 0, 'g', 15);
            text.lines << QString("overall %1 loans %2")
                              .arg(page->OverallBalance(), 0, 'g', 15)
                              .arg(page->LoansBalance(), 0, 'g', 15);
        }
        return firstDifference(a.lines, b.lines);
    }

    QString compareAccounting() {
        TFrameAccountingView& shown = *form_->FrameAccountingView;
        TFrameAccountingView fresh(nullptr);
        fresh.resize(shown.size());
        fresh.SetDocument(form_->Document);
        fresh.ApplyTexts();
        fresh.show();
        using Show = void (TFrameAccountingView::*)();
        // Indexed by page() - 1, so the order must match the page numbers: page 3 is the calendar,
        // the third entry.
        constexpr Show kShow[] = {
            &TFrameAccountingView::ShowTransactionsView, &TFrameAccountingView::ShowCategories,
            &TFrameAccountingView::ShowCalendar, &TFrameAccountingView::ShowReports,
            &TFrameAccountingView::ShowProfitAndLoss};
        (fresh.*kShow[page() - 1])();
        // The account rows must exist before the selection can be copied by id.
        fresh.AccountsFrame->Reload();
        // The same accounts chosen, the same currency, the same chips.
        kit::NodeTreeView& tree = *fresh.AccountsFrame->TreeView;
        tree.selectionModel()->clearSelection();
        for (const moxel::Node* row : shown.AccountsFrame->TreeView->selectedRows())
            if (const QModelIndex index = tree.nodes().indexOfId(row->id); index.isValid())
                tree.selectionModel()->select(
                    index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        fresh.AccountsFrame->NotifySelection();
        // Copies what each condition filters by and leaves its name empty; PageText skips the
        // chips' captions for that reason.
        for (const moxel::FilterItem& item : shown.FilterBar->GetFilters())
            fresh.FilterBar->AddFilter(item.value, item.kind, item.flags(), QString(), 0, 0);
        // Applied once all the chips are in place, so the fresh page filters by the full set.
        fresh.ApplyFilters();
        PageText a, b;
        a.page(shown);
        b.page(fresh);
        // The calendar's days are not rows of a tree, so they are read from the frame. This is
        // done on page 3 alone, where both calendars are the page shown.
        if (page() == 3) {
            a.calendar(*shown.CalendarFrame);
            b.calendar(*fresh.CalendarFrame);
        }
        // Added as a line of its own, so pages filtered by different currencies differ even when
        // no figure gives it away.
        a.lines << "filter currency " + QString::number(shown.CurrencyId());
        b.lines << "filter currency " + QString::number(fresh.CurrencyId());
        return firstDifference(a.lines, b.lines);
    }

    const Shape shape_;
    const QString folder_;
    std::mt19937 random_;
    // Null until open creates it; settle, book and page need it.
    std::unique_ptr<TFormMain> form_;
    QString file_;
    // Ids taken when the book was generated; the list is not changed afterwards.
    std::vector<int64_t> accounts_;
    int64_t clerk_ = 0;
    int parts_ = 0;
    // Numbered names of the steps done so far, from which run quotes the latest when a page
    // differs.
    QStringList done_;
};

}  // namespace

// The folder must already exist, since the session writes into it without creating it. It should
// belong to one run: the template, the book and the import file have fixed names in it. The result
// is empty when every page matched.
QString run(const Shape& shape, const QString& folder) {
    Session session(shape, folder);
    return session.run();
}

}  // namespace coherence
