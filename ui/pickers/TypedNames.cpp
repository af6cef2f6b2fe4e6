/*
 * Goes through a dialog's pickers in the order given and stops at the first shown one whose text
 * stands for no entry. One message box then offers to add, clear or go back, and the answer is
 * carried out on that picker alone. The walk is not resumed: a caller that got false has to call
 * again, and may store on true, which means the whole list passed.
 */
#include "ui/pickers/TypedNames.h"

#include <QWidget>

#include "kit/ButtonedEdit.h"
#include "kit/MessageBox.h"
#include "services/Localization.h"
#include "ui/pickers/EditPicker.h"

namespace TypedNames {

namespace {

// Strips the mnemonic marks and the colon of a label's caption.
QString plainLabel(QString label) {
    // "&Payee :" becomes "Payee"; the loop takes trailing colons and spaces in any order.
    label.remove(u'&');
    while (label.endsWith(u':') || label.endsWith(u' ')) label.chop(1);
    return label;
}

}  // namespace

bool Confirm(QWidget* owner, const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        TEditPicker* picker = field.picker;
        if (!picker || !picker->Edit() || !picker->Edit()->isVisibleTo(owner->window()))
            continue;
        // PickTyped comes second because it may change the picker's choice; a field that already
        // shows its choice is left as it is.
        if (picker->ShowsChoice() || picker->PickTyped())
            continue;
        const QString typed = picker->Edit()->text().trimmed();
        const bool canAdd = picker->CanCreate();
        kit::Message message;
        message.icon = kit::Icon::Warning;
        message.text = Localization::TranslateId(49120, QStringLiteral("%1: nothing stored is "
                                                                       "named “%2”."))
                           .arg(plainLabel(field.label.isEmpty() ? picker->Edit()->accessibleName()
                                                            : field.label),
                                typed);
        message.details =
            canAdd ? Localization::TranslateId(
                         49121, QStringLiteral("Add it as a new entry, or clear the field."))
                   : Localization::TranslateId(
                         49122, QStringLiteral("Choose an entry of the list, or clear the field."));
        message.buttons = {kit::No, kit::Cancel};
        if (canAdd)
            message.buttons.insert(message.buttons.begin(), kit::Yes);
        message.defaultButton = canAdd ? kit::Yes : kit::Cancel;
        const kit::Button answer = kit::MessageBox::show(
            owner, message,
            {{kit::Yes, Localization::TranslateId(4, QStringLiteral("Add")) + u'…'},
             {kit::No, Localization::TranslateId(17, QStringLiteral("Clear"))}});
        // Cancel falls through both branches, so the typed text stays for the user to correct.
        if (answer == kit::Yes)
            picker->CreateNamed(owner, typed);
        else if (answer == kit::No)
            picker->ClearChoice();
        picker->Edit()->setFocus();
        return false;
    }
    return true;
}

}  // namespace TypedNames
