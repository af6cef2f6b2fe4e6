/*
 * Connects numbers to editors: each Register call stores an opener that builds its editor for one
 * call and runs it on an entry's id. It also sets the two hooks through which the pickers create a
 * category or an account. The openers get the document by reference and hand most editors a
 * non-owning share of it.
 */
#include "ui/main/RegisterEntryEditors.h"

#include "services/Document.h"
#include "ui/accounts/EditAccountForm.h"
#include "ui/budget/EditBudgetForm.h"
#include "ui/categories/EditCategoryForm.h"
#include "ui/common/EntryEditors.h"
#include "ui/currencies/EditCurrencyForm.h"
#include "ui/filters/EditFiltersForm.h"
#include "ui/loans/EditLoanForm.h"
#include "ui/pickers/AccountSearchController.h"
#include "ui/pickers/CategorySearchController.h"
#include "ui/transactions/EditTransactionForm.h"
#include "ui/users/FormEditUser.h"

namespace EntryEditors {

namespace {

// The editors live for one call: a share of the document that owns nothing.
std::shared_ptr<TDocument> Borrowed(TDocument& document) {
    // The aliasing constructor with an empty owner gives a pointer that works as usual but counts
    // nothing and deletes nothing. An editor must not keep it beyond its call, as it does not hold
    // the document alive.
    return std::shared_ptr<TDocument>(std::shared_ptr<TDocument>(), &document);
}

// The opener of an editor whose Execute takes the document and the entry's id.
template <typename Editor>
Opener ExecuteWith() {
    return [](QWidget* owner, TDocument& document, std::int64_t id) {
        Editor editor(owner);
        editor.Execute(Borrowed(document), id);
    };
}

}  // namespace

void RegisterEntryEditors() {
    // One line per editor, added as each editor lands.
    Register(1084, ExecuteWith<TFormEditCurrency>());
    Register(2000, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditTransaction editor(owner);
        editor.OpenEditor(Borrowed(document), id, false);
    });
    Register(1223, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditTransaction editor(owner);
        // Set before OpenEditor, so that the editor opens in this mode; apart from it the call is
        // that of 2000.
        editor.TemplateMode = true;
        editor.OpenEditor(Borrowed(document), id, false);
    });
    Register(406, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditCategory editor(owner);
        // An existing entry is given by its id with kind 0; the hook below does the reverse, a
        // kind with id 0, to make a new one.
        editor.Execute(Borrowed(document), 0, id);
    });
    // The pickers' add button makes the new entry in the classification editor.
    TCategorySearchController::CreateEntry = [](QWidget* owner, std::shared_ptr<TDocument> document,
                                                int64_t kind, const QString& name) {
        TFormEditCategory editor(owner);
        editor.InitialName = name;
        return editor.Execute(std::move(document), kind, 0);
    };
    TAccountSearchController::CreateAccount = [](QWidget* owner,
                                                 std::shared_ptr<TDocument> document,
                                                 const QString& name) -> int64_t {
        TFormEditAccount editor(owner);
        editor.InitialName = name;
        editor.Execute(std::move(document), 0);
        // 0 tells the picker that no account was made. The id is read here because the editor ends
        // with this call.
        return editor.result() == QDialog::Accepted ? editor.Account().id() : 0;
    };
    Register(45, TFormEditUser::Open);
    Register(59, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditFilters editor(owner);
        // This editor takes the document by reference, so it needs no borrowed share.
        editor.Execute(document, id, {});
    });
    Register(409, ExecuteWith<TFormEditAccount>());
    Register(415, ExecuteWith<TFormEditLoan>());
    Register(1081, ExecuteWith<TFormEditBudget>());
}

}  // namespace EntryEditors
