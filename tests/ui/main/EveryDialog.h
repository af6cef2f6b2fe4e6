/*
 * Builds a table of named closures, each of which creates one form, sets the handler for the next
 * modal window and then runs the form. The run blocks, so the look happens inside it, from the
 * handler, whose return value ends the dialog as rejected. `walkEveryDialog` goes through the
 * table in order on one shared document, with a temporary folder for the import and export files,
 * and gathers what `walk` reports. Since the document is shared, whatever a walk manages to store
 * is seen by the dialogs after it.
 */
#pragma once

// Every dialog the program opens, each run on a book with the sample entries: what the tests
// that look over every dialog walk. A dialog is shown and active when it is looked at, once per
// state worth a look (the transaction editor as an expense with its advanced panel and schedule
// shown, then as a transfer), and cancelled afterwards (unless the look closed it).

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "SampleBook.h"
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
#include "ui/import/CSVExportForm.h"
#include "ui/import/CSVImportForm.h"
#include "ui/import/OFXImportForm.h"
#include "ui/import/QIFExportForm.h"
#include "ui/import/QIFImportForm.h"
#include "ui/loans/EditLoanForm.h"
#include "ui/log/FormActionLog.h"
#include "ui/main/AboutForm.h"
#include "ui/main/LoginForm.h"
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

// A dialog's name for messages and the code that opens it. The form is a local of `run`, so
// nothing is created until the call, and each call starts with a fresh form.
struct DialogRun {
    const char* name;
    std::function<void()> run;
};

