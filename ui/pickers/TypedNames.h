#pragma once

// What a dialog's OK asks of its pickers: that every field shows what it chose. A picker keeps
// text typed into it that names no stored entry (TEditPicker); nothing may then be stored as if
// the text had not been there. The first such field is named to the user, who may make the entry
// through the field's add button (its editor opens with the typed name, and the new entry
// becomes the choice), clear the field, or go back to it; the dialog stays open either way, so
// its OK is pressed again over fields that now say what will be stored. Main thread only.

#include <QString>
#include <vector>

class QWidget;
class TEditPicker;

namespace TypedNames {

struct Field {
    TEditPicker* picker;  // may be null: no such field now
    QString label;        // the field's caption, as its label shows it
};

// True when every field whose edit is shown names its choice (a name typed in full is picked on
// the way). Otherwise asks about the first that does not, leaves the focus in it and returns
// false.
bool Confirm(QWidget* owner, const std::vector<Field>& fields);

}  // namespace TypedNames
