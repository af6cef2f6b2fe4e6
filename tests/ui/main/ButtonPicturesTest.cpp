// Every window's buttons show what they do: the main window on each of its pages, and every
// dialog the program opens, each looked over for a button with neither text nor a picture that
// draws (a picture asked for by a name the shipped table lacks draws nothing).

#include <QAction>
#include <QActionGroup>
#include <QTest>

#include "BlankButtons.h"
#include "SampleBook.h"
#include "ShellFixture.h"
#include "kit/RunModal.h"
#include "transactions/Transactions.h"
#include "ui/accounts/EditAccountForm.h"
#include "ui/accounts/ReconciliationForm.h"
#include "ui/budget/BudgetHistoryForm.h"
#include "ui/budget/EditBudgetForm.h"
#include "ui/categories/EditCategoryForm.h"
#include "ui/currencies/CurrenciesForm.h"
#include "ui/currencies/EditCurrencyForm.h"
#include "ui/currencies/ExchangeRatesForm.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/filters/FiltersForm.h"
#include "ui/loans/EditLoanForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/main/AboutForm.h"
#include "ui/main/MainForm.h"
#include "ui/main/SettingsForm.h"
#include "ui/pickers/FormImagePicker.h"
#include "ui/register/BatchEditForm.h"
#include "ui/register/SplitTransactionForm.h"
#include "ui/register/TemplatesForm.h"
#include "ui/register/TransactionsForm.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/transactions/FormCustomFields.h"
#include "ui/transactions/FormScheduler.h"
#include "ui/translation/FormLocalization.h"
#include "ui/treeview/CalculatorForm.h"
#include "ui/users/FormAccessRestrictions.h"
#include "ui/users/FormEditUser.h"
#include "ui/users/FormUserPermissions.h"
#include "ui/users/FormUsers.h"

class ButtonPicturesTest : public QObject, ShellFixture {
    Q_OBJECT

    std::unique_ptr<TFormMain> form;
    int64_t account = 0, category = 0, transaction = 0, loan = 0, budget = 0;

    std::shared_ptr<TDocument> doc() const { return form->Document; }

    // The next modal window is looked over and closed; returns what was found blank.
    static void lookOver(QStringList& found) {
        kit::setNextModalHandler([&found](QDialog& dialog) {
            found << blank::buttons(dialog);
            return int(QDialog::Rejected);
        });
    }

  private slots:
    void initTestCase() { initProgram(); }
    void init() {
        initHome();
        const QString file = makeBook("Books.mfd");
        const SampleEntries ids = addSampleEntries(file);
        QVERIFY(ids.budget != 0);
        account = ids.account;
        category = ids.category;
        transaction = ids.transaction;
        loan = ids.loan;
        budget = ids.budget;
        form = openInMainWindow(file);
        QVERIFY(form);
    }
    void cleanup() {
        form.reset();
        cleanupHome();
    }

    void everyPageOfTheMainWindowShowsItsButtons() {
        QStringList found;
        for (QAction* page : form->PageButtons->actions()) {
            page->trigger();
            QApplication::processEvents();
            found << blank::buttons(*form);
        }
        found.removeDuplicates();
        QVERIFY2(found.isEmpty(), qPrintable(found.join("\n")));
    }

    void everyDialogShowsItsButtons() {
        QStringList found;
        const std::vector<std::pair<const char*, std::function<void()>>> windows = {
            {"transaction editor",
             [&] {
                 TFormEditTransaction w(nullptr);
                 kit::setNextModalHandler([&](QDialog& d) {
                     w.ShowAdvancedPanel(true);
                     w.BtTransfer->click();
                     found << blank::buttons(d);
                     return int(QDialog::Rejected);
                 });
                 w.OpenEditor(doc(), transaction, false);
             }},
            {"split editor",
             [&] {
                 TFormSplitTransaction w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), transaction);
             }},
            {"batch editor",
             [&] {
                 TFormBatchEdit w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), {});
             }},
            {"templates",
             [&] {
                 TFormTemplates w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"transactions window",
             [&] {
                 TFormTransactions w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), "TransactionsWindow", {}, {moxel::DayTime::today() - 30, 0},
                           {moxel::DayTime::today(), 0}, doc()->currencies->defaultCurrency(), {},
                           false);
             }},
            {"schedule",
             [&] {
                 TFormScheduler w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), moxel::Schedule());
             }},
            {"custom fields",
             [&] {
                 TFormCustomFields w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"category editor",
             [&] {
                 TFormEditCategory w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), 4, category);
             }},
            {"account editor",
             [&] {
                 TFormEditAccount w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), account);
             }},
            {"reconciliation",
             [&] {
                 TFormReconciliation w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), account);
             }},
            {"budget editor",
             [&] {
                 TFormEditBudget w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), budget);
             }},
            {"budget history",
             [&] {
                 TFormBudgetHistory w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), budget, 0, false, false);
             }},
            {"loan editor",
             [&] {
                 TFormEditLoan w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), loan);
             }},
            {"currencies",
             [&] {
                 TFormCurrencies w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"currency editor",
             [&] {
                 TFormEditCurrency w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), doc()->currencies->defaultCurrency());
             }},
            {"exchange rates",
             [&] {
                 TFormExchangeRates w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"saved filters",
             [&] {
                 TFormFilters w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"filter editor",
             [&] {
                 TFormEditFilters w(nullptr);
                 lookOver(found);
                 w.Execute(*doc(), 0, {});
             }},
            {"users",
             [&] {
                 TFormUsers w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"user editor",
             [&] {
                 TFormEditUser w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), moxel::FixedId::kAdministrator);
             }},
            {"permissions",
             [&] {
                 TFormUserPermissions w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), {});
             }},
            {"access restrictions",
             [&] {
                 TFormAccessRestrictions w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), {});
             }},
            {"action log",
             [&] {
                 TFormActionLog w(nullptr);
                 lookOver(found);
                 w.Execute(doc(), 0, 0, QString());
             }},
            {"settings",
             [&] {
                 TFormSettings w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"about",
             [&] {
                 TFormAbout w(nullptr);
                 lookOver(found);
                 w.Execute(doc());
             }},
            {"image picker",
             [&] {
                 TFormImagePicker w(nullptr);
                 lookOver(found);
                 w.Execute(0);
             }},
            {"calculator",
             [&] {
                 TFormCalculator w(nullptr);
                 lookOver(found);
                 double value = 0;
                 w.Run(value, QChar(), true);
             }},
            {"translation editor",
             [&] {
                 TFormLocalization w(nullptr);
                 lookOver(found);
                 w.Execute("SplitTransaction", doc());
             }},
        };
        for (const auto& [name, open] : windows) {
            const qsizetype before = found.size();
            open();
            for (qsizetype i = before; i < found.size(); ++i) found[i] = QString(name) + ": " + found[i];
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join("\n")));
    }
};

QTEST_MAIN(ButtonPicturesTest)
#include "ButtonPicturesTest.moc"