// The dialogs on `doc`, which holds `ids`; `folder` takes the files the import and export
// dialogs are opened on. `look` sees each dialog as described above.
inline std::vector<DialogRun> everyDialog(const std::shared_ptr<TDocument>& doc,
                                          const SampleEntries& ids, const QDir& folder,
                                          const std::function<void(QDialog&)>& look) {
    // The next modal window is looked at once, then cancelled.
    const auto lookOnce = [look] {
        // Serves one modal window only, so each closure calls `lookOnce` directly before it runs
        // its form. `look` is captured by value because the handler is called after this function
        // has returned.
        kit::setNextModalHandler([look](QDialog& dialog) {
            look(dialog);
            return int(QDialog::Rejected);
        });
    };
    // Called from within a run, so the file is written just before its dialog opens. The QFile
    // closes as it goes out of scope, which flushes the bytes before the import form gets the
    // path. The path is returned even if the file could not be opened.
    const auto file = [folder](const QString& name, const QByteArray& bytes) {
        QFile out(folder.filePath(name));
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return out.fileName();
    };
    // The closures capture by value, as they outlive this call: each keeps its own share of the
    // document and copies of `ids`, `folder` and `look`, even though these came in as references.
    return {
        {"transaction editor",
         [=] {
             TFormEditTransaction w(nullptr);
             // This entry sets its own handler instead of using `lookOnce`, because it needs the
             // form's members to change its state between two looks. Capturing by reference works
             // here, since `w` lives until `OpenEditor` returns.
             kit::setNextModalHandler([&](QDialog& d) {
                 // Panel and schedule are opened before the first look, since the walkers skip
                 // fields that are not visible.
                 w.ShowAdvancedPanel(true);
                 w.BtShowSchedule->click();
                 look(d);
                 // A walk may have closed the editor, for instance by a Return that its default
                 // button took; the second look is then left out.
                 if (d.isVisible()) {
                     w.BtTransfer->click();
                     look(d);
                 }
                 return int(QDialog::Rejected);
             });
             w.OpenEditor(doc, ids.transaction, false);
         }},
        {"split editor",
         [=] {
             TFormSplitTransaction w(nullptr);
             lookOnce();
             w.Execute(doc, ids.transaction);
         }},
        {"batch editor",
         [=] {
             TFormBatchEdit w(nullptr);
             lookOnce();
             w.Execute(doc, {});
         }},
        {"templates",
         [=] {
             TFormTemplates w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"transactions window",
         [=] {
             TFormTransactions w(nullptr);
             lookOnce();
             // The range is reckoned from the day of the run, from 30 days back up to today, so it
             // needs no fixed dates.
             w.Execute(doc, "TransactionsWindow", {}, {moxel::DayTime::today() - 30, 0},
                       {moxel::DayTime::today(), 0}, doc->currencies->defaultCurrency(), {},
                       false);
         }},
        {"schedule",
         [=] {
             TFormScheduler w(nullptr);
             lookOnce();
             w.Execute(doc, moxel::Schedule());
         }},
        {"custom fields",
         [=] {
             TFormCustomFields w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"category editor",
         [=] {
             TFormEditCategory w(nullptr);
             lookOnce();
             w.Execute(doc, 4, ids.category);
         }},
        {"account editor",
         [=] {
             TFormEditAccount w(nullptr);
             lookOnce();
             w.Execute(doc, ids.account);
         }},
        {"reconciliation",
         [=] {
             TFormReconciliation w(nullptr);
             lookOnce();
             w.Execute(doc, ids.account);
         }},
        {"budget editor",
         [=] {
             TFormEditBudget w(nullptr);
             lookOnce();
             w.Execute(doc, ids.budget);
         }},
        {"budget history",
         [=] {
             TFormBudgetHistory w(nullptr);
             lookOnce();
             w.Execute(doc, ids.budget, 0, false, false);
         }},
        {"loan editor",
         [=] {
             TFormEditLoan w(nullptr);
             lookOnce();
             w.Execute(doc, ids.loan);
         }},
        {"currencies",
         [=] {
             TFormCurrencies w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"currency editor",
         [=] {
             TFormEditCurrency w(nullptr);
             lookOnce();
             w.Execute(doc, doc->currencies->defaultCurrency());
         }},
        {"exchange rates",
         [=] {
             TFormExchangeRates w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"saved filters",
         [=] {
             TFormFilters w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"filter editor",
         [=] {
             TFormEditFilters w(nullptr);
             lookOnce();
             w.Execute(*doc, 0, {});
         }},
        {"users",
         [=] {
             TFormUsers w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"user editor",
         [=] {
             TFormEditUser w(nullptr);
             lookOnce();
             // The administrator has a fixed id, so this dialog needs no user among the sample
             // entries.
             w.Execute(doc, moxel::FixedId::kAdministrator);
         }},
        {"permissions",
         [=] {
             TFormUserPermissions w(nullptr);
             lookOnce();
             w.Execute(doc, {});
         }},
        {"access restrictions",
         [=] {
             TFormAccessRestrictions w(nullptr);
             lookOnce();
             w.Execute(doc, {});
         }},
        {"action log",
         [=] {
             TFormActionLog w(nullptr);
             lookOnce();
             w.Execute(doc, 0, 0, QString());
         }},
        {"settings",
         [=] {
             TFormSettings w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"about",
         [=] {
             TFormAbout w(nullptr);
             lookOnce();
             w.Execute(doc);
         }},
        {"image picker",
         [=] {
             TFormImagePicker w(nullptr);
             lookOnce();
             w.Execute(0);
         }},
        {"calculator",
         [=] {
             TFormCalculator w(nullptr);
             lookOnce();
             double value = 0;
             w.Run(value, QChar(), true);
         }},
        {"translation editor",
         [=] {
             TFormLocalization w(nullptr);
             lookOnce();
             w.Execute("SplitTransaction", doc);
         }},
        {"login",
         [=] {
             TFormLogin w(nullptr);
             lookOnce();
             w.Run(doc);
         }},
        {"csv import",
         [=] {
             TFormCSVImport w(nullptr);
             lookOnce();
             // One row split by semicolons: a date, a text and a negative amount. The QIF and OFX
             // samples below hold the same purchase of milk for 3.50.
             w.Execute(doc, file("a.csv", "01/02/24;milk;-3.5\n"), 0);
         }},
        {"csv export",
         [=] {
             TFormCSVExport w(nullptr);
             lookOnce();
             // Only a path is given here, and no file is made at it beforehand; the same goes for
             // the QIF export.
             w.Execute(doc, folder.filePath("out.csv"), 0);
         }},
        {"qif import",
         [=] {
             TFormQIFImport w(nullptr);
             lookOnce();
             // A single bank record, in which D is the date, T the amount and P the payee, and the
             // caret ends the record.
             w.Execute(doc, file("a.qif", "!Type:Bank\nD01/02/24\nT-3.50\nPmilk\n^\n"));
         }},
        {"qif export",
         [=] {
             TFormQIFExport w(nullptr);
             lookOnce();
             w.Execute(doc, folder.filePath("out.qif"));
         }},
        {"ofx import",
         [=] {
             TFormOFXImport w(nullptr);
             lookOnce();
             // The values stand after tags without end tags, as the SGML form of OFX allows; only
             // the enclosing groups are closed. The date 20240201 is the 01/02/24 of the other
             // samples read day first.
             w.Execute(doc, file("a.ofx",
                                 "<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>USD<BANKTRANLIST>"
                                 "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240201<TRNAMT>-3.50"
                                 "<NAME>milk</STMTTRN></BANKTRANLIST></STMTRS></STMTTRNRS>"
                                 "</BANKMSGSRSV1></OFX>\n"));
         }},
    };
}

// Every dialog walked by keys once it is active: `walk` types into the dialog shown (named as
// the dialog is) and returns what it found amiss; all of it, each line named by its dialog.
inline QStringList walkEveryDialog(
    const std::shared_ptr<TDocument>& doc, const SampleEntries& ids,
    const std::function<QStringList(QDialog&, const QString&)>& walk) {
    QStringList faults;
    // Shared with the look below by reference: the loop sets it before each run, and the look
    // reads it while that run is blocked in its dialog.
    QString name;
    // Must outlive the loop, because the runs write their import files into it; it is deleted with
    // its contents on return.
    const QTemporaryDir folder;
    // The table is built once and lives as long as the loop. The look passed here is a temporary,
    // but the closures hold copies of it, and what those refer to (`faults`, `name` and `walk`)
    // lasts until the function returns.
    for (const DialogRun& dialog : everyDialog(doc, ids, QDir(folder.path()), [&](QDialog& shown) {
             // A dialog that does not become active is reported and not walked, since typed keys
             // would go elsewhere. The handler still rejects it, so the loop goes on with the
             // next. The transaction editor can be reported twice, once for each look.
             if (!QTest::qWaitForWindowActive(&shown)) {
                 faults << name + ": never active";
                 return;
             }
             faults << walk(shown, name);
         })) {
        name = dialog.name;
        dialog.run();
    }
    return faults;
}
