/*
 * Keeps a table from numeric entry type codes to functions that open the matching editor, so
 * callers need not know the editor classes. RegisterEntryEditors fills the table through Register
 * and has to run before Open can find these editors. Most openers build their form on the stack,
 * run it and drop it within the one call.
 */
#include "EntryEditors.h"

#include <unordered_map>
#include <utility>

#include "CategorySearchController.h"
#include "Document.h"
#include "EditAccountForm.h"
#include "EditBudgetForm.h"
#include "EditCategoryForm.h"
#include "EditCurrencyForm.h"
#include "EditFiltersForm.h"
#include "EditLoanForm.h"
#include "EditTransactionForm.h"
#include "FormEditUser.h"

namespace EntryEditors {

namespace {

// Window thread only, like the editors it opens.
std::unordered_map<std::uint32_t, Opener>& table() {
    // Built on first use, so Register works even when called during static initialisation of
    // another source file.
    static std::unordered_map<std::uint32_t, Opener> openers;
    return openers;
}

}  // namespace

// A second registration for the same code replaces the first. Registering an empty function
// amounts to removing the editor, since Has and Open both treat it as absent.
void Register(std::uint32_t typeCode, Opener opener) {
    table()[typeCode] = std::move(opener);
}

bool Has(std::uint32_t typeCode) {
    auto found = table().find(typeCode);
    return found != table().end() && found->second;
}

// True means that an opener ran, not that the user saved anything; false means that the code has
// no editor and nothing was shown.
bool Open(std::uint32_t typeCode, QWidget* owner, TDocument& document, std::int64_t id) {
    auto found = table().find(typeCode);
    if (found == table().end() || !found->second)
        return false;
    // A copy: the editor's own run may register again.
    Opener opener = found->second;
    opener(owner, document, id);
    return true;
}

void RegisterEntryEditors() {
    // One line per editor, added as each editor lands.
    Register(1084, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditCurrency editor(owner);
        // The editor lives for this call only: a share that owns nothing.
        editor.Execute(std::shared_ptr<TDocument>(std::shared_ptr<TDocument>(), &document), id);
    });
    Register(2000, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditTransaction editor(owner);
        // The deleter does nothing, so the end of the last share leaves the caller's document
        // alone. Such a share does not keep the document alive either, so no copy of it may be
        // used after the document is gone.
        editor.OpenEditor(std::shared_ptr<TDocument>(&document, [](TDocument*) {}), id, false);
    });
    Register(1223, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditTransaction editor(owner);
        // Has to be set before OpenEditor runs; this flag is all that sets code 1223 apart from
        // code 2000, which uses the same form.
        editor.TemplateMode = true;
        editor.OpenEditor(std::shared_ptr<TDocument>(&document, [](TDocument*) {}), id, false);
    });
    Register(406, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditCategory editor(owner);
        editor.Execute(std::shared_ptr<TDocument>(&document, [](TDocument*) {}), 0, id);
    });
    // The pickers' add button makes the new entry in the classification editor.
    TCategorySearchController::CreateEntry = [](QWidget* owner, std::shared_ptr<TDocument> document,
                                                int64_t kind) {
        // Here the kind is given and the id is 0, the reverse of the opener for 406. The result
        // goes back to the picker, and the share is a real one, passed on from the caller.
        TFormEditCategory editor(owner);
        return editor.Execute(std::move(document), kind, 0);
    };
    Register(45, TFormEditUser::Open);
    Register(59, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditFilters editor(owner);
        editor.Execute(document, id, {});
    });
    Register(409, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditAccount editor(owner);
        editor.Execute(std::shared_ptr<TDocument>(&document, [](TDocument*) {}), id);
    });
    Register(415, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditLoan editor(owner);
        editor.Execute(std::shared_ptr<TDocument>(&document, [](TDocument*) {}), id);
    });
    Register(1081, [](QWidget* owner, TDocument& document, std::int64_t id) {
        TFormEditBudget editor(owner);
        editor.Execute(std::shared_ptr<TDocument>(&document, [](TDocument*) {}), id);
    });
}

}  // namespace EntryEditors
